#!/usr/bin/env python3
"""Tests of sona send --rtp and receive --rtp: Sona against itself, and
against ffmpeg and GStreamer as real RTP peers (each skipped when absent).
Everything runs on the loopback address.

Usage: rtp_link_test.py SONA [unittest arguments]
"""
import base64
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

import cli_test
from cli_test import RATE, ToolTest, figures, free_udp_port, read_wav, rms, write_wav

LEAD = 0.5  # seconds of silence a peer sends before the signal
# The longest delay searched: the lead and a peer's start, short of the
# signal's one-second cycle, where a search would find the next cycle.
MAX_DELAY = 7000
KEY = base64.b64encode(bytes(range(30))).decode()  # an SRTP master key and salt, for peers


def level_db(samples):
    return 20 * math.log10(max(rms(samples), 1e-9))


def needs(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    return unittest.skipIf(missing, f"not installed: {' '.join(missing)}")


def wait_for_file(path, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.02)
    raise AssertionError(f"{path} did not appear")


def run(args):
    subprocess.run(args, check=True, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


def stop(process):
    """Ends a peer that runs until interrupted, the way a user would (SIGINT)."""
    time.sleep(0.3)
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=20)


# How GStreamer sends and receives each codec: caps, payloader, depayloader and decoder.
GST = {
    "ulaw": ("encoding-name=PCMU,payload=0,clock-rate=8000",
             ["mulawenc", "!", "rtppcmupay", "min-ptime=20000000", "max-ptime=20000000"],
             ["rtppcmudepay", "!", "mulawdec"]),
    "gsm": ("encoding-name=GSM,payload=3,clock-rate=8000", ["gsmenc", "!", "rtpgsmpay"],
            ["rtpgsmdepay", "!", "gsmdec"]),
    "opus": ("encoding-name=OPUS,payload=111,clock-rate=48000", ["opusenc", "!", "rtpopuspay", "pt=111"],
             ["rtpopusdepay", "!", "opusdec"]),
}
FFMPEG_ENCODERS = {"ulaw": "pcm_mulaw", "opus": "libopus", "g722": "g722"}
# How GStreamer writes each codec's standard file, after its encoder.
GST_FILES = {"ulaw": ["wavenc", "!"], "gsm": [], "opus": ["oggmux", "!"]}


class RtpTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.port = free_udp_port()
        self.lead = self.path("lead.wav")
        write_wav(self.lead, [0] * int(LEAD * RATE) + self.signal)
        self.environment = {k: v for k, v in os.environ.items() if k != "SONA_PASSPHRASE"}

    def popen(self, args, **kwargs):
        return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.environment,
                                **kwargs)

    def receive(self, *args, out="rx.wav"):
        return self.popen([cli_test.SONA, "receive", "--rtp", "--idle", "1", "--stats", "0", *args, str(self.port),
                           self.path(out)], stdin=subprocess.DEVNULL)

    def finish(self, process, status=0):
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, status, err.decode())
        return err.decode()

    def send_when_ready(self, codec, sdp, *args, start_peer):
        """sona send writes the SDP file, `start_peer` starts the peer from it,
        then the audio flows (sona send reads it from a pipe in real time)."""
        sender = self.popen([cli_test.SONA, "send", "--rtp", "--sdp", sdp, *args, "-c", codec,
                             f"127.0.0.1:{self.port}", "-"], stdin=subprocess.PIPE)
        wait_for_file(sdp)
        peer = start_peer()
        time.sleep(0.5)
        with open(self.input, "rb") as f:
            out, err = sender.communicate(f.read(), timeout=60)
        self.assertEqual(sender.returncode, 0, err.decode())
        return peer, err.decode()

    def local_decode(self, codec, decoder, encoder="sona"):
        """The input coded by `encoder` into a file and decoded there by
        `decoder` (sona, ffmpeg or gst), as the stream is coded and decoded."""
        coded = self.path("local." + {"ulaw": "wav", "gsm": "gsm", "opus": "opus"}[codec])
        out = self.path("local-decoded.wav")
        if encoder == "ffmpeg":
            run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", self.input, "-c:a", FFMPEG_ENCODERS[codec], "-y",
                 coded])
        elif encoder == "gst":
            run(["gst-launch-1.0", "-q", "filesrc", f"location={self.input}", "!", "wavparse", "!", GST[codec][1][0],
                 "!", *GST_FILES[codec], "filesink", f"location={coded}"])
        else:
            self.sona("encode", "-c", codec, self.input, coded)
        if decoder == "ffmpeg":
            run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", coded, "-ar", str(RATE), "-ac", "1", "-y", out])
        elif decoder == "gst" and codec == "opus":
            run(["gst-launch-1.0", "-q", "filesrc", f"location={coded}", "!", "oggdemux", "!", "opusdec", "!",
                 f"audio/x-raw,rate={RATE},channels=1", "!", "audioconvert", "!", "wavenc", "!", "filesink",
                 f"location={out}"])
        elif decoder == "gst":  # GStreamer decodes with G.711's table and libgsm, as sox does
            run(["sox", coded, "-e", "signed-integer", "-b", "16", out])
        else:
            self.sona("decode", coded, out)
        return out

    def assertMatches(self, codec, received, decoder="sona", encoder="sona"):
        """The received audio holds the input: the delay found, the level
        within 1 dB and the log-spectral distance within 0.5 dB of a local
        decode by the same coders."""
        local_path = self.local_decode(codec, decoder, encoder)
        local = read_wav(local_path)[1]
        own = figures(self.sona("compare", self.input, local_path).stdout)
        f = figures(self.sona("compare", "--max-delay", str(MAX_DELAY), self.input, received).stdout)
        self.assertLess(f["log-spectral distance"], own["log-spectral distance"] + 0.5, (f, own))
        delay = int(f["delay"])
        heard = read_wav(received)[1][delay:delay + len(local)]
        self.assertGreater(len(heard), 0.9 * len(local))
        self.assertLess(abs(level_db(heard) - level_db(local[:len(heard)])), 1.0)


    def assertMatchesWide(self, codec, received, rate):
        """As assertMatches for a wideband codec, against Sona's own round
        trip: both measured at `rate` (the received file's), the input
        resampled to it."""
        self.assertEqual(read_wav(received)[0], rate)
        self.sona("roundtrip", "-c", codec, "--rate", str(rate), self.input, self.path("local-wide.wav"))
        local = read_wav(self.path("local-wide.wav"))[1]
        own = figures(self.sona("compare", self.input, self.path("local-wide.wav")).stdout)
        max_delay = str(MAX_DELAY * rate // RATE)
        f = figures(self.sona("compare", "--max-delay", max_delay, self.input, received).stdout)
        self.assertEqual(f["sample rate"], rate)
        self.assertLess(f["log-spectral distance"], own["log-spectral distance"] + 0.5, (f, own))
        delay = int(f["delay"]) - int(own["delay"])
        heard = read_wav(received)[1][delay:delay + len(local)]
        self.assertGreater(len(heard), 0.9 * len(local))
        self.assertLess(abs(level_db(heard) - level_db(local[:len(heard)])), 1.0)


class RtpSona(RtpTest):
    """Sona on both ends."""

    def test_rtp_and_srtp_between_sonas(self):
        for args in ([], ["--srtp"], ["--srtp", "--srtp-suite", "AEAD_AES_128_GCM"]):
            with self.subTest(args=args):
                sdp = self.path("sona.sdp")
                if os.path.exists(sdp):
                    os.remove(sdp)
                receiver, err = self.send_when_ready(
                    "ulaw", sdp, *args, start_peer=lambda: self.receive("--sdp", sdp))
                self.assertEqual("holds the SRTP key" in err, bool(args))
                if args:
                    self.assertEqual(stat.S_IMODE(os.stat(sdp).st_mode), 0o600)
                    self.assertRegex(self.read("sona.sdp").decode(),
                                     rf"a=crypto:1 {args[-1] if len(args) > 1 else 'AES_CM_128_HMAC_SHA1_80'} inline:")
                report = self.finish(receiver)
                self.assertRegex(report, r"RTP packets: \d+ accepted, 0 refused")
                self.assertRegex(report, r"sender: \d+ packets sent")
                # The sender's reports come back echoed in the receiver's; the
                # least of the round trips is the one a busy machine did not delay.
                rtt = float(re.search(r"round-trip time: [0-9.]+ ms \(RTCP: .* the least ([0-9.]+) ms", err).group(1))
                self.assertLess(rtt, 5)
                self.assertIn("peer: 0 of our packets lost", err)
                self.assertMatches("ulaw", self.path("rx.wav"))

    def test_receiver_reports_tell_the_sender_its_loss(self):
        receiver, err = self.send_when_ready("ulaw", self.path("sona.sdp"), "--loss", "20", "--seed", "4",
                                             start_peer=lambda: self.receive("--sdp", self.path("sona.sdp")))
        report = self.finish(receiver)
        lost = int(re.search(r"peer: (\d+) of our packets lost", err).group(1))
        dropped = int(re.search(r"(\d+) dropped by --loss", err).group(1))
        self.assertGreater(lost, 0)
        self.assertLessEqual(lost, dropped)
        self.assertGreater(int(re.search(r"packets lost: (\d+)", report).group(1)), 0)

    def test_srtp_with_another_key_is_refused(self):
        self.write("other.sdp", (f"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                 f"m=audio {self.port} RTP/SAVP 0\r\n"
                                 f"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:{KEY}\r\n").encode())
        receiver, _ = self.send_when_ready("ulaw", self.path("sona.sdp"), "--srtp",
                                           start_peer=lambda: self.receive("--sdp", self.path("other.sdp")))
        receiver.send_signal(signal.SIGINT)  # it waits for a first sender until then
        err = self.finish(receiver, status=2)
        self.assertIn("refused an RTP packet: SRTP authentication failed", err)
        self.assertIn("no packets arrived", err)

    def test_usage(self):
        target = f"127.0.0.1:{self.port}"
        cases = [(["send", "--rtp", "--srtp", "-c", "ulaw", target, self.input], "--sdp"),
                 (["send", "--rtp", "--key-file", self.key, "-c", "ulaw", target, self.input], "SRTP"),
                 (["send", "--rtp", "--srtp", "--srtp-suite", "NULL", "--sdp", self.path("x.sdp"), "-c", "ulaw",
                   target, self.input], "unknown SRTP suite"),
                 (["send", "--srtp", "-c", "ulaw", target, self.input], "--rtp")]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.sona(*args, status=1)
                self.assertIn(message, r.stderr)
        self.write("bad.sdp", b"v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio port RTP/AVP 0\r\n")
        r = self.sona("receive", "--rtp", "--sdp", self.path("bad.sdp"), str(self.port), self.path("o.wav"),
                      status=2)
        self.assertIn("bad.sdp: line 3:", r.stderr)


@needs("ffmpeg")
class RtpFfmpeg(RtpTest):
    def test_ffmpeg_receives_sona(self):
        for codec, args in (("ulaw", []), ("gsm", []), ("opus", []), ("ulaw", ["--srtp"])):
            if codec not in self.available():
                continue
            with self.subTest(codec=codec, args=args):
                sdp, out = self.path(f"{codec}{len(args)}.sdp"), self.path(f"ff-{codec}{len(args)}.wav")
                peer, _ = self.send_when_ready(codec, sdp, *args, start_peer=lambda: self.popen(
                    ["ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdp,
                     "-ar", str(RATE), "-ac", "1", "-y", out]))
                stop(peer)
                self.assertMatches(codec, out, "ffmpeg")

    def test_ffmpeg_receives_sonas_wideband_codecs(self):
        # G.722 on its 8 kHz clock, wideband Opus on the 48 kHz one: ffmpeg
        # takes the timestamps as time, so the audio lasts as long as sent.
        for codec in (c for c in ("g722", "opus-wb") if c in self.available()):
            with self.subTest(codec=codec):
                sdp, out = self.path(f"{codec}.sdp"), self.path(f"ff-{codec}.wav")
                peer, _ = self.send_when_ready(codec, sdp, start_peer=lambda: self.popen(
                    ["ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdp,
                     "-ar", "16000", "-ac", "1", "-y", out]))
                stop(peer)
                text = self.read(f"{codec}.sdp").decode()
                self.assertIn("G722/8000" if codec == "g722" else "opus/48000/2", text)
                self.assertMatchesWide(codec, out, 16000)

    def test_sona_receives_ffmpegs_g722_at_16000(self):
        if "g722" not in self.available():
            self.skipTest("no G.722 in this build")
        sdp = self.path("ffmpeg-g722.sdp")
        ffmpeg = ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  f"amovie={self.lead},aresample=16000,asetnsamples=n=320", "-c:a", "g722", "-f", "rtp",
                  "-sdp_file", sdp, f"rtp://127.0.0.1:{self.port}"]
        run(ffmpeg[:-3] + ["-t", "0.02"] + ffmpeg[-3:])
        self.assertIn("RTP/AVP 9\r\n", self.read("ffmpeg-g722.sdp").decode())  # static: no rtpmap line
        receiver = self.receive("--sdp", sdp)
        time.sleep(1)
        run([ffmpeg[0], "-re"] + ffmpeg[1:])
        self.assertRegex(self.finish(receiver), r"RTP packets: \d+ accepted, 0 refused")
        self.assertMatchesWide("g722", self.path("rx.wav"), 16000)

    def test_sona_receives_ffmpeg(self):
        for codec, srtp in (("ulaw", False), ("opus", False), ("ulaw", True)):
            if codec not in self.available():
                continue
            with self.subTest(codec=codec, srtp=srtp):
                sdp = self.path(f"ffmpeg-{codec}{srtp}.sdp")
                protection = ["-srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", "-srtp_out_params", KEY] if srtp else []
                # Packets of 20 ms, sent as they come due: ffmpeg sends each
                # frame its input gives at once.
                ffmpeg = ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          f"amovie={self.lead},asetnsamples=n=160", "-c:a", FFMPEG_ENCODERS[codec], "-f", "rtp",
                          *protection, "-sdp_file", sdp, f"{'srtp' if srtp else 'rtp'}://127.0.0.1:{self.port}"]
                # A first short run writes the SDP file (the session's key and
                # payload types), so that the receiver is ready for the call.
                run(ffmpeg[:-3] + ["-t", "0.02"] + ffmpeg[-3:])
                receiver = self.receive("--sdp", sdp)
                time.sleep(1)
                run([ffmpeg[0], "-re"] + ffmpeg[1:])
                report = self.finish(receiver)
                self.assertRegex(report, r"RTP packets: \d+ accepted, 0 refused")
                self.assertRegex(report, r"sender: \d+ packets sent")  # its RTCP, on the next port
                self.assertMatches(codec, self.path("rx.wav"), "sona", encoder="ffmpeg")


