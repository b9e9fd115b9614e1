#!/usr/bin/env python3
"""Tests of the sona tool's standard files (.opus, .gsm, .c2, mu-law .wav),
on their own and against the programs that read and write them (opusdec,
opusenc, GStreamer, ffmpeg, sox, c2enc, c2dec), each skipped when absent.

Usage: standard_files_test.py SONA [unittest arguments]
"""
import array
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest

import cli_test
from cli_test import RATE, ToolTest, figures, read_wav, rms, write_wav

OPUS_DELAY = 52  # samples the Opus encoder holds back, which Ogg Opus skips
CODEC2_MODES = {"codec2-3200": "3200", "codec2-2400": "2400", "codec2-1200": "1200", "codec2-700c": "700C"}
# Each codec's standard file.
STANDARD = {"opus": "opus", "gsm": "gsm", "ulaw": "wav", **{c: "c2" for c in CODEC2_MODES}}


def level_db(samples):
    return 20 * math.log10(max(rms(samples), 1e-9))


def read_raw(path):
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return list(data)


def ogg_pages(data):
    """(header type, granule position, [packet bytes]) of each Ogg page."""
    pages, at, pending = [], 0, b""
    while at < len(data):
        assert data[at:at + 4] == b"OggS", at
        kind, granule = data[at + 5], struct.unpack_from("<q", data, at + 6)[0]
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        at += 27 + count
        packets = []
        for n in lacing:
            pending += data[at:at + n]
            at += n
            if n < 255:
                packets.append(pending)
                pending = b""
        pages.append((kind, granule, packets))
    return pages


def run(*args):
    subprocess.run(args, check=True, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)


def needs(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    return unittest.skipIf(missing, f"not installed: {' '.join(missing)}")


class FileTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.codecs = [c for c in STANDARD if c in self.available()]

    def encode(self, codec, name, *args, status=0):
        return self.sona("encode", "-c", codec, *args, self.input, self.path(name), status=status)

    def decoded(self, name, *args):
        out = self.path(name + ".decoded.wav")
        self.sona("decode", *args, self.path(name), out)
        return read_wav(out)[1]

    def needs_opus_and_gstreamer(self):
        if "opus" not in self.codecs:
            self.skipTest("no Opus in this build")
        for element in ("oggdemux", "opusdec", "wavenc"):
            if subprocess.run(["gst-inspect-1.0", element], capture_output=True).returncode != 0:
                self.skipTest(f"GStreamer element not installed: {element}")

    def gst_opus_decode(self, name):
        """The file decoded by GStreamer's opusdec (libopus) at 8000 samples/s."""
        out = self.path(name + ".gst.wav")
        run("gst-launch-1.0", "-q", "filesrc", f"location={self.path(name)}", "!", "oggdemux", "!", "opusdec", "!",
            f"audio/x-raw,rate={RATE},channels=1,format=S16LE", "!", "wavenc", "!", "filesink", f"location={out}")
        return read_wav(out)[1]

    def ffmpeg_decode(self, name):
        out = self.path(name + ".ffmpeg.wav")
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", self.path(name), "-ar", str(RATE), "-ac", "1",
            "-c:a", "pcm_s16le", out)
        return read_wav(out)[1]

    def sox_decode(self, name):
        out = self.path(name + ".sox.wav")
        run("sox", self.path(name), "-e", "signed-integer", "-b", "16", out)
        return read_wav(out)[1]

    def assertSameLevel(self, a, b, db=1.0):
        self.assertLess(abs(level_db(a) - level_db(b)), db, (level_db(a), level_db(b)))

    def assertG711Close(self, a, b):
        """Mu-law decoded by the library and by a G.711 table: 0.2 to 0.4 % apart above the 23rd step."""
        self.assertEqual(len(a), len(b))
        worst = max(abs(x - y) - 0.005 * abs(y) for x, y in zip(a, b))
        self.assertLessEqual(worst, 1)


