#!/usr/bin/env python3
"""Per-packet cost of the Python layer over the C call it wraps, for
160-sample mu-law and GSM packets: Encoder.encode and the batch call
Encoder.encode_signal over sonaPacketEncode, Decoder.decode and the batch
call Decoder.decode_packets over sonaPacketDecode; and how threads that
decode at once scale, per packet and in batches.

    PYTHONPATH=build/release/python python3 bench/python_overhead.py

Instructions are counted with callgrind (repeatable on a shared machine,
where times are not): the whole process is counted once with N packets and
once with 2N, so that the difference is what N more packets cost, Python
loop included; the C call's own inclusive count per packet is taken from
the same run, and the rest is the Python layer's. Times per packet, from
timeit, are shown beside them for scale. The thread figures are times
(wall clock, best of five): four threads each decoding the same work as one
thread, as a speed-up over one thread doing it four times.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
import timeit
from pathlib import Path

import numpy as np

import sona

sys.path.insert(0, str(Path(__file__).resolve().parent))
from icount import parse  # noqa: E402

C_CALL = {"encode": "sonaPacketEncode", "decode": "sonaPacketDecode",
          "encode_signal": "sonaPacketEncode", "decode_packets": "sonaPacketDecode"}
BATCH = ("encode_signal", "decode_packets")


def method(codec, op, n=1):
    """What codes n packets: n calls of a per-packet method (returned once,
    for the caller to repeat), or one batch call over n 160-sample blocks."""
    t = np.arange(160) / 8000
    block = (8000 * np.sin(2 * np.pi * 200 * t)).astype(np.int16)
    # Without sequence numbers the same packet decodes every time, not
    # dropped as late.
    encoder, decoder = sona.Encoder(codec, sequence=False), sona.Decoder()
    packet = encoder.encode(block)
    if op == "encode":
        return lambda: encoder.encode(block)
    if op == "decode":
        return lambda: decoder.decode(packet)
    if op == "encode_signal":
        signal = np.tile(block, n)
        return lambda: encoder.encode_signal(signal)
    packets = [packet] * n
    return lambda: decoder.decode_packets(packets)


def loop(codec, op, n):
    """What the counted process runs: n packets coded by one method."""
    if op in BATCH:
        method(codec, op, n)()
        return
    call = method(codec, op)
    for _ in range(n):
        call()


def thread_speedup(op, packets=4000):
    """Four threads decoding GSM at once against one thread doing the same
    four times, in wall-clock time."""
    work = [method("gsm", op, packets) for _ in range(4)]

    def run(call):
        if op in BATCH:
            call()
        else:
            for _ in range(packets):
                call()

    def alone():
        for call in work:
            run(call)

    def together():
        threads = [threading.Thread(target=run, args=(call,)) for call in work]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def best(f):
        times = []
        for _ in range(5):
            start = time.perf_counter()
            f()
            times.append(time.perf_counter() - start)
        return min(times)

    return best(alone) / best(together)


def total_instructions(path):
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise ValueError(f"{path}: no totals")


def counted(codec, op, n, out):
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    sys.executable, __file__, "--loop", codec, op, str(n)],
                   check=True, capture_output=True, env=os.environ)
    calls, inclusive = parse(out, [C_CALL[op]])[C_CALL[op]]
    return total_instructions(out), calls, inclusive


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--packets", type=int, default=2000, help="N, the packets counted")
    parser.add_argument("--loop", nargs=3, metavar=("CODEC", "OP", "N"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.loop:
        loop(args.loop[0], args.loop[1], int(args.loop[2]))
        return
    n = args.packets
    print(f"{'packet':20} {'Python instr':>12} {'C instr':>8} {'overhead':>9} "
          f"{'Python ns':>10}")
    with tempfile.TemporaryDirectory() as tmp:
        for codec in ("ulaw", "gsm"):
            for op in ("encode", "encode_signal", "decode", "decode_packets"):
                once, _, _ = counted(codec, op, n, f"{tmp}/a.out")
                twice, calls, inclusive = counted(codec, op, 2 * n, f"{tmp}/b.out")
                per_packet = (twice - once) / n
                c_call = inclusive / calls
                if op in BATCH:
                    seconds = min(timeit.repeat(method(codec, op, 2000), number=1, repeat=5)) / 2000
                else:
                    seconds = min(timeit.repeat(method(codec, op), number=2000, repeat=5)) / 2000
                print(f"{codec + ' ' + op:20} {per_packet:12.0f} {c_call:8.0f} "
                      f"{per_packet - c_call:9.0f} {seconds * 1e9:10.0f}")
    print()
    for op in ("decode", "decode_packets"):
        print(f"four threads, gsm {op:15} {thread_speedup(op):5.2f} x one thread")


if __name__ == "__main__":
    main()