def gst_missing(*elements):
    """The GStreamer elements that are not installed."""
    return [e for e in elements if subprocess.run(["gst-inspect-1.0", e], capture_output=True).returncode != 0]


@needs("gst-launch-1.0", "gst-inspect-1.0")
class RtpGstreamer(RtpTest):
    def setUp(self):
        super().setUp()
        missing = gst_missing("rtpjitterbuffer", "audiobuffersplit", "wavenc", "wavparse", "oggdemux", "oggmux",
                              *(e for _, pay, depay in GST.values() for e in pay + depay if e != "!" and "=" not in e))
        if missing:
            self.skipTest(f"GStreamer elements not installed: {' '.join(missing)}")

    def test_gstreamer_receives_sona(self):
        for codec in (c for c in GST if c in self.available()):
            with self.subTest(codec):
                caps, _, depay = GST[codec]
                out = self.path(f"gst-{codec}.wav")
                peer = self.popen(
                    ["gst-launch-1.0", "-q", "-e", "udpsrc", f"port={self.port}",
                     f"caps=application/x-rtp,media=audio,{caps}", "!", "rtpjitterbuffer", "!", *depay, "!",
                     f"audio/x-raw,rate={RATE},channels=1", "!", "audioconvert", "!", "wavenc", "!", "filesink",
                     f"location={out}"])
                time.sleep(0.5)
                self.sona("send", "--rtp", "-c", codec, f"127.0.0.1:{self.port}", self.input)
                stop(peer)
                self.assertMatches(codec, out, "gst")

    def test_gstreamer_receives_sonas_wideband_opus(self):
        if "opus-wb" not in self.available():
            self.skipTest("no wideband Opus in this build")
        out = self.path("gst-opus-wb.wav")
        peer = self.popen(
            ["gst-launch-1.0", "-q", "-e", "udpsrc", f"port={self.port}",
             "caps=application/x-rtp,media=audio,encoding-name=OPUS,payload=110,clock-rate=48000", "!",
             "rtpjitterbuffer", "!", "rtpopusdepay", "!", "opusdec", "!", "audio/x-raw,rate=16000,channels=1", "!",
             "audioconvert", "!", "wavenc", "!", "filesink", f"location={out}"])
        time.sleep(0.5)
        self.sona("send", "--rtp", "-c", "opus-wb", f"127.0.0.1:{self.port}", self.input)
        stop(peer)
        self.assertMatchesWide("opus-wb", out, 16000)

    def test_sona_receives_gstreamer(self):
        for codec in (c for c in GST if c in self.available()):
            with self.subTest(codec):
                _, pay, _ = GST[codec]
                receiver = self.receive()
                time.sleep(1)
                subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={self.lead}", "!", "wavparse", "!",
                                "audiobuffersplit", "output-buffer-duration=1/50", "!", *pay, "!", "udpsink",
                                "host=127.0.0.1", f"port={self.port}"], check=True, capture_output=True, timeout=60)
                self.assertRegex(self.finish(receiver), r"RTP packets: \d+ accepted, 0 refused")
                self.assertMatches(codec, self.path("rx.wav"), "sona", encoder="gst")


if __name__ == "__main__":
    cli_test.SONA = os.path.abspath(sys.argv.pop(1))
    unittest.main()