class Files(FileTest):
    def test_each_codec_decodes_from_its_file_as_from_its_stream(self):
        for codec in self.codecs:
            with self.subTest(codec):
                name = f"{codec}.{STANDARD[codec]}"
                self.encode(codec, name)
                self.encode(codec, codec + ".sona")
                from_file = self.decoded(name)
                seconds = len(from_file) / RATE
                from_stream = self.decoded(codec + ".sona")
                if codec == "opus":
                    # The encoder's delay skipped, the input's length kept (the file
                    # codes the delay's worth past the end, which the stream lacks).
                    self.assertEqual(len(from_file), len(self.signal))
                    from_stream = from_stream[OPUS_DELAY:]
                    from_file = from_file[:len(from_stream)]
                self.assertEqual(from_file, from_stream)
                info = self.sona("info", self.path(name)).stdout
                self.assertRegex(info, rf"(?m)^codecs: {codec} \(\d+\)$")
                self.assertAlmostEqual(figures(info)["duration"], seconds, places=2)

    def test_ogg_opus_pages(self):
        if "opus" not in self.codecs:
            self.skipTest("no Opus in this build")
        self.encode("opus", "a.opus")
        pages = ogg_pages(self.read("a.opus"))
        head, tags = pages[0][2][0], pages[1][2][0]
        self.assertEqual(pages[0][0], 2)  # the first page, OpusHead alone
        self.assertEqual(head[:8], b"OpusHead")
        version, channels, pre_skip, rate, gain, family = struct.unpack("<BBHIhB", head[8:19])
        self.assertEqual((version, channels, pre_skip, rate, gain, family), (1, 1, OPUS_DELAY * 6, RATE, 0, 0))
        self.assertEqual(tags[:8], b"OpusTags")
        self.assertEqual(len(pages[1][2]), 1)
        self.assertEqual([p[0] & 4 for p in pages], [0] * (len(pages) - 1) + [4])  # the last page ends it
        # The last position ends the audio where the input ended; pages end every second or sooner.
        self.assertEqual(pages[-1][1], pre_skip + len(self.signal) * 6)
        granules = [0] + [p[1] for p in pages[2:]]
        self.assertLessEqual(max(b - a for a, b in zip(granules, granules[1:])), 48000 + 960)

    def test_codecs_without_the_file_are_refused(self):
        cases = [("lpc10", "x.opus"), ("gsm", "x.wav"), ("ulaw", "x.gsm"), ("opus", "x.c2"), ("celp-4500", "x.c2")]
        for codec, name in cases:
            with self.subTest(codec=codec, file=name):
                r = self.encode(codec, name, status=1)
                self.assertIn(".sona", r.stderr)
                self.assertFalse(os.path.exists(self.path(name)))
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.wav", "key"])

    def test_voice_activation_and_keys_need_a_stream(self):
        self.encode("gsm", "x.gsm", "--vox", "500", status=1)
        r = self.encode("gsm", "x.gsm", "--key-file", self.key, status=1)
        self.assertIn("not keyed", r.stderr)
        self.encode("gsm", "x.gsm")
        r = self.sona("decode", "--key-file", self.key, self.path("x.gsm"), self.path("o.wav"), status=2)
        self.assertIn("--allow-unkeyed", r.stderr)
        self.sona("decode", "--key-file", self.key, "--allow-unkeyed", self.path("x.gsm"), self.path("o.wav"))

    def test_compare_decodes_standard_files(self):
        self.encode("gsm", "x.gsm")
        self.sona("decode", self.path("x.gsm"), self.path("x.wav"))
        direct = self.sona("compare", self.input, self.path("x.gsm")).stdout
        self.assertEqual(direct, self.sona("compare", self.input, self.path("x.wav")).stdout)

    def test_damaged_files_keep_what_is_whole(self):
        self.encode("gsm", "x.gsm")
        self.encode("ulaw", "x.wav")
        gsm = self.read("x.gsm")
        cases = [("cut.gsm", gsm[:33 * 10 + 7], "ends inside a frame", 10 * 160),
                 ("bad.gsm", gsm[:33 * 5] + b"\x00" * 33 + gsm[33 * 6:], "not a GSM frame", 5 * 160),
                 ("mode.c2", b"\xc0\xde\xc2\x01\x00\x0a\x00" + b"\x00" * 40, "mode 10", None),
                 ("head.c2", b"\xc0\xde\xc2\x01", "no complete header", None)]
        if "opus" in self.codecs:
            self.encode("opus", "x.opus")
            opus = self.read("x.opus")
            cases += [("cut.opus", opus[:len(opus) // 2], "ends before its last page", 1),
                      ("crc.opus", opus[:-20] + bytes([opus[-20] ^ 1]) + opus[-19:], "damaged", 1)]
        for name, data, message, recovered in cases:
            with self.subTest(name):
                self.write(name, data)
                r = self.sona("decode", self.path(name), self.path("o.wav"), status=2)
                self.assertIn(message, r.stderr)
                if recovered is None:
                    self.assertFalse(os.path.exists(self.path("o.wav")))
                    continue
                self.assertIn("recovered", r.stderr)
                self.assertGreaterEqual(len(read_wav(self.path("o.wav"))[1]), recovered)
                os.remove(self.path("o.wav"))


class Peers(FileTest):
    """Other programs play Sona's files, and Sona plays theirs."""

    def setUp(self):
        super().setUp()
        with open(self.path("in.raw"), "wb") as f:
            f.write(array.array("h", self.signal).tobytes())

    @needs("opusdec", "ffmpeg", "gst-launch-1.0", "gst-inspect-1.0")
    def test_players_play_sonas_opus(self):
        self.needs_opus_and_gstreamer()
        self.encode("opus", "a.opus")
        ours = self.decoded("a.opus")
        # libopus at 8000 samples/s, as the library decodes.
        self.assertEqual(self.gst_opus_decode("a.opus"), ours)
        # Decoded at 48000 samples/s and resampled: the same audio, not the same samples.
        run("opusdec", "--quiet", "--rate", str(RATE), "--no-dither", self.path("a.opus"), self.path("od.wav"))
        for theirs in (read_wav(self.path("od.wav"))[1], self.ffmpeg_decode("a.opus")):
            self.assertEqual(len(theirs), len(self.signal))
            self.assertSameLevel(theirs, ours)
            write_wav(self.path("theirs.wav"), theirs)
            f = figures(self.sona("compare", self.path("a.opus"), self.path("theirs.wav")).stdout)
            self.assertLessEqual(f["delay"], 1)  # their resamplers' delay

    @needs("opusenc", "gst-launch-1.0", "gst-inspect-1.0")
    def test_sona_plays_opusenc_files(self):
        self.needs_opus_and_gstreamer()
        for args in ([], ["--framesize", "60", "--bitrate", "24"]):
            with self.subTest(args=args):
                run("opusenc", "--quiet", *args, self.input, self.path("e.opus"))
                self.assertEqual(self.decoded("e.opus"), self.gst_opus_decode("e.opus"))

    @needs("sox", "ffmpeg")
    def test_gsm_both_ways(self):
        self.encode("gsm", "a.gsm")
        ours = self.decoded("a.gsm")
        own = figures(self.sona("compare", self.input, self.path("a.gsm")).stdout)
        for theirs in (self.sox_decode("a.gsm"), self.ffmpeg_decode("a.gsm")):
            self.assertEqual(len(theirs), len(ours))
            self.assertSameLevel(theirs, ours)
            write_wav(self.path("theirs.wav"), theirs)
            f = figures(self.sona("compare", self.input, self.path("theirs.wav")).stdout)
            self.assertEqual(f["delay"], 0)
            self.assertLess(f["log-spectral distance"], own["log-spectral distance"] + 1.5, (f, own))
        # sox's frames (libgsm's encoder), decoded by Sona and by sox.
        run("sox", self.input, self.path("b.gsm"))
        theirs = self.sox_decode("b.gsm")
        ours = self.decoded("b.gsm")
        self.assertEqual(len(ours), len(theirs))
        self.assertSameLevel(ours, theirs)
        f = figures(self.sona("compare", self.input, self.path("b.gsm")).stdout)
        g = figures(self.sona("compare", self.input, self.path("b.gsm.sox.wav")).stdout)
        self.assertEqual(f["delay"], 0)
        self.assertLess(f["log-spectral distance"], g["log-spectral distance"] + 1.5, (f, g))

    @needs("c2enc", "c2dec")
    def test_codec2_both_ways(self):
        for codec in (c for c in CODEC2_MODES if c in self.codecs):
            with self.subTest(codec):
                mode = CODEC2_MODES[codec]
                self.encode(codec, "a.c2")
                run("c2dec", mode, self.path("a.c2"), self.path("a.raw"))
                self.assertEqual(read_raw(self.path("a.raw")), self.decoded("a.c2"))
                # c2enc's file holds the same frames, without the padding of the last.
                run("c2enc", mode, self.path("in.raw"), self.path("b.c2"))
                ours, theirs = self.read("a.c2"), self.read("b.c2")
                self.assertEqual(ours[:len(theirs)], theirs)
                run("c2dec", mode, self.path("b.c2"), self.path("b.raw"))
                self.assertEqual(self.decoded("b.c2"), read_raw(self.path("b.raw")))

    @needs("sox", "ffmpeg")
    def test_ulaw_wav_both_ways(self):
        self.encode("ulaw", "a.wav")
        ours = self.decoded("a.wav")
        self.assertEqual(len(ours), len(self.signal))
        for theirs in (self.sox_decode("a.wav"), self.ffmpeg_decode("a.wav")):
            self.assertG711Close(ours, theirs)
        run("sox", self.input, "-e", "u-law", self.path("b.wav"))
        self.assertG711Close(self.decoded("b.wav"), self.sox_decode("b.wav"))


if __name__ == "__main__":
    cli_test.SONA = os.path.abspath(sys.argv.pop(1))
    unittest.main()
