#!/usr/bin/env python3
"""Tests of the sona command-line tool, run as a user runs it.

Usage: cli_test.py SONA [unittest arguments], e.g. cli_test.py build/tools/sona Streams
"""
import array
import html
import json
import math
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

SONA = None  # path of the tool, from the command line

RATE = 8000


def speech_like(seconds, rate=RATE):
    """Voiced stretches with a gliding pitch and a few harmonics, with pauses."""
    out = []
    phase = 0.0
    for i in range(int(seconds * rate)):
        t = i / rate
        cycle = t % 1.0
        if cycle < 0.7:
            f0 = 120 + 30 * math.sin(2 * math.pi * t)
            phase += f0 / rate
            envelope = min(1.0, cycle * 20, (0.7 - cycle) * 20)
            v = sum(math.sin(2 * math.pi * h * phase) / h for h in (1, 2, 3, 5, 7))
            out.append(int(6000 * envelope * v))
        else:
            out.append(0)
    return out


def write_wav(path, samples, rate=RATE, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = array.array("h", (s for s in samples for _ in range(channels)))
        w.writeframes(frames.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
        return w.getframerate(), list(data)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def figures(text):
    """The "name: number" lines of a report, as floats."""
    out = {}
    for line in text.splitlines():
        m = re.match(r"^([^:]+): (-?[0-9.]+)", line)
        if m:
            out[m.group(1)] = float(m.group(2))
    return out


def header_length(stream):
    """Bytes of a stream file's header, version 1 or 2."""
    if stream[4] == 1:
        return 26 if stream[5] & 1 else 10
    return 12 + int.from_bytes(stream[10:12], "big")


def records(stream):
    """(header length, [(offset, packet bytes)]) of a well-formed stream file."""
    at = header_length(stream)
    header = at
    out = []
    while at < len(stream):
        n = stream[at] << 8 | stream[at + 1]
        if n == 0:
            break  # the end record
        out.append((at, stream[at + 2:at + 2 + n]))
        at += 2 + n
    return header, out


def end_record(packets, samples):
    """The end record of an unkeyed stream."""
    return b"\0\0\0\x10" + packets.to_bytes(8, "big") + samples.to_bytes(8, "big")


def join(header_bytes, packets, samples=None):
    """An unkeyed stream of the packets, with an end record when their sample count is given."""
    body = header_bytes + b"".join(len(p).to_bytes(2, "big") + p for p in packets)
    return body if samples is None else body + end_record(len(packets), samples)


def max_rss_kb(args, **kwargs):
    """Runs a command and returns (exit status, its maximum resident size in KB)."""
    p = subprocess.Popen(args, **kwargs)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_maxrss


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.input = self.path("in.wav")
        self.signal = speech_like(2.0)
        write_wav(self.input, self.signal)
        self.key = self.path("key")
        with open(self.key, "w") as f:
            f.write("correct horse battery staple\n")
        os.chmod(self.key, 0o600)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def sona(self, *args, status=0, env=None):
        environment = {k: v for k, v in os.environ.items() if k != "SONA_PASSPHRASE"}
        environment.update(env or {})
        r = subprocess.run([SONA, *args], capture_output=True, text=True, env=environment, timeout=120,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, status, f"sona {' '.join(args)}\nstdout: {r.stdout}\nstderr: {r.stderr}")
        return r

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def available(self):
        return self.sona("codecs", "--names").stdout.split()

    def rates(self):
        """Samples per second of each codec name, the last column of the codec table."""
        rows = [line.split() for line in self.sona("codecs").stdout.splitlines()]
        return {row[1]: int(row[-1]) for row in rows if row and row[0].isdigit()}

    def geometry(self):
        """Samples per frame of each codec name, 0 for the waveform codecs."""
        out = {}
        for line in self.sona("codecs").stdout.splitlines():
            m = re.match(r"^\s*(\d+)\s+(\S+)\s+(\d+|any)\s", line)
            if m:
                out[m.group(2)] = 0 if m.group(3) == "any" else int(m.group(3))
        return out


class Codecs(ToolTest):
    def test_table_lists_every_codec_of_the_build_with_its_delay(self):
        rows = [line.split() for line in self.sona("codecs").stdout.splitlines()
                if re.match(r"^\s*\d+\s", line)]
        self.assertEqual([row[1] for row in rows], self.available())
        ids = [int(row[0]) for row in rows]
        self.assertEqual(ids, sorted(ids))
        self.assertTrue({4, 5} <= set(ids))  # the waveform codecs are in every build
        delays = {row[1]: int(row[5]) for row in rows}
        self.assertEqual(delays["ulaw"], 0)
        self.assertTrue(all(d >= 0 for d in delays.values()))

    def test_table_gives_the_frame_time_apart_from_the_delay(self):
        rows = [line.split() for line in self.sona("codecs").stdout.splitlines()
                if re.match(r"^\s*\d+\s", line)]
        for row in rows:
            rate = int(row[-1])
            frame = "any" if row[2] == "any" else f"{int(row[2]) * 1000 / rate:.1f}"
            self.assertEqual(row[-2] if frame == "any" else row[-3:-1], frame if frame == "any"
                             else [frame, "ms"], row)
        gsm = next(row for row in rows if row[1] == "gsm")
        self.assertEqual((gsm[5], gsm[-3], gsm[-1]), ("0", "20.0", "8000"))  # 20 ms frames
        for wide, rate in (("opus-wb", "16000"), ("opus-fb", "48000"), ("g722", "16000")):
            row = next((row for row in rows if row[1] == wide), None)
            if row:
                self.assertEqual(row[-1], rate, row)

    def test_waveform_codecs_are_available(self):
        names = self.available()
        self.assertIn("ulaw", names)
        self.assertIn("adpcm", names)
        self.assertTrue(set(names) <= set(self.geometry()))

    def test_codec_by_id(self):
        self.sona("encode", "-c", "5", self.input, self.path("a.sona"))
        self.sona("encode", "-c", "ulaw", self.input, self.path("b.sona"))
        self.assertEqual(self.read("a.sona"), self.read("b.sona"))


class RoundTrips(ToolTest):
    def decode(self, stream, out, *args, status=0, rate=RATE):
        self.sona("decode", *args, self.path(stream), self.path(out), status=status)
        out_rate, samples = read_wav(self.path(out))
        self.assertEqual(out_rate, rate)
        return samples

    def test_every_available_codec_keyed_and_unkeyed(self):
        geometry, rates = self.geometry(), self.rates()
        for codec in self.available():
            with self.subTest(codec=codec):
                self.sona("encode", "-c", codec, self.input, self.path("plain.sona"))
                self.sona("encode", "-c", codec, "--key-file", self.key, self.input, self.path("keyed.sona"))
                # Decoded at the codec's rate: the input resampled to it on the way in.
                rate = rates[codec]
                plain = self.decode("plain.sona", "plain.wav", rate=rate)
                keyed = self.decode("keyed.sona", "keyed.wav", "--key-file", self.key, rate=rate)
                # Encryption is lossless: both streams decode to the same samples.
                self.assertEqual(plain, keyed)
                # Whole frames: the input padded to the next frame (pairs for ADPCM and G.722).
                unit = geometry[codec] or (2 if codec in ("adpcm", "g722") else 1)
                length = len(self.signal) * rate // RATE
                self.assertEqual(len(plain), -(-length // unit) * unit)
                self.assertGreater(rms(plain), 0.1 * rms(self.signal))
                q = figures(self.sona("compare", self.input, self.path("plain.wav")).stdout)
                self.assertLess(q["log-spectral distance"], 25)
                self.assertNotEqual(records(self.read("plain.sona"))[1][5][1][1:],
                                    records(self.read("keyed.sona"))[1][5][1][1:])

    def test_ulaw_is_nearly_transparent(self):
        self.sona("encode", "-c", "ulaw", self.input, self.path("u.sona"))
        out = self.decode("u.sona", "u.wav")
        self.assertEqual(len(out), len(self.signal))
        q = figures(self.sona("compare", self.input, self.path("u.wav")).stdout)
        self.assertEqual(q["delay"], 0)
        self.assertGreater(q["segmental SNR"], 30)

    def test_roundtrip_reports_rate_and_quality(self):
        r = self.sona("roundtrip", "-c", "adpcm", self.input, self.path("a.wav"))
        f = figures(r.stdout)
        self.assertEqual(f["packets"], 100)  # 2 s in 160-sample packets
        self.assertEqual(f["bit rate"], 33200)  # 32000 bit/s and a 3-byte state per packet
        self.assertEqual(f["packet bit rate"], 33200 + 50 * 3 * 8)  # first byte and sequence number
        self.assertGreater(f["segmental SNR"], 15)
        self.assertEqual(f["delay"], 0)
        self.assertEqual(read_wav(self.path("a.wav"))[1],
                         self.decode_after_encode("adpcm"))

    def test_roundtrip_loses_and_conceals_packets_by_seed(self):
        def run(name, *loss):
            f = figures(self.sona("roundtrip", "-c", "gsm", *loss, self.input, self.path(name)).stdout)
            return f, read_wav(self.path(name))[1]
        clean, clean_out = run("clean.wav")
        lossy, lossy_out = run("l1.wav", "--loss", "20", "--seed", "7")
        again, again_out = run("l2.wav", "--loss", "20", "--seed", "7")
        other, other_out = run("l3.wav", "--loss", "20", "--seed", "8")
        self.assertNotIn("packets lost and concealed", clean)
        self.assertGreater(lossy["packets lost and concealed"], 5)
        self.assertLess(lossy["packets lost and concealed"], 40)
        self.assertEqual(len(lossy_out), len(clean_out))  # every lost packet stood in for
        self.assertEqual(lossy_out, again_out)
        self.assertNotEqual(lossy_out, other_out)
        self.assertLess(lossy["segmental SNR"], clean["segmental SNR"])

    def test_roundtrip_through_the_playout_buffer(self):
        def run(name, *args):
            r = self.sona("roundtrip", "-c", "gsm", *args, self.input, self.path(name))
            return figures(r.stdout), read_wav(self.path(name))[1]
        plain, plain_out = run("plain.wav")
        played, played_out = run("played.wav", "--playout")
        # Steady arrivals: the same samples, later by the block and the buffer's delay.
        delay = int(played["delay"])
        self.assertGreater(delay, 160)
        self.assertGreater(played["playout delay"], 0)
        self.assertEqual(played_out[delay:delay + len(plain_out)], plain_out)
        self.assertEqual(played["concealed samples"], 0)
        lossy, _ = run("lossy.wav", "--playout", "--loss", "20", "--seed", "7")
        decoder_lossy, _ = run("decoder.wav", "--loss", "20", "--seed", "7")
        self.assertEqual(lossy["packets lost and concealed"], decoder_lossy["packets lost and concealed"])
        self.assertEqual(lossy["concealed samples"], 160 * lossy["packets lost and concealed"])
        self.assertLess(lossy["segmental SNR"], plain["segmental SNR"])
        # A wideband codec plays through a buffer at its own rate.
        for codec in {"g722", "opus-fb"} & set(self.available()):
            r = self.sona("roundtrip", "-c", codec, "--playout", "--loss", "20", "--seed", "7",
                          self.input, self.path("w.wav"))
            self.assertGreater(figures(r.stdout)["concealed samples"], 0, codec)

    def test_losses_before_the_first_packet_play_silence_of_their_blocks(self):
        self.sona("roundtrip", "-c", "gsm", self.input, self.path("clean.wav"))
        clean = read_wav(self.path("clean.wav"))[1]
        self.sona("roundtrip", "-c", "gsm", "--loss", "100", self.input, self.path("lost.wav"))
        self.assertEqual(read_wav(self.path("lost.wav"))[1], [0] * len(clean))

    def decode_after_encode(self, codec):
        self.sona("encode", "-c", codec, self.input, self.path("x.sona"))
        return self.decode("x.sona", "x.wav")

    def test_resampled_stereo_input_and_output_rate(self):
        hi = self.path("hi.wav")
        write_wav(hi, speech_like(1.0, 44100), 44100, channels=2)
        self.sona("encode", "-c", "ulaw", hi, self.path("hi.sona"))
        self.sona("decode", "--rate", "16000", self.path("hi.sona"), self.path("out16.wav"))
        rate, out = read_wav(self.path("out16.wav"))
        self.assertEqual(rate, 16000)
        self.assertAlmostEqual(len(out), 16000, delta=16)
        q = figures(self.sona("compare", hi, self.path("out16.wav")).stdout)
        self.assertEqual(q["delay"], 0)
        self.assertGreater(q["segmental SNR"], 20)

    def test_voice_activation_with_silence_packets_and_comfort_noise(self):
        self.sona("encode", "-c", "adpcm", "--vox", "300", "--hangover", "800", "--silence-packets",
                  self.input, self.path("v.sona"))
        info = self.sona("info", self.path("v.sona")).stdout
        silence = int(re.search(r"packets: \d+ \(\d+ voice, (\d+) silence\)", info).group(1))
        self.assertGreater(silence, 5)
        quiet = self.decode("v.sona", "q.wav")
        noisy = self.decode("v.sona", "n.wav", "--comfort-noise", "--noise-level", "200")
        self.assertEqual(len(quiet), len(self.signal))
        self.assertEqual(len(noisy), len(self.signal))
        # The pause at 0.7..1.0 s is silence packets: zeros, or noise within +-511.
        pause = slice(int(0.85 * RATE), int(0.95 * RATE))
        self.assertEqual(max(map(abs, quiet[pause])), 0)
        self.assertTrue(0 < max(map(abs, noisy[pause])) <= 511)

    def test_voice_activation_without_silence_packets_drops_the_pauses(self):
        self.sona("encode", "-c", "ulaw", "--vox", "300", "--hangover", "0", self.input, self.path("v.sona"))
        out = self.decode("v.sona", "v.wav")
        self.assertLess(len(out), len(self.signal) * 0.8)

    def test_without_sequence_numbers(self):
        self.sona("encode", "-c", "adpcm", "--no-sequence", "--block", "320", self.input, self.path("s.sona"))
        _, recs = records(self.read("s.sona"))
        self.assertEqual(len(recs), 50)
        self.assertTrue(all(p[0] == 4 and len(p) == 1 + 3 + 160 for _, p in recs))
        self.assertIn("no sequence numbers", self.sona("info", self.path("s.sona")).stdout)
        self.assertEqual(len(self.decode("s.sona", "s.wav")), len(self.signal))

    def test_sequence_numbers_wrap_without_loss(self):
        # 65600 one-sample packets take the sequence number past 65535.
        long_input = self.path("long.wav")
        signal = speech_like(8.2)
        write_wav(long_input, signal)
        self.sona("encode", "-c", "ulaw", "--block", "1", long_input, self.path("w.sona"))
        out = self.decode("w.sona", "w.wav")
        self.assertEqual(len(out), len(signal))


def write_float_wav(path, samples, rate=RATE, bits=32):
    """A mono IEEE floating-point WAV of samples in -1..1 (or beyond)."""
    code = "f" if bits == 32 else "d"
    data = struct.pack(f"<{len(samples)}{code}", *samples)
    block = bits // 8
    fmt = struct.pack("<HHIIHHH", 3, 1, rate, rate * block, block, bits, 0)
    fact = struct.pack("<I", len(samples))
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<I", 4) + fact
            + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


class SampleFormats(ToolTest):
    """Every sample format libsndfile reads, scaled to the full 16-bit range."""

    # sox's options for each format, and whether 16-bit samples come back exactly.
    FORMATS = {"8-bit": (["-e", "unsigned-integer", "-b", "8"], False),
               "16-bit": (["-e", "signed-integer", "-b", "16"], True),
               "24-bit": (["-e", "signed-integer", "-b", "24"], True),
               "32-bit": (["-e", "signed-integer", "-b", "32"], True),
               "float": (["-e", "floating-point", "-b", "32"], True),
               "double": (["-e", "floating-point", "-b", "64"], True),
               "mu-law": (["-e", "mu-law"], False),
               "a-law": (["-e", "a-law"], False)}

    def test_every_format_through_convert_encode_and_roundtrip(self):
        if not os.access("/usr/bin/sox", os.X_OK):
            self.skipTest("no sox")
        self.sona("encode", "-c", "ulaw", self.input, self.path("ref.sona"))
        self.sona("roundtrip", "-c", "gsm", self.input, self.path("ref-rt.wav"))
        for name, (options, exact) in self.FORMATS.items():
            with self.subTest(name):
                source = self.path("f.wav")
                subprocess.run(["sox", "-D", self.input, *options, source], check=True)
                r = self.sona("convert", source, self.path("c.wav"))
                self.assertNotIn("clipped", r.stderr)
                out = read_wav(self.path("c.wav"))[1]
                self.assertEqual(len(out), len(self.signal))
                if exact:
                    self.assertTrue(out == self.signal, f"peak {max(map(abs, out))}")
                    self.sona("encode", "-c", "ulaw", source, self.path("e.sona"))
                    self.assertEqual(self.read("e.sona"), self.read("ref.sona"))
                    self.sona("roundtrip", "-c", "gsm", source, self.path("rt.wav"))
                    self.assertEqual(self.read("rt.wav"), self.read("ref-rt.wav"))
                else:
                    self.assertAlmostEqual(max(map(abs, out)) / max(map(abs, self.signal)), 1, delta=0.05)
                    q = figures(self.sona("compare", self.input, self.path("c.wav")).stdout)
                    self.assertGreater(q["segmental SNR"], 15)
                    self.sona("roundtrip", "-c", "gsm", source, self.path("rt.wav"))
                    self.assertGreater(rms(read_wav(self.path("rt.wav"))[1]), rms(self.signal) / 2)

    def test_float_beyond_full_scale_is_clipped_and_counted(self):
        # A sine at 1.5 times full scale: every sample beyond 1 is clipped, and
        # a NaN becomes 0; 1.0 itself is full scale, not clipping.
        samples = [1.5 * math.sin(2 * math.pi * 200 * i / RATE) for i in range(RATE)]
        samples[100] = float("nan")
        samples[200] = 1.0
        beyond = sum(1 for v in samples if not -1.0 <= v <= 1.0)
        for bits in (32, 64):
            with self.subTest(bits=bits):
                write_float_wav(self.path("loud.wav"), samples, bits=bits)
                for command in (["convert"], ["encode", "-c", "ulaw"], ["roundtrip", "-c", "ulaw"]):
                    target = self.path("o.sona" if command[0] == "encode" else "o.wav")
                    r = self.sona(*command, self.path("loud.wav"), target)
                    self.assertIn(f"loud.wav: warning: {beyond} samples beyond full scale were clipped",
                                  r.stderr)
                out = read_wav(self.path("o.wav"))[1]  # through mu-law, whose peak is 32124
                self.assertGreater(max(out), 30000)
                self.assertLess(min(out), -30000)
                self.sona("convert", self.path("loud.wav"), self.path("c.wav"))
                out = read_wav(self.path("c.wav"))[1]
                self.assertEqual((max(out), min(out), out[100], out[200]), (32767, -32768, 0, 32767))
        # In range: full scale, no warning.
        write_float_wav(self.path("quiet.wav"), [v / 1.5 for v in samples if not math.isnan(v)])
        r = self.sona("convert", self.path("quiet.wav"), self.path("c.wav"))
        self.assertEqual(r.stderr, "")
        self.assertGreater(max(read_wav(self.path("c.wav"))[1]), 32000)


class Keys(ToolTest):
    def encode_keyed(self, codec="adpcm"):
        self.sona("encode", "-c", codec, "--key-file", self.key, self.input, self.path("k.sona"))

    def test_wrong_pass_phrase_rejects_every_packet(self):
        self.encode_keyed()
        bad = self.path("bad")
        with open(bad, "w") as f:
            f.write("incorrect horse\n")
        os.chmod(bad, 0o600)
        r = self.sona("decode", "--key-file", bad, self.path("k.sona"), self.path("o.wav"), status=2)
        self.assertIn("k.sona: the stream header fails its tag", r.stderr)
        self.assertFalse(os.path.exists(self.path("o.wav")))
        # A classic stream's header carries a tag too.
        self.sona("encode", "-c", "adpcm", "--classic-key", "--key-file", self.key, self.input, self.path("c.sona"))
        r = self.sona("decode", "--classic-key", "--key-file", bad, self.path("c.sona"), self.path("o.wav"),
                      status=2)
        self.assertIn("the stream header fails its tag", r.stderr)

    def test_pass_phrase_from_the_environment(self):
        env = {"SONA_PASSPHRASE": "correct horse battery staple"}
        self.sona("encode", "-c", "adpcm", self.input, self.path("e.sona"), env=env)
        self.assertIn("keyed", self.sona("info", self.path("e.sona"), env=env).stdout)
        # The key file's final line break is not part of the pass phrase.
        self.sona("decode", "--key-file", self.key, self.path("e.sona"), self.path("e.wav"))
        self.sona("decode", self.path("e.sona"), self.path("e2.wav"), env=env)

    def test_each_file_has_its_own_salt(self):
        self.encode_keyed()
        first = self.read("k.sona")
        self.encode_keyed()
        second = self.read("k.sona")
        self.assertEqual(first[:10], second[:10])
        self.assertNotEqual(first[10:26], second[10:26])

    def test_keyed_stream_needs_a_pass_phrase(self):
        self.encode_keyed()
        r = self.sona("decode", self.path("k.sona"), self.path("o.wav"), status=1)
        self.assertIn("SONA_PASSPHRASE", r.stderr)
        info = self.sona("info", self.path("k.sona")).stdout
        self.assertIn("signed: yes", info)
        self.assertIn("duration: unknown", info)

    def test_secure_by_default_classic_on_request(self):
        self.encode_keyed("ulaw")
        _, recs = records(self.read("k.sona"))
        self.assertTrue(all(len(p) == 163 + 16 for _, p in recs))
        self.assertIn("keyed (secure)", self.sona("info", self.path("k.sona")).stdout)
        self.sona("encode", "-c", "ulaw", "--classic-key", "--key-file", self.key, self.input, self.path("c.sona"))
        _, recs = records(self.read("c.sona"))
        self.assertTrue(all(len(p) == 163 + 4 for _, p in recs))
        self.assertIn("keyed (classic)", self.sona("info", self.path("c.sona")).stdout)
        r = self.sona("decode", "--key-file", self.key, self.path("c.sona"), self.path("o.wav"), status=2)
        self.assertIn("classic key mode (--classic-key decodes it)", r.stderr)
        self.sona("decode", "--classic-key", "--key-file", self.key, self.path("k.sona"), self.path("o.wav"),
                  status=2)
        self.sona("decode", "--classic-key", "--key-file", self.key, self.path("c.sona"), self.path("o.wav"))

    def test_removing_the_key_or_switching_its_kind_is_detected(self):
        self.encode_keyed("ulaw")
        data = self.read("k.sona")
        header, recs = records(data)
        stripped = join(b"SONA\x02\x00" + data[6:10] + b"\0\0", [p for _, p in recs], 100 * 160)
        self.write("s.sona", stripped)
        r = self.sona("decode", "--key-file", self.key, self.path("s.sona"), self.path("o.wav"), status=2)
        self.assertIn("not keyed", r.stderr)
        # A classic header around the same salt and tag.
        fields = data[12:31] + b"\x02\0\x01\x01" + data[41:header]
        classic = data[:10] + len(fields).to_bytes(2, "big") + fields + data[header:]
        self.write("c.sona", classic)
        r = self.sona("decode", "--classic-key", "--key-file", self.key, self.path("c.sona"), self.path("o.wav"),
                      status=2)
        self.assertIn("the stream header fails its tag", r.stderr)
        # An unkeyed stream given a pass phrase needs --allow-unkeyed.
        self.sona("encode", "-c", "ulaw", self.input, self.path("u.sona"))
        r = self.sona("decode", "--key-file", self.key, self.path("u.sona"), self.path("o.wav"), status=2)
        self.assertIn("--allow-unkeyed", r.stderr)
        self.sona("decode", "--allow-unkeyed", "--key-file", self.key, self.path("u.sona"), self.path("o.wav"))

    def test_empty_pass_phrase_variable_and_open_key_file(self):
        r = self.sona("encode", "-c", "adpcm", self.input, self.path("p.sona"), env={"SONA_PASSPHRASE": ""},
                      status=1)
        self.assertIn("SONA_PASSPHRASE is set but empty", r.stderr)
        os.chmod(self.key, 0o644)
        r = self.sona("encode", "-c", "adpcm", "--key-file", self.key, self.input, self.path("p.sona"))
        self.assertIn("readable by group or others", r.stderr)

    def test_pass_phrase_asked_on_a_terminal_without_echo(self):
        self.encode_keyed()
        master, slave = os.openpty()
        environment = {k: v for k, v in os.environ.items() if k != "SONA_PASSPHRASE"}
        p = subprocess.Popen([SONA, "decode", self.path("k.sona"), self.path("o.wav")], stdin=slave,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        os.close(slave)
        prompt = b""
        while b"Pass phrase for" not in prompt:
            chunk = os.read(p.stderr.fileno(), 256)
            self.assertTrue(chunk, "no prompt")
            prompt += chunk
        os.write(master, b"correct horse battery staple\n")
        _, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0, err)
        os.set_blocking(master, False)
        try:
            echoed = os.read(master, 4096)
        except (BlockingIOError, OSError):
            echoed = b""
        os.close(master)
        self.assertNotIn(b"horse", echoed)
        self.assertEqual(len(read_wav(self.path("o.wav"))[1]), 100 * 160)

    def test_pass_phrase_is_not_an_option(self):
        self.sona("encode", "-c", "adpcm", "--passphrase", "secret", self.input, self.path("p.sona"), status=1)

    def test_key_file_errors_say_why(self):
        self.write("empty", b"")
        self.write("newline", b"\n")
        os.mkdir(self.path("directory"))
        cases = {
            "empty": "the key file is empty",
            "newline": "the key file is empty but for a line break",
            "none": "the key file does not exist",
            "directory": "cannot read the key file: Is a directory",
        }
        for name, why in cases.items():
            with self.subTest(name):
                r = self.sona("encode", "-c", "adpcm", "--key-file", self.path(name), self.input,
                              self.path("p.sona"), status=2)
                self.assertIn(f"{name}: {why}", r.stderr)
                self.assertFalse(os.path.exists(self.path("p.sona")))

    def test_damaged_packet_is_rejected_and_decoding_goes_on(self):
        self.encode_keyed()
        data = bytearray(self.read("k.sona"))
        header, recs = records(data)
        data[recs[3][0] + 2 + 10] ^= 0x01  # a payload byte of the fourth packet
        self.write("d.sona", bytes(data))
        r = self.sona("decode", "--key-file", self.key, self.path("d.sona"), self.path("d.wav"), status=2)
        self.assertIn("1 of 100 packets rejected (1 forged or wrong key)", r.stderr)
        self.assertEqual(len(read_wav(self.path("d.wav"))[1]), 99 * 160)
        info = self.sona("info", "--key-file", self.key, self.path("d.sona"), status=2).stdout
        self.assertIn("rejected packets: 1", info)
        self.assertIn("rejected for: 1 forged or wrong key", info)


class Streams(ToolTest):
    def encode(self, *args):
        self.sona("encode", "-c", "ulaw", *args, self.input, self.path("s.sona"))
        return self.read("s.sona")

    def test_layout(self):
        data = self.encode()
        self.assertEqual(data[:12], b"SONA\x02\x00" + (8000).to_bytes(4, "big") + b"\0\0")
        header, recs = records(data)
        self.assertEqual(header, 12)
        self.assertEqual(len(recs), 100)
        for seq, (_, packet) in enumerate(recs):
            self.assertEqual(packet[:3], bytes([0x45]) + seq.to_bytes(2, "big"))
            self.assertEqual(len(packet), 163)
        self.assertEqual(data[recs[-1][0] + 165:], end_record(100, 100 * 160))
        keyed = self.encode("--key-file", self.key)
        self.assertEqual(keyed[:15], b"SONA\x02\x01" + (8000).to_bytes(4, "big") + b"\0\x30\x01\0\x10")
        header, recs = records(keyed)
        self.assertEqual(header, 60)  # salt, key kind, scrypt parameters, header tag
        self.assertTrue(all(p[0] == 0xC5 and len(p) == 163 + 16 for _, p in recs))
        end = keyed[recs[-1][0] + 181:]
        self.assertEqual(end[:20], end_record(100, 100 * 160)[:3] + b"\x20" + end_record(100, 100 * 160)[4:])
        self.assertEqual(len(end), 36)  # and its tag

    def test_cut_at_a_record_boundary_or_inside_a_record(self):
        data = self.encode()
        _, recs = records(data)
        self.sona("decode", self.path("s.sona"), self.path("whole.wav"))
        whole = read_wav(self.path("whole.wav"))[1]
        cases = {
            "boundary": (recs[40][0], f"offset {recs[40][0]}: truncated: the stream ends without its end record"),
            "record": (recs[40][0] + 50, f"offset {recs[40][0]}: truncated record: 163 bytes announced, 48 present"),
            "length": (recs[40][0] + 1, f"offset {recs[40][0]}: truncated record length"),
            "end record": (len(data) - 3, f"offset {recs[-1][0] + 165}: truncated end record"),
        }
        for name, (cut, message) in cases.items():
            with self.subTest(name):
                self.write("t.sona", data[:cut])
                kept = 100 if name == "end record" else 40
                r = self.sona("decode", self.path("t.sona"), self.path("t.wav"), status=2)
                self.assertIn(f"t.sona: {message}; recovered {kept} packets, {kept * 0.02:.2f} s", r.stderr)
                self.assertEqual(read_wav(self.path("t.wav"))[1], whole[:kept * 160])
                self.sona("info", self.path("t.sona"), status=2)
                # A capture still being written reads up to where it is.
                r = self.sona("decode", "--partial", self.path("t.sona"), self.path("p.wav"))
                self.assertIn(f"recovered {kept} packets", r.stderr)
                self.assertEqual(read_wav(self.path("p.wav"))[1], whole[:kept * 160])

    def test_truncation_at_every_length_of_the_first_records(self):
        data = self.encode("--key-file", self.key)
        _, recs = records(data)
        for cut in list(range(0, recs[2][0] + 3, 7)) + [recs[1][0], recs[2][0]]:
            self.write("t.sona", data[:cut])
            r = self.sona("info", "--key-file", self.key, self.path("t.sona"), status=2)
            self.assertRegex(r.stderr, r"t\.sona: offset \d+: ")
        self.sona("info", "--key-file", self.key, self.path("s.sona"))

    def test_end_record_is_checked(self):
        keyed = bytearray(self.encode("--key-file", self.key))
        keyed[-5] ^= 1  # the sample count
        self.write("k.sona", bytes(keyed))
        r = self.sona("decode", "--key-file", self.key, self.path("k.sona"), self.path("k.wav"), status=2)
        self.assertIn("end record fails its tag", r.stderr)
        r = self.sona("info", self.path("k.sona"))
        self.assertIn("cannot be checked without the pass phrase", r.stderr)

        data = self.encode()
        header, recs = records(data)
        self.write("c.sona", join(data[:header], [p for _, p in recs], 99 * 160))
        r = self.sona("decode", self.path("c.sona"), self.path("c.wav"), status=2)
        self.assertIn("the end record counts 15840 samples, the packets decoded to 16000", r.stderr)
        self.write("n.sona", join(data[:header], [p for _, p in recs[:-1]], 100 * 160)[:-20] + end_record(100, 16000))
        r = self.sona("decode", self.path("n.sona"), self.path("n.wav"), status=2)
        self.assertIn("the end record counts 100 packets, the stream holds 99", r.stderr)
        self.write("x.sona", data + b"\0")
        r = self.sona("info", self.path("x.sona"), status=2)
        self.assertIn(f"offset {len(data)}: data after the end record", r.stderr)

    def test_version_1_streams_still_read(self):
        data = self.encode()
        header, recs = records(data)
        v1 = b"SONA\x01\x00" + data[6:10] + b"".join(data[o:o + 2 + len(p)] for o, p in recs)
        self.write("v1.sona", v1)
        r = self.sona("decode", self.path("v1.sona"), self.path("v1.wav"))
        self.assertIn("version 1 stream has no end record: its completeness cannot be checked", r.stderr)
        self.assertEqual(len(read_wav(self.path("v1.wav"))[1]), 100 * 160)
        self.assertIn("stream: format 1", self.sona("info", self.path("v1.sona")).stdout)

    def test_corrupt_headers(self):
        data = self.encode()
        cases = {
            "magic": (b"SONB" + data[4:], 0),
            "version": (data[:4] + b"\x03" + data[5:], 4),
            "flags": (data[:5] + b"\x04" + data[6:], 5),
            "rate": (data[:6] + (16000).to_bytes(4, "big") + data[10:], 6),
            "short header": (data[:7], 7),
            "keyed without salt": (data[:5] + b"\x01" + data[6:], 5),
            "short salt": (data[:5] + b"\x01" + data[6:10] + b"\0\x13\x01\0\x10" + bytes(5), 20),
            "unknown field": (data[:10] + b"\0\x04\x07\0\x01\0" + data[12:], 12),
        }
        for name, (bad, offset) in cases.items():
            with self.subTest(name):
                self.write("c.sona", bad)
                r = self.sona("decode", self.path("c.sona"), self.path("c.wav"), status=2)
                self.assertIn(f"c.sona: offset {offset}: ", r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1)
                self.assertFalse(os.path.exists(self.path("c.wav")))

    def test_end_record_inside_the_stream(self):
        data = self.encode()
        _, recs = records(data)
        self.write("z.sona", data[:recs[5][0]] + b"\x00\x00" + data[recs[5][0]:])
        r = self.sona("decode", self.path("z.sona"), self.path("z.wav"), status=2)
        self.assertIn(f"offset {recs[5][0]}: end record of 163 bytes, 16 expected", r.stderr)
        self.assertEqual(len(read_wav(self.path("z.wav"))[1]), 5 * 160)

    def test_garbage_packets_do_not_stop_decoding(self):
        data = self.encode()
        header, recs = records(data)
        packets = [p for _, p in recs]
        packets[10] = bytes([0x4C, 0, 10]) + bytes(40)  # id 12: no codec
        packets[11] = b"\xff"
        self.write("g.sona", join(data[:header], packets, 100 * 160))
        r = self.sona("decode", self.path("g.sona"), self.path("g.wav"), status=2)
        self.assertIn("2 of 100 packets rejected", r.stderr)
        self.assertEqual(len(read_wav(self.path("g.wav"))[1]), 98 * 160)

    def test_info_reports_gaps_and_rates(self):
        data = self.encode()
        header, recs = records(data)
        packets = [p for i, (_, p) in enumerate(recs) if i not in (20, 21, 60)]
        self.write("g.sona", join(data[:header], packets, 97 * 160))
        info = self.sona("info", self.path("g.sona")).stdout
        self.assertIn("codecs: ulaw (97)", info)
        self.assertIn("sequence gaps: 2 (3 packets missing)", info)
        self.assertIn("signed: no", info)
        self.assertIn("end record: 97 packets, 1.94 s", info)
        f = figures(info)
        self.assertAlmostEqual(f["duration"], 97 * 0.02)
        self.assertEqual(f["mean bit rate"], 163 * 8 * 50)
        self.sona("decode", self.path("g.sona"), self.path("g.wav"))


class Compare(ToolTest):
    def test_file_against_itself(self):
        f = figures(self.sona("compare", self.input, self.input).stdout)
        self.assertEqual(f["delay"], 0)
        self.assertEqual(f["segmental SNR"], 60)  # capped
        self.assertEqual(f["log-spectral distance"], 0)

    def test_delayed_copy(self):
        write_wav(self.path("late.wav"), [0] * 37 + self.signal)
        f = figures(self.sona("compare", self.input, self.path("late.wav")).stdout)
        self.assertEqual(f["delay"], 37)
        self.assertEqual(f["segmental SNR"], 60)
        self.assertEqual(f["log-spectral distance"], 0)

    def test_noisy_copy_scores_lower(self):
        noisy = [s + (300 if i % 2 else -300) for i, s in enumerate(self.signal)]
        write_wav(self.path("noisy.wav"), noisy)
        f = figures(self.sona("compare", self.input, self.path("noisy.wav")).stdout)
        self.assertTrue(5 < f["segmental SNR"] < 30, f)
        self.assertGreater(f["log-spectral distance"], 0.5)

    def test_leading_and_stretched_copy(self):
        # 30 samples ahead for the first second, then 70 behind: as a playout
        # buffer that stretches its output makes it.
        write_wav(self.path("stretched.wav"), self.signal[30:8000] + self.signal[7900:])
        r = self.sona("compare", self.input, self.path("stretched.wav"))
        f = figures(r.stdout)
        self.assertEqual(f["delay"], -30)
        self.assertIn("delay range: -30 to 70 samples", r.stdout)
        self.assertGreater(f["segmental SNR"], 40)
        self.assertNotIn("warning", r.stderr)

    def test_unrelated_files_warn(self):
        write_wav(self.path("other.wav"), self.signal[::-1])
        r = self.sona("compare", self.input, self.path("other.wav"))
        self.assertLess(figures(r.stdout)["level match"], 0.5)
        self.assertIn("the figures mean little", r.stderr)


class WideRates(ToolTest):
    """The wideband codecs code at their own rate: input resampled to it,
    output at it unless --rate says otherwise, quality measured at it."""

    def setUp(self):
        super().setUp()
        wide = [c for c in ("g722", "opus-wb", "opus-fb") if c in self.available()]
        if not wide:
            self.skipTest("no wideband codec in this build")
        self.wide = wide
        # Speech with a whistle at 6 kHz, which only a wideband codec keeps.
        self.wide_input = self.path("wide.wav")
        self.wide_signal = [int(s + 3000 * math.sin(2 * math.pi * 6000 * i / 16000))
                            for i, s in enumerate(speech_like(2.0, rate=16000))]
        write_wav(self.wide_input, self.wide_signal, rate=16000)

    def test_decoded_at_the_codecs_rate_or_the_rate_asked_for(self):
        rates = self.rates()
        for codec in self.wide:
            with self.subTest(codec=codec):
                self.sona("encode", "-c", codec, self.input, self.path("w.sona"))
                self.sona("decode", self.path("w.sona"), self.path("own.wav"))
                self.sona("decode", "--rate", "8000", self.path("w.sona"), self.path("nb.wav"))
                own_rate, own = read_wav(self.path("own.wav"))
                nb_rate, nb = read_wav(self.path("nb.wav"))
                self.assertEqual(own_rate, rates[codec])
                self.assertEqual(nb_rate, 8000)
                self.assertAlmostEqual(len(nb), len(own) * 8000 / own_rate, delta=2)
                # The 8 kHz input, resampled up and down again, decodes to the same speech.
                q = figures(self.sona("compare", self.input, self.path("nb.wav")).stdout)
                self.assertGreater(q["segmental SNR"], 3)
                self.assertGreater(q["level match"], 0.9)

    def test_roundtrip_measures_at_the_codecs_rate(self):
        for codec in self.wide:
            with self.subTest(codec=codec):
                r = self.sona("roundtrip", "-c", codec, "--rate", "44100", self.wide_input,
                              self.path("rt.wav"))
                f = figures(r.stdout)
                self.assertEqual(f["sample rate"], self.rates()[codec])
                self.assertAlmostEqual(f["duration"], 2.0, delta=0.05)
                self.assertEqual(read_wav(self.path("rt.wav"))[0], 44100)

    def test_compare_judges_the_whole_band(self):
        # G.722 and Opus keep the whistle; GSM, decoded at 16 kHz, has
        # nothing above 4 kHz, which a measure at 8 kHz would not see.
        self.sona("roundtrip", "-c", self.wide[0], self.wide_input, self.path("wide_out.wav"))
        self.sona("encode", "-c", "gsm", self.wide_input, self.path("gsm.sona"))
        self.sona("decode", "--rate", "16000", self.path("gsm.sona"), self.path("gsm16.wav"))
        wide = self.sona("compare", self.wide_input, self.path("wide_out.wav")).stdout
        narrow = self.sona("compare", self.wide_input, self.path("gsm16.wav")).stdout
        self.assertIn("sample rate: 16000 samples/s", wide)
        self.assertIn("sample rate: 16000 samples/s", narrow)
        self.assertLess(figures(wide)["log-spectral distance"],
                        figures(narrow)["log-spectral distance"] - 3)
        at8 = self.sona("compare", "--rate", "8000", self.wide_input, self.path("gsm16.wav")).stdout
        self.assertIn("sample rate: 8000 samples/s", at8)
        self.assertLess(figures(at8)["log-spectral distance"], figures(narrow)["log-spectral distance"])


class OpusSettings(ToolTest):
    def setUp(self):
        super().setUp()
        if "opus" not in self.available():
            self.skipTest("Opus is not in this build")

    def test_bit_rate_complexity_and_expected_loss_reach_the_encoder(self):
        sizes = {}
        for rate in ("8000", "24000"):
            r = self.sona("encode", "-c", "opus", "--bitrate", rate, "--complexity", "5",
                          self.input, self.path(f"{rate}.sona"))
            self.assertEqual(r.stderr, "")
            sizes[rate] = len(self.read(f"{rate}.sona"))
        self.assertGreater(sizes["24000"], 1.3 * sizes["8000"])
        quiet = self.sona("roundtrip", "-c", "opus", "--bitrate", "24000", "--expect-loss", "10",
                          self.input, self.path("out.wav"))
        self.assertNotIn("warning", quiet.stderr)

    def test_expected_loss_without_room_for_redundancy_is_warned(self):
        r = self.sona("encode", "-c", "opus", "--expect-loss", "10", self.input, self.path("o.sona"))
        self.assertIn("warning: at 12000 bit/s Opus adds little or no in-band redundancy", r.stderr)

    def test_refused_for_other_codecs_and_out_of_range(self):
        cases = [("encode", "-c", "gsm", "--bitrate", "16000"),
                 ("roundtrip", "-c", "ulaw", "--complexity", "3"),
                 ("encode", "-c", "lpc10", "--expect-loss", "5"),
                 ("encode", "-c", "opus", "--bitrate", "100"),
                 ("encode", "-c", "opus", "--complexity", "11"),
                 ("encode", "-c", "opus", "--expect-loss", "31")]
        for args in cases:
            with self.subTest(args=args):
                r = self.sona(*args, self.input, self.path("o.sona"), status=1)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
        r = self.sona("encode", "-c", "gsm", "--bitrate", "16000", self.input, self.path("o.sona"),
                      status=1)
        self.assertIn("--bitrate applies to Opus only, not to gsm", r.stderr)
        self.assertFalse(os.path.exists(self.path("o.sona")))


class Arguments(ToolTest):
    def test_usage_errors(self):
        cases = [
            ("encode", "-c", "nosuch", self.input, "o.sona"),
            ("encode", "-c", "gsm", "--block", "100", self.input, "o.sona"),
            ("encode", "-c", "adpcm", "--block", "161", self.input, "o.sona"),
            ("encode", "-c", "ulaw", "--block", "0", self.input, "o.sona"),
            ("encode", "-c", "ulaw", "--silence-packets", self.input, "o.sona"),
            ("encode", "-c", "ulaw", "--vox", "2000", self.input, "o.sona"),
            ("encode", "-c", "ulaw", "--quality", "best", self.input, "o.sona"),
            ("encode", self.input, "o.sona"),
            ("encode", "-c", "ulaw", self.input),
            ("decode", "--noise-level", "10", "x.sona", "o.wav"),
            ("nosuchcommand",),
            (),
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.sona(*args, status=1)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                command = args[0] if args and args[0] != "nosuchcommand" else None
                self.assertIn(f"(see sona {command} --help)" if command else "(see sona --help)", r.stderr)

    def test_version(self):
        out = self.sona("--version").stdout
        self.assertRegex(out, r"^sona \d+\.\d+\.\d+ \(library \d+\.\d+\.\d+\)$")

    def test_unreadable_input_names_the_file(self):
        r = self.sona("encode", "-c", "ulaw", self.path("missing.wav"), self.path("o.sona"), status=2)
        self.assertIn("missing.wav", r.stderr)
        r = self.sona("decode", self.path("missing.sona"), self.path("o.wav"), status=2)
        self.assertIn("missing.sona", r.stderr)
        r = self.sona("decode", self.input, self.path("o.wav"), status=2)
        self.assertIn("in.wav: offset 0: not a Sona packet stream", r.stderr)

    def test_help_on_every_subcommand(self):
        for command in ("codecs", "encode", "decode", "roundtrip", "compare", "info", "bench", "convert"):
            with self.subTest(command):
                self.assertIn("Usage", self.sona(command, "--help").stdout)
        self.assertIn("SUBCOMMAND", self.sona("--help").stdout)


class Pipes(ToolTest):
    def pipe(self, args, data, status=0):
        environment = {k: v for k, v in os.environ.items() if k != "SONA_PASSPHRASE"}
        r = subprocess.run([SONA, *args], input=data, capture_output=True, env=environment, timeout=120)
        self.assertEqual(r.returncode, status, f"sona {' '.join(args)}\nstderr: {r.stderr}")
        return r

    def test_standard_input_and_output_round_trips(self):
        with open(self.input, "rb") as f:
            wav = f.read()
        self.sona("encode", "-c", "adpcm", self.input, self.path("f.sona"))
        self.sona("decode", self.path("f.sona"), self.path("f.wav"))
        stream = self.pipe(["encode", "-c", "adpcm", "-", "-"], wav).stdout
        self.assertEqual(stream, self.read("f.sona"))
        decoded = self.pipe(["decode", "-", "-"], stream).stdout
        # A WAV on a pipe cannot have its length filled in afterwards: its
        # header gives the largest length, and the samples follow.
        self.assertEqual(decoded[:4], b"RIFF")
        self.write("p.wav", decoded)
        self.assertEqual(read_wav(self.path("p.wav"))[1], read_wav(self.path("f.wav"))[1])
        self.assertIn("packets: 100", self.pipe(["info", "-"], stream).stdout.decode())
        # The tool reads its own piped WAV back.
        again = self.pipe(["convert", "-", "-"], decoded)
        self.assertEqual(again.stderr, b"")
        self.assertEqual(again.stdout, decoded)
        r = self.pipe(["roundtrip", "-c", "ulaw", "-", "-"], wav)
        self.assertIn(b"RIFF", r.stdout[:4])

    def test_raw_pcm_in_and_out(self):
        raw = self.pipe(["convert", "--format", "raw", self.input, "-"], b"").stdout
        self.assertEqual(raw, array.array("h", self.signal).tobytes())
        self.assertEqual(self.pipe(["decode", "--format", "raw", "-", "-"],
                                   self.pipe(["encode", "--raw", "8000", "-c", "ulaw", "-", "-"], raw).stdout
                                   ).stdout[:1000],
                         self.pipe(["decode", "--format", "raw", "-", "-"],
                                   self.pipe(["encode", "-c", "ulaw", self.input, "-"], b"").stdout).stdout[:1000])
        self.write("in.raw", raw)
        q = figures(self.sona("compare", "--raw", "8000", self.path("in.raw"), self.path("in.raw")).stdout)
        self.assertEqual(q["segmental SNR"], 60)
        # A raw file's rate is what --raw says it is.
        self.sona("convert", "--raw", "16000", self.path("in.raw"), self.path("half.wav"))
        self.assertAlmostEqual(len(read_wav(self.path("half.wav"))[1]), len(self.signal) / 2, delta=16)

    def test_output_format_follows_the_name_or_the_option(self):
        self.sona("encode", "-c", "ulaw", self.input, self.path("s.sona"))
        cases = {"o.wav": b"RIFF", "o.flac": b"fLaC", "o.ogg": b"OggS", "o.au": b".snd", "o.aiff": b"FORM"}
        for name, magic in cases.items():
            with self.subTest(name):
                self.sona("decode", self.path("s.sona"), self.path(name))
                self.assertEqual(self.read(name)[:4], magic)
        self.sona("decode", "--format", "flac", self.path("s.sona"), self.path("flac.wav"))
        self.assertEqual(self.read("flac.wav")[:4], b"fLaC")
        self.assertEqual(self.pipe(["decode", "--format", "flac", "-", "-"], self.read("s.sona")).stdout[:4], b"fLaC")
        # FLAC is lossless: the samples come back as they were.
        self.sona("convert", self.path("o.flac"), self.path("back.wav"))
        self.assertEqual(read_wav(self.path("back.wav"))[1], read_wav(self.path("o.wav"))[1])
        r = self.sona("decode", self.path("s.sona"), self.path("o.unknown"), status=1)
        self.assertIn("--format", r.stderr)
        self.assertFalse(os.path.exists(self.path("o.unknown")))
        self.sona("convert", "--format", "nosuch", self.input, self.path("x.wav"), status=1)

    def test_progress_on_a_terminal_only(self):
        import pty
        import threading
        # Ten seconds of input fed over about two seconds, so that the
        # progress (shown after a second) has time to appear.
        write_wav(self.path("long.wav"), speech_like(1.0) * 10)
        with open(self.path("long.wav"), "rb") as f:
            wav = f.read()

        def feed(pipe):
            step = len(wav) // 20
            for at in range(0, len(wav), step):
                pipe.write(wav[at:at + step])
                pipe.flush()
                threading.Event().wait(0.1)
            pipe.close()

        for terminal in (True, False):
            with self.subTest(terminal=terminal):
                leader, follower = pty.openpty() if terminal else os.pipe()
                p = subprocess.Popen([SONA, "encode", "-c", "ulaw", "-", self.path("p.sona")], stdin=subprocess.PIPE,
                                     stderr=follower)
                os.close(follower)
                feeder = threading.Thread(target=feed, args=(p.stdin,))
                feeder.start()
                shown = b""
                while True:
                    try:
                        chunk = os.read(leader, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    shown += chunk
                feeder.join()
                self.assertEqual(p.wait(timeout=60), 0)
                os.close(leader)
                if terminal:
                    self.assertIn(b"sona: encoding", shown)
                    self.assertIn(b"%", shown)
                else:
                    self.assertEqual(shown, b"")


def silence_records(count):
    """A stream of silence packets of 32767 samples each: 5 bytes a record."""
    return b"SONA\x02\x00" + (8000).to_bytes(4, "big") + b"\0\0" + b"\x00\x03\x1f\x7f\xff" * count


class Limits(ToolTest):
    def test_memory_stays_flat_whatever_the_length(self):
        second = array.array("h", speech_like(1.0)).tobytes()
        peaks = {}
        for minutes in (1, 30):
            name = f"m{minutes}"
            with wave.open(self.path(name + ".wav"), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(RATE)
                w.writeframes(second * (60 * minutes))
            commands = {
                "encode": ["encode", "-c", "ulaw", name + ".wav", name + ".sona"],
                "decode": ["decode", name + ".sona", name + "-out.wav"],
                "info": ["info", name + ".sona"],
                "convert": ["convert", "--rate", "16000", name + ".wav", name + ".flac"],
                "roundtrip": ["roundtrip", "-c", "ulaw", name + ".wav", name + "-rt.wav"],
            }
            for command, args in commands.items():
                args = [self.path(a) if "." in a else a for a in args]
                status, kb = max_rss_kb(["/usr/bin/time", "-f", "%M", "-o", self.path("rss"), SONA, *args],
                                        stdout=subprocess.DEVNULL)
                self.assertEqual(status, 0, command)
                with open(self.path("rss")) as f:
                    peaks[command, minutes] = int(f.read().split()[-1])
            os.remove(self.path(name + ".wav"))
        for command in ("encode", "decode", "info", "convert", "roundtrip"):
            with self.subTest(command):
                self.assertLess(peaks[command, 30] - peaks[command, 1], 3 * 1024, peaks)

    def test_hostile_silence_records_stop_at_the_cap(self):
        # 100 KB that would decode to 22 hours.
        self.write("h.sona", silence_records(20000))
        r = self.sona("info", self.path("h.sona"), status=2)
        self.assertIn("h.sona: stopped at 14400 s of decoded audio (--max-duration)", r.stderr)
        self.assertIn("duration: 14400.00 s", r.stdout)
        r = self.sona("decode", "--max-duration", "3", self.path("h.sona"), self.path("h.wav"), status=2)
        self.assertIn("stopped at 3 s of decoded audio", r.stderr)
        self.assertEqual(len(read_wav(self.path("h.wav"))[1]), 3 * RATE)

    def test_input_rates_are_bounded(self):
        for rate in (1, 999, 384001):
            with self.subTest(rate=rate):
                write_wav(self.path("r.wav"), [0] * 500, rate)
                r = self.sona("encode", "-c", "ulaw", self.path("r.wav"), self.path("r.sona"), status=2)
                self.assertIn(f"sample rate {rate} samples/s is outside 1000 to 384000", r.stderr)
        self.sona("encode", "-c", "ulaw", "--raw", "500", self.input, self.path("r.sona"), status=1)
        write_wav(self.path("r.wav"), [0] * 500, 1000)
        self.sona("encode", "-c", "ulaw", self.path("r.wav"), self.path("r.sona"))

    def test_input_shorter_than_its_header_draws_a_warning(self):
        with open(self.input, "rb") as f:
            wav = f.read()
        self.write("short.wav", wav[:len(wav) // 2])
        r = self.sona("encode", "-c", "ulaw", self.path("short.wav"), self.path("s.sona"))
        self.assertIn("short.wav: warning: the header announces 32000 bytes of audio, the file holds 15978", r.stderr)
        p = subprocess.run([SONA, "encode", "-c", "ulaw", "-", self.path("s.sona")], input=wav[:len(wav) // 2],
                           capture_output=True)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"-: warning: the header announces 16000 frames of audio, the input held 7989", p.stderr)
        self.assertEqual(self.sona("encode", "-c", "ulaw", self.input, self.path("s.sona")).stderr, "")

    def writing(self, p):
        """Whether process p has its output open: a temporary name beside the
        target, or an unnamed file in its directory."""
        if any(n.startswith(".out.sona.") for n in os.listdir(self.dir.name)):
            return True
        fds = f"/proc/{p.pid}/fd"
        try:
            targets = [os.readlink(os.path.join(fds, n)) for n in os.listdir(fds)]
        except OSError:
            return False
        return any(t.startswith(self.dir.name + "/") and t.endswith("(deleted)") for t in targets)

    def encode_in_the_background(self, target):
        """An encode from a pipe, stopped half way: returns the process once its output is open."""
        with open(self.input, "rb") as f:
            wav = f.read()
        p = subprocess.Popen([SONA, "encode", "-c", "ulaw", "-", target], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdin.write(wav[:len(wav) // 2])
        p.stdin.flush()
        for _ in range(1000):
            if self.writing(p):
                return p
            threading.Event().wait(0.01)
        self.fail("no output file was opened")

    def unnamed_files(self):
        """Whether the test directory's filesystem makes unnamed (O_TMPFILE) files."""
        try:
            os.close(os.open(self.dir.name, os.O_TMPFILE | os.O_WRONLY))
            return True
        except OSError:
            return False

    def test_killed_runs_leave_no_partial_target(self):
        target = self.path("out.sona")
        # SIGKILL cannot be caught: where the output is an unnamed file,
        # nothing at all is left; elsewhere its temporary file, no target.
        for old in (None, b"old"):
            with self.subTest(old=old):
                if old:
                    self.write("out.sona", old)
                p = self.encode_in_the_background(target)
                p.kill()
                p.communicate()
                self.assertEqual(os.path.exists(target), old is not None)
                if old:
                    self.assertEqual(self.read("out.sona"), old)
                    os.remove(target)
                left = sorted(os.listdir(self.dir.name))
                if self.unnamed_files():
                    self.assertEqual(left, ["in.wav", "key"])
                for name in left:
                    if name.startswith(".out.sona."):
                        os.remove(self.path(name))
        # SIGINT and SIGTERM also remove the temporary file, and an old
        # target stays as it was.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.write("out.sona", b"old")
                p = self.encode_in_the_background(target)
                p.send_signal(sig)
                p.communicate()
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(self.read("out.sona"), b"old")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.wav", "key", "out.sona"])

    def test_complete_outputs_replace_the_target_with_the_usual_permissions(self):
        mask = os.umask(0)
        os.umask(mask)
        for old in (None, b"old"):
            with self.subTest(old=old):
                if old:
                    self.write("out.sona", old)
                self.sona("encode", "-c", "ulaw", self.input, self.path("out.sona"))
                self.assertEqual(self.read("out.sona")[:4], b"SONA")
                self.assertEqual(os.stat(self.path("out.sona")).st_mode & 0o777, 0o666 & ~mask)
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.wav", "key", "out.sona"])
                os.remove(self.path("out.sona"))

    def test_failed_runs_leave_no_files(self):
        self.sona("encode", "-c", "ulaw", self.input, self.path("s.sona"))
        self.write("out.wav", b"old")
        data = self.read("s.sona")
        self.write("bad.sona", data[:4] + b"\x09" + data[5:])
        self.sona("decode", self.path("bad.sona"), self.path("out.wav"), status=2)
        self.assertEqual(self.read("out.wav"), b"old")
        self.sona("decode", self.path("s.sona"), self.path("nodir/out.wav"), status=2)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["bad.sona", "in.wav", "key", "out.wav", "s.sona"])


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Live(ToolTest):
    """send and receive over the loopback interface, a few seconds each."""

    def receiver(self, *args, env=None):
        """Starts `sona receive` on a free loopback port; returns it and the port."""
        port = free_udp_port()
        environment = {k: v for k, v in os.environ.items() if k != "SONA_PASSPHRASE"}
        environment.update(env or {})
        p = subprocess.Popen([SONA, "receive", "--listen", "127.0.0.1", *args, str(port), self.path("out.wav")],
                             stderr=subprocess.PIPE, text=True, env=environment)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        time.sleep(0.5)  # bound before the first packet leaves
        return p, port

    def finish(self, receiver, status=0):
        _, err = receiver.communicate(timeout=60)
        self.assertEqual(receiver.returncode, status, err)
        return err

    def test_loss_and_jitter_are_concealed(self):
        receiver, port = self.receiver("--idle", "1", "--stats", "1")
        started = time.monotonic()
        sent = self.sona("send", "-c", "gsm", "--loss", "10", "--jitter", "30", "--seed", "7",
                         f"127.0.0.1:{port}", self.input).stderr
        self.assertGreater(time.monotonic() - started, 1.8, "packets leave in real time")
        m = re.search(r"(\d+) packets, [0-9.]+ s, (\d+) dropped", sent)
        packets, dropped = int(m.group(1)), int(m.group(2))
        self.assertEqual(packets, 100)  # 2 s in 20 ms packets
        self.assertGreater(dropped, 0)
        err = self.finish(receiver)
        stats = figures(err)
        self.assertEqual(stats["packets received"], packets - dropped)
        self.assertEqual(stats["packets lost"], dropped)
        self.assertGreater(stats["concealed"], 0)
        self.assertRegex(err, r"sona: receive: \d+ s: \d+ packets")  # the statistics as it goes
        rate, out = read_wav(self.path("out.wav"))
        self.assertEqual(rate, RATE)
        # Every 20 ms of the input, concealed or not, after the buffer's delay
        # at the start; the output ends with the last packet and the fade of
        # a loss in progress.
        self.assertGreaterEqual(len(out), len(self.signal) - 800)
        self.assertLess(len(out), len(self.signal) + 2400)
        self.assertGreater(rms(out), rms(self.signal) / 3)

    def test_wideband_codecs_play_at_their_rate_or_the_rate_asked_for(self):
        for codec, args, rate in (("g722", [], 16000), ("opus-wb", ["--rate", "8000"], 8000)):
            if codec not in self.available():
                continue
            with self.subTest(codec=codec):
                receiver, port = self.receiver("--idle", "0.5", *args)
                self.sona("send", "-q", "-c", codec, f"127.0.0.1:{port}", self.input)
                stats = figures(self.finish(receiver))
                self.assertEqual((stats["packets received"], stats["packets lost"]), (100, 0))
                self.assertEqual(read_wav(self.path("out.wav"))[0], rate)
                live = figures(self.sona("compare", self.input, self.path("out.wav")).stdout)
                self.sona("roundtrip", "-q", "-c", codec, "--rate", str(rate), self.input, self.path("rt.wav"))
                coded = figures(self.sona("compare", self.input, self.path("rt.wav")).stdout)
                self.assertAlmostEqual(live["log-spectral distance"], coded["log-spectral distance"], delta=0.3)

    def test_a_clean_link_plays_every_packet(self):
        receiver, port = self.receiver("--idle", "0.5")
        self.sona("send", "-q", "-c", "ulaw", f"127.0.0.1:{port}", self.input)
        stats = figures(self.finish(receiver))
        self.assertEqual((stats["packets received"], stats["packets lost"], stats["packets discarded"]), (100, 0, 0))
        # As close to the input as the codec alone makes it: compare follows
        # the delay where the playout stretches a moment on a busy machine.
        live = self.sona("compare", self.input, self.path("out.wav"))
        self.assertNotIn("warning", live.stderr)
        quality = figures(live.stdout)
        coded = figures(self.sona("roundtrip", "-q", "-c", "ulaw", self.input, self.path("rt.wav")).stdout)
        self.assertAlmostEqual(quality["segmental SNR"], coded["segmental SNR"], delta=1.0)
        self.assertAlmostEqual(quality["log-spectral distance"], coded["log-spectral distance"], delta=0.3)
        # The output ends at most a loss's fade (60 ms, and the tick that
        # holds the end of the last packet) after the input at its largest delay.
        largest_delay = int(re.search(r"delay range: -?\d+ to (-?\d+)", live.stdout).group(1))
        self.assertLessEqual(len(read_wav(self.path("out.wav"))[1]), len(self.signal) + largest_delay + 480 + 160)

    def test_keyed_link(self):
        env = {"SONA_PASSPHRASE": "correct horse battery staple"}
        # Long enough an idle time for a sender that derives its key on a busy machine.
        receiver, port = self.receiver("--idle", "2", env=env)
        self.sona("send", "-q", "-c", "lpc10", f"127.0.0.1:{port}", self.input, env=env)
        self.assertEqual(figures(self.finish(receiver))["packets lost"], 0)
        # A sender the receiver cannot take is ignored with a note, and the
        # receiver waits on for one it can.
        for receiver_env, note in (({}, "keyed"), ({"SONA_PASSPHRASE": "wrong"}, "fails its tag")):
            with self.subTest(note):
                receiver, port = self.receiver("--idle", "2", env=receiver_env)
                self.sona("send", "-q", "-c", "lpc10", f"127.0.0.1:{port}", self.input, env=env)
                self.assertIsNone(receiver.poll())
                receiver.send_signal(signal.SIGINT)
                err = self.finish(receiver, status=2)
                self.assertIn(note, err)
                ignored = re.search(r"no packets arrived on port \d+ \((\d+) datagrams ignored\)", err)
                self.assertGreater(int(ignored.group(1)), 50, err)  # the sender's packets and headers

    def stream_header_and_packets(self, env=None, codec="ulaw"):
        """The header and packets of a stream file of the input, as a sender sends them."""
        self.sona("encode", "-c", codec, self.input, self.path("s.sona"), env=env)
        stream = self.read("s.sona")
        header, packets = records(stream)
        return stream[:header], [p for _, p in packets]

    def test_stray_datagrams_do_not_stop_the_wait(self):
        env = {"SONA_PASSPHRASE": "correct horse battery staple"}
        other_header, _ = self.stream_header_and_packets({"SONA_PASSPHRASE": "another phrase"})
        plain_header, _ = self.stream_header_and_packets()
        strays = [b"SONA", b"SONA\x02\x00", other_header, plain_header[:-1], b"\x81\x00\x01" + bytes(160)]
        for receiver_env in ({}, env):
            with self.subTest(keyed=bool(receiver_env)):
                receiver, port = self.receiver("--idle", "2", env=receiver_env)
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
                    for stray in strays:
                        stranger.sendto(stray, ("127.0.0.1", port))
                    time.sleep(0.3)
                    self.assertIsNone(receiver.poll(), "stray datagrams end no reception")
                    self.sona("send", "-q", "-c", "gsm", f"127.0.0.1:{port}", self.input, env=receiver_env)
                stats = figures(self.finish(receiver))
                self.assertEqual((stats["packets received"], stats["packets lost"]), (100, 0))
                self.assertEqual(stats["datagrams ignored"], len(strays))

    def test_only_accepted_packets_keep_the_reception_alive(self):
        # A 2 s sender and a stranger's datagrams twice a second for 8 s:
        # the reception ends an idle time after the sender, writing no more
        # than a second of silence after it.
        env = {"SONA_PASSPHRASE": "correct horse battery staple"}
        _, plain_packets = self.stream_header_and_packets()
        for receiver_env, junk, counted in (({}, plain_packets, "datagrams from other addresses"),
                                            (env, [os.urandom(40) for _ in range(16)], "datagrams ignored")):
            with self.subTest(keyed=bool(receiver_env)):
                receiver, port = self.receiver("--idle", "1", env=receiver_env)
                stop = threading.Event()

                def stranger():
                    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                        for datagram in junk:
                            if stop.wait(0.5):
                                break
                            s.sendto(datagram, ("127.0.0.1", port))

                thread = threading.Thread(target=stranger)
                thread.start()
                self.addCleanup(stop.set)
                self.sona("send", "-q", "-c", "gsm", f"127.0.0.1:{port}", self.input, env=receiver_env)
                sent = time.monotonic()
                err = self.finish(receiver)
                ended = time.monotonic() - sent
                stop.set()
                thread.join()
                self.assertLess(ended, 3, "the stranger kept the reception alive")
                stats = figures(err)
                # Unkeyed, the stranger's packets would play: the receiver follows the sender's address.
                self.assertEqual((stats["packets received"], stats["packets lost"]), (100, 0))
                self.assertGreater(stats[counted], 0)
                self.assertLess(len(read_wav(self.path("out.wav"))[1]), len(self.signal) + 10000)
                if not receiver_env:
                    self.assertRegex(err, r"ignoring datagrams from 127\.0\.0\.1:\d+ \(not the sender")

    def test_interrupt_ends_the_output_normally(self):
        receiver, port = self.receiver("--idle", "30")
        sender = subprocess.Popen([SONA, "send", "-q", "-c", "gsm", f"127.0.0.1:{port}", "-"], stdin=subprocess.PIPE)
        self.addCleanup(lambda: sender.poll() is None and sender.kill())
        sender.stdin.write(self.read("in.wav")[:44 + 2 * 8000])  # a WAV header and 1 s, then no end
        sender.stdin.flush()
        time.sleep(1.5)
        receiver.send_signal(signal.SIGINT)
        self.assertIn("packets received: 50", self.finish(receiver))
        sender.kill()
        sender.wait()
        sender.stdin.close()
        self.assertGreaterEqual(len(read_wav(self.path("out.wav"))[1]), 8000)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.wav", "key", "out.wav"])

    def test_no_sender_leaves_no_output(self):
        receiver, _ = self.receiver("--idle", "0.3")
        time.sleep(0.5)
        self.assertIsNone(receiver.poll(), "the wait for a first sender is not idleness")
        receiver.send_signal(signal.SIGINT)
        self.assertIn("no packets arrived", self.finish(receiver, status=2))
        self.assertFalse(os.path.exists(self.path("out.wav")))

    def test_usage_errors(self):
        for args in (["send", "-c", "gsm", "localhost", self.input],
                     ["send", "-c", "gsm", "--block", "1600", "127.0.0.1:9", self.input],
                     ["send", "-c", "gsm", "--loss", "150", "127.0.0.1:9", self.input],
                     ["receive", "0"], ["receive", "--idle", "0", "9"]):
            self.assertRegex(self.sona(*args, status=1).stderr, r"see sona (send|receive) --help")


CHROMIUM = "/usr/bin/chromium"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def headless_page(path):
    """What tests/page_probe.js finds on the page at path in headless Chromium."""
    folder, name = os.path.split(path)
    probe = os.path.join(folder, ".probe-" + name)
    with open(path) as f:
        page = f.read()
    with open(probe, "w") as f:
        f.write(page.replace("<head>", f'<head><script src="file://{ROOT}/tests/page_probe.js"></script>', 1))
    with tempfile.TemporaryDirectory() as profile:
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--virtual-time-budget=20000", "--dump-dom"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        r = subprocess.run([CHROMIUM, *flags, "file://" + probe], capture_output=True, text=True, timeout=120)
    os.remove(probe)
    m = re.search(r'data-probe="([^"]*)"', r.stdout)
    assert m, f"the page did not finish loading\n{r.stderr[-2000:]}"
    return json.loads(html.unescape(m.group(1)))


class Demo(ToolTest):
    """The demo page on two short inputs (the full demo speaks four passages)."""

    def test_page(self):
        if not os.access(CHROMIUM, os.X_OK):
            self.skipTest("no chromium")
        out = self.path("demo")
        second = self.path("second.wav")
        write_wav(second, [v // 2 for v in speech_like(1.0)])
        env = {**os.environ, "SONA": SONA, "DEMO_OUT": out}
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts/demo.sh"), self.input, second], env=env,
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "index.html")) as f:
            text = f.read()
        self.assertNotRegex(text, r'(?:src|href)="[a-z]+:', "the page must work offline")
        page = headless_page(os.path.join(out, "index.html"))
        self.assertEqual(page["failures"], [])
        for name in page["images"] + page["audio"]:
            self.assertTrue(os.path.isfile(os.path.join(out, name)), name)
        for player in page["players"]:
            self.assertEqual(player["preload"], "metadata", player["src"])
            self.assertGreater(player["duration"], 0, player["src"])

        codecs = self.available()
        sets = ["input-1", "input-2"]
        self.assertEqual(page["choices"], [{"value": s, "shown": [s]} for s in sets])
        for s in sets:
            audio = {a for a in page["audio"] if a.startswith(s + "/")}
            self.assertEqual(audio, {f"{s}/input.wav"} | {f"{s}/{c}{loss}.wav" for c in codecs for loss in ("", "-loss")})
            errors = {i[len(s) + 1:-len("-error.png")] for i in page["images"] if i.startswith(s + "/") and "-error" in i}
            for waveform in {"ulaw", "adpcm", "gsm"}:
                self.assertIn(waveform, errors)
                self.assertIn(f"{waveform}-loss", errors)
            self.assertNotIn("lpc10", errors)
        # The lost packets go through the playout buffer.
        self.assertEqual(text.count("% packets lost, through the playout buffer"), len(sets) * len(codecs))

        sorts = [sort for sort in page["sorts"] if sort["table"] == sets[0]]
        self.assertEqual(sorted(sorts[0]["names"]), sorted(codecs))
        columns = {sort["column"] for sort in sorts}
        self.assertTrue({"codec", "bit/s", "delay ms", "SNRseg dB", "LSD dB"} <= columns, columns)
        for sort in sorts:
            keys = sort["values"] if sort["column"] == "codec" else [float(v) for v in sort["values"] if v != ""]
            expected = sorted(keys, reverse=sort["direction"] == "descending")
            self.assertEqual(keys, expected, sort)
        self.assertEqual([sort["direction"] for sort in sorts[:2]], ["ascending", "descending"])
        # The page opens ordered by bit rate (its heading clicked once sorts it the other way).
        rates = re.findall(r'<tbody data-codec="[^"]+">\s*<tr><th scope="row">[^<]+</th>'
                           r'<td data-value="[^"]*">[^<]*</td><td data-value="([^"]*)">', text.split("</section>")[0])
        self.assertEqual([float(r) for r in rates], sorted(float(r) for r in rates))

        picture = [name for name in os.listdir(out) if name.startswith("demo-page.")]
        self.assertEqual(len(picture), 1, picture)
        self.assertGreater(os.path.getsize(os.path.join(out, picture[0])), 10000)


class Bench(ToolTest):
    def test_every_available_codec_is_timed(self):
        out = self.sona("bench", "--seconds", "0.2", "--quiet").stdout
        for codec in self.available():
            self.assertRegex(out, rf"(?m)^{re.escape(codec)}\s+[0-9.]+x\s+[0-9.]+x")


if __name__ == "__main__":
    SONA = os.path.abspath(sys.argv.pop(1))
    unittest.main()
