#!/usr/bin/env python3
"""The adversarial trial: hostile input against a build's library and tool,
with the figures it comes to.

    scripts/trial.py [--build DIR] [--quick] [--only PART,...]

Parts (all by default):
  packets  every single-bit flip, every cut and random byte damage of valid
           packets of every codec, unkeyed, under a classic key and under a
           secure key, each decoded by a fresh decoder; then replays
  streams  bit flips and cuts of .sona stream files, each decoded by
           `sona decode`
  flood    a datagram flood at a live `sona receive` while a real
           `sona send` talks to it, keyed (secure) and unkeyed

A forgery is a damaged packet or file that is accepted under a key: there
must be none. Unkeyed packets and files carry nothing to check, so what
they accept is counted apart. A crash is a worker or tool that dies of a
signal or exits with a status the tool does not use: there must be none.
The script exits 1 when it finds either.

DIR is a build tree with the tool and the Python package (default
build/release; a sanitizer build runs slower and reports more). The
packet part runs in worker processes, so that a crash is counted rather
than ending the trial.
"""
import argparse
import json
import multiprocessing
import multiprocessing.pool
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASS_PHRASE = "trial pass phrase"
SALT = bytes(range(16))
KEYINGS = ("unkeyed", "classic", "secure")


def speech_like(seconds, seed=1):
    """Voiced sound with a gliding pitch and pauses, as int16 samples at 8000/s."""
    import numpy as np
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * 8000)) / 8000
    pitch = 120 + 30 * np.sin(2 * np.pi * 1.3 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / 8000
    x = sum(np.sin(k * phase) / k for k in range(1, 20))
    x = x * (0.5 + 0.5 * np.sin(2 * np.pi * 2 * t)) + 0.01 * rng.standard_normal(t.size)
    return (x / np.abs(x).max() * 12000).astype(np.int16)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(samples.tobytes())


# ---------------------------------------------------------------- packets

def key_of(sona, keying):
    if keying == "unkeyed":
        return None
    return sona.Key(PASS_PHRASE, SALT, secure=keying == "secure")


def accepted(sona, packet, key, decoder=None):
    """Whether a decoder (a fresh one unless given) takes the packet."""
    d = decoder or sona.Decoder(key)
    try:
        return len(d.decode(packet)) > 0
    except ValueError:  # sona.PacketError, or a packet too short to be one
        return False


def packet_worker(codec, keying, count, damage):
    """Counts for one codec and keying; printed as JSON for the parent."""
    import sona
    key = key_of(sona, keying)
    enc = sona.Encoder(codec, key=key)
    packets = [p for p in enc.encode_signal(speech_like(count * enc.block / 8000 + 0.1)) if p]
    packets = packets[:count]
    rng = random.Random(f"{codec}/{keying}")
    counts = {"packets": len(packets), "valid_refused": 0, "mutations": 0, "accepted": 0}
    for p in packets:
        if not accepted(sona, p, key):
            counts["valid_refused"] += 1
            continue
        mutations = []
        for bit in range(8 * len(p)):
            q = bytearray(p)
            q[bit // 8] ^= 1 << (bit % 8)
            mutations.append(q)
        mutations += [p[:n] for n in range(len(p))]
        for _ in range(damage):
            q = bytearray(p)
            for _ in range(rng.randint(1, 8)):
                q[rng.randrange(len(q))] = rng.randrange(256)
            if q != p:
                mutations.append(q)
        for q in mutations:
            counts["mutations"] += 1
            counts["accepted"] += accepted(sona, bytes(q), key)
    # Replays: the whole run again, in order and reversed, after it was taken.
    d = sona.Decoder(key)
    taken = sum(accepted(sona, p, key, d) for p in packets)
    replayed = sum(accepted(sona, p, key, d) for p in packets + packets[::-1])
    counts.update(replay_taken=taken, replays=2 * len(packets), replays_accepted=replayed)
    print(json.dumps(counts))


def codec_names(sona):
    return [c.name for c in sona.codecs()]


def packet_part(args, env):
    import sona
    names = codec_names(sona)
    if args.quick:
        names = names[:3]
    jobs = [(name, keying) for name in names for keying in KEYINGS]
    results = {}

    def run(job):
        name, keying = job
        p = subprocess.run([sys.executable, __file__, "--build", args.build, "--worker", name,
                            keying, str(args.packets), str(args.damage)],
                           capture_output=True, text=True, env=env)
        if p.returncode < 0:
            return job, {"crash": p.returncode, "stderr": p.stderr[-2000:]}
        if p.returncode != 0:  # the trial's own failure, not the library's
            raise RuntimeError(f"worker {name} {keying} failed:\n{p.stderr}")
        return job, json.loads(p.stdout)

    with multiprocessing.pool.ThreadPool(args.jobs) as pool:
        for job, r in pool.imap_unordered(run, jobs):
            results[job] = r
    print("\n== packets: single-bit flips, cuts, random damage; each to a fresh decoder")
    print(f"{'codec':<14} {'keying':<8} {'packets':>7} {'mutations':>9} {'accepted':>8} "
          f"{'replays accepted':>16}")
    crashes = forgeries = 0
    totals = {k: [0, 0, 0, 0] for k in KEYINGS}
    for name, keying in jobs:
        r = results[(name, keying)]
        if "crash" in r:
            crashes += 1
            print(f"{name:<14} {keying:<8} CRASH (status {r['crash']}): {r['stderr']}")
            continue
        if keying != "unkeyed":
            forgeries += r["accepted"]
        t = totals[keying]
        t[0] += r["mutations"]
        t[1] += r["accepted"]
        t[2] += r["replays"]
        t[3] += r["replays_accepted"]
        refused = f" ({r['valid_refused']} valid refused!)" if r["valid_refused"] else ""
        print(f"{name:<14} {keying:<8} {r['packets']:>7} {r['mutations']:>9} {r['accepted']:>8} "
              f"{r['replays_accepted']:>7} of {r['replays']:<6}{refused}")
        crashes += r["valid_refused"] > 0  # a valid packet refused is a fault too
    for keying, (m, a, rp, ra) in totals.items():
        what = "accepted (nothing to check)" if keying == "unkeyed" else "forgeries accepted"
        print(f"total {keying:<8}: {m} damaged packets, {a} {what}; "
              f"{ra} of {rp} replays accepted")
    return crashes, forgeries


# ---------------------------------------------------------------- streams

class Tool:
    def __init__(self, build, work):
        self.exe = os.path.join(build, "tools", "sona")
        self.key_file = os.path.join(work, "key")
        with open(os.open(self.key_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(PASS_PHRASE)

    def keyed(self, keying):
        if keying == "unkeyed":
            return []
        return ["--key-file", self.key_file] + (["--classic-key"] if keying == "classic" else [])

    def run(self, *args, timeout=120):
        return subprocess.run([self.exe, "-q", *args], capture_output=True, timeout=timeout)


def tool_crashed(status):
    return status < 0 or status > 2


def stream_part(args, tool, work):
    signal = speech_like(3.0)
    wav = os.path.join(work, "in.wav")
    write_wav(wav, signal)
    print("\n== stream files (gsm, 3 s): `sona decode` of damaged files")
    print(f"{'keying':<8} {'flips':>6} {'cuts':>5} {'accepted':>8} {'same output':>11} "
          f"{'crashes':>7}")
    crashes = forgeries = 0
    rng = random.Random(7)
    for keying in KEYINGS:
        stream = os.path.join(work, f"{keying}.sona")
        tool.run("encode", "-c", "gsm", *tool.keyed(keying), wav, stream).check_returncode()
        good_out = os.path.join(work, "good.raw")
        tool.run("decode", *tool.keyed(keying), "--format", "raw", stream,
                 good_out).check_returncode()
        with open(stream, "rb") as f:
            data = f.read()
        with open(good_out, "rb") as f:
            good = f.read()
        # Every byte of the header and the end record, and random bits between.
        head = 64 if keying != "unkeyed" else 16
        positions = [8 * i + rng.randrange(8) for i in range(min(head, len(data)))]
        positions += [8 * i + rng.randrange(8) for i in range(max(0, len(data) - 40), len(data))]
        positions += [rng.randrange(8 * len(data)) for _ in range(args.stream_flips)]
        cuts = sorted(rng.sample(range(len(data)), min(args.stream_cuts, len(data))))
        damaged = []
        for bit in positions:
            d = bytearray(data)
            d[bit // 8] ^= 1 << (bit % 8)
            damaged.append(bytes(d))
        damaged += [data[:n] for n in cuts]
        accepted_files = same = crashed = 0
        path = os.path.join(work, "bad.sona")
        out = os.path.join(work, "bad.raw")
        for d in damaged:
            with open(path, "wb") as f:
                f.write(d)
            p = tool.run("decode", *tool.keyed(keying), "--allow-unkeyed", "--format", "raw", path,
                         out)
            if tool_crashed(p.returncode):
                crashed += 1
                print(f"  CRASH status {p.returncode}: {p.stderr.decode(errors='replace')[-500:]}")
                continue
            if p.returncode == 0:
                accepted_files += 1
                with open(out, "rb") as f:
                    same += f.read() == good
        crashes += crashed
        if keying != "unkeyed":
            forgeries += accepted_files
        print(f"{keying:<8} {len(positions):>6} {len(cuts):>5} {accepted_files:>8} {same:>11} "
              f"{crashed:>7}")
    print("accepted: exit status 0 for a damaged file (a forgery when keyed); same output: "
          "of those, decoded to the original's samples")
    return crashes, forgeries


# ---------------------------------------------------------------- flood

def flood(port, stop, sent, seed):
    """Sends junk datagrams to the port until `stop` is set: random bytes,
    packets with the secure or classic flags and random contents, and stream
    headers that cannot be parsed."""
    rng = random.Random(seed)
    junk = []
    for i in range(512):
        n = rng.randrange(3, 200)
        body = bytes(rng.randrange(256) for _ in range(n))
        kind = i % 4
        if kind == 1:
            body = bytes([0xC0 | 3]) + body  # secure flags: a tag to check
        elif kind == 2:
            body = bytes([0x80 | 3]) + body  # a classic signature to check
        elif kind == 3:
            body = b"SONA" + body  # a header that does not parse
        junk.append(body)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    count = 0
    target = ("127.0.0.1", port)
    while not stop.is_set():
        for d in junk:
            try:
                s.sendto(d, target)
            except OSError:
                pass
        count += len(junk)
    sent.value = count


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def number(text, pattern):
    m = re.search(pattern, text, re.M)
    return float(m.group(1)) if m else None


def flood_part(args, tool, work):
    """The flood comes never, a second into the talk, or before its first
    packet (when an unkeyed receiver has not yet latched on the sender)."""
    seconds = args.flood_seconds
    wav = os.path.join(work, "talk.wav")
    write_wav(wav, speech_like(seconds))
    print(f"\n== flood: junk datagrams at `sona receive` while `sona send` talks for {seconds:g} s "
          f"(gsm, {args.flooders} flooding processes)")
    print(f"{'keying':<8} {'flood':<7} {'sent/s':>9} {'handled/s':>9} {'sent':>5} "
          f"{'received':>8} {'lost':>5} {'output s':>8} {'SNR dB':>6}")
    failures = 0
    for keying in ("secure", "unkeyed"):
        for when in ("none", "during", "before"):
            failures += flood_run(args, tool, work, wav, keying, when)
    print("sent/s: flood datagrams sent; handled/s: flood datagrams the receiver read and set "
          "aside (the rest overflowed its socket's buffer in the kernel); sent, received, lost: "
          "packets of the real sender, as it and the receiver count them; SNR: segmental SNR "
          "of the received audio against the talk (`sona compare`)")
    return failures


def flood_run(args, tool, work, wav, keying, when):
    seconds = args.flood_seconds
    keyed = tool.keyed(keying)
    port = free_port()
    out = os.path.join(work, f"flood-{keying}-{when}.wav")
    receiver = subprocess.Popen([tool.exe, "receive", *keyed, "--listen", "127.0.0.1", "--idle",
                                 "2", "--stats", "0", str(port), out],
                                stderr=subprocess.PIPE, text=True)
    time.sleep(0.3)
    stop = multiprocessing.Event()
    counters = [multiprocessing.Value("q", 0) for _ in range(args.flooders)]
    flooders = [multiprocessing.Process(target=flood, args=(port, stop, c, i))
                for i, c in enumerate(counters)] if when != "none" else []
    if when == "before":
        for f in flooders:
            f.start()
        time.sleep(0.3)
    start = time.monotonic()
    sender = subprocess.Popen([tool.exe, "send", *keyed, "-c", "gsm", f"127.0.0.1:{port}", wav],
                              stderr=subprocess.PIPE, text=True)
    if when == "during":
        time.sleep(1)
        for f in flooders:
            f.start()
    _, sent_err = sender.communicate(timeout=seconds + 60)
    stop.set()
    for f in flooders:
        f.join()
    flooded = time.monotonic() - start
    _, err = receiver.communicate(timeout=60)
    sent_flood = sum(c.value for c in counters)
    sent = number(sent_err, r"send: (\d+) packets") or 0
    received = number(err, r"^packets received: (-?\d+)") or 0
    lost = number(err, r"^packets lost: (-?\d+)")
    ignored = (number(err, r"^datagrams ignored: (\d+)") or 0) + (
        number(err, r"^datagrams from other addresses: (\d+)") or 0)
    played = snr = 0.0
    if receiver.returncode == 0:
        with wave.open(out, "rb") as w:
            played = w.getnframes() / w.getframerate()
        compare = subprocess.run([tool.exe, "compare", wav, out], capture_output=True, text=True)
        snr = number(compare.stdout, r"^segmental SNR: (-?[\d.]+)") or 0.0
    failed = tool_crashed(receiver.returncode) or tool_crashed(sender.returncode)
    if failed:
        print(f"  receiver status {receiver.returncode}: {err[-800:]}")
    # An unkeyed receiver follows the first address whose packet it takes:
    # a flood that comes first is taken for the sender.
    latched = "  (followed the flood)" if received > sent else ""
    print(f"{keying:<8} {when:<7} {sent_flood / flooded:>9,.0f} {ignored / flooded:>9,.0f} "
          f"{sent:>5.0f} {received:>8.0f} {'?' if lost is None else f'{lost:.0f}':>5} "
          f"{played:>8.2f} {snr:>6.1f}{latched}")
    return failed


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--quick", action="store_true", help="a short run of every part")
    ap.add_argument("--only", default="packets,streams,flood")
    ap.add_argument("--packets", type=int, default=20, help="packets per codec and keying")
    ap.add_argument("--damage", type=int, default=100, help="random damages per packet")
    ap.add_argument("--stream-flips", type=int, default=300)
    ap.add_argument("--stream-cuts", type=int, default=100)
    ap.add_argument("--flood-seconds", type=float, default=10)
    ap.add_argument("--flooders", type=int, default=2)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
    sys.path.insert(0, env["PYTHONPATH"])
    if args.worker:
        codec, keying, count, damage = args.worker
        packet_worker(codec, keying, int(count), int(damage))
        return 0
    if args.quick:
        args.packets, args.damage = 3, 10
        args.stream_flips, args.stream_cuts, args.flood_seconds = 20, 10, 3
    parts = args.only.split(",")
    crashes = forgeries = failures = 0
    with tempfile.TemporaryDirectory() as work:
        tool = Tool(args.build, work)
        if "packets" in parts:
            c, f = packet_part(args, env)
            crashes, forgeries = crashes + c, forgeries + f
        if "streams" in parts:
            c, f = stream_part(args, tool, work)
            crashes, forgeries = crashes + c, forgeries + f
        if "flood" in parts:
            failures += flood_part(args, tool, work)
    print(f"\ncrashes: {crashes}, forgeries accepted: {forgeries}, flood failures: {failures}")
    return 1 if crashes or forgeries or failures else 0


if __name__ == "__main__":
    sys.exit(main())
