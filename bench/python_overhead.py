#!/usr/bin/env python3
"""Per-packet cost of the Python layer over the C call it wraps, for
160-sample mu-law and GSM packets: Encoder.encode over sonaPacketEncode and
Decoder.decode over sonaPacketDecode.

    PYTHONPATH=build/release/python python3 bench/python_overhead.py

Instructions are counted with callgrind (repeatable on a shared machine,
where times are not): the whole process is counted once with N packets and
once with 2N, so that the difference is what N more packets cost, Python
loop included; the C call's own inclusive count per packet is taken from
the same run, and the rest is the Python layer's. Times per call, from
timeit, are shown beside them for scale.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import timeit
from pathlib import Path

import numpy as np

import sona

sys.path.insert(0, str(Path(__file__).resolve().parent))
from icount import parse  # noqa: E402

C_CALL = {"encode": "sonaPacketEncode", "decode": "sonaPacketDecode"}


def method(codec, op):
    """One call of the method, on a 160-sample block or its packet."""
    t = np.arange(160) / 8000
    block = (8000 * np.sin(2 * np.pi * 200 * t)).astype(np.int16)
    # Without sequence numbers the same packet decodes every time, not
    # dropped as late.
    encoder, decoder = sona.Encoder(codec, sequence=False), sona.Decoder()
    packet = encoder.encode(block)
    if op == "encode":
        return lambda: encoder.encode(block)
    return lambda: decoder.decode(packet)


def loop(codec, op, n):
    """What the counted process runs: n calls of one method."""
    call = method(codec, op)
    for _ in range(n):
        call()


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
    print(f"{'packet':14} {'Python instr':>12} {'C instr':>8} {'overhead':>9} "
          f"{'Python ns':>10}")
    with tempfile.TemporaryDirectory() as tmp:
        for codec in ("ulaw", "gsm"):
            for op in ("encode", "decode"):
                once, _, _ = counted(codec, op, n, f"{tmp}/a.out")
                twice, calls, inclusive = counted(codec, op, 2 * n, f"{tmp}/b.out")
                per_packet = (twice - once) / n
                c_call = inclusive / calls
                call = method(codec, op)
                seconds = min(timeit.repeat(call, number=2000, repeat=5)) / 2000
                print(f"{codec + ' ' + op:14} {per_packet:12.0f} {c_call:8.0f} "
                      f"{per_packet - c_call:9.0f} {seconds * 1e9:10.0f}")


if __name__ == "__main__":
    main()
