#!/usr/bin/env python3
"""Per-packet cost of the Python layer over the C call it wraps, for
160-sample mu-law and GSM packets: Encoder.encode and the batch call
Encoder.encode_signal over sonaPacketEncode, Decoder.decode and the batch
call Decoder.decode_packets over sonaPacketDecode; and how threads that
decode at once scale, per packet and in batches.

    PYTHONPATH=build/release/python python3 bench/python_overhead.py

Instructions are counted with callgrind (repeatable on a shared machine,
where times are not): the whole process is counted once coding N packets
and once coding 2N, both having made the inputs for N and for 2N, so that
the difference is what coding N more packets costs, Python loop included
but not the making of the inputs; the C call's own inclusive count per
packet is taken from the same run, and the rest is the Python layer's.
Times per packet, from timeit, are shown beside them for scale.

The thread figures are times (the best of 20 runs, taken in turn with the
runs they are compared with): four threads each decoding the same work as
one thread, against one thread doing it four times, timed once all four have
started. The wall-clock speed-up depends on free cores, so the machine's
cores and load are printed with it, and the share of their time the four
threads ran on a core: a thread that waits, for the GIL or for a core the
machine's load holds, is off it. The CPU time the four threads take together
against the one thread's tells whether running at once costs extra work (a
contended lock, allocator or shared cache line), which load hides less. The
bound beside them is what Amdahl's law allows four threads when the whole
Python layer's share of a packet (from the counts) ran under the GIL. Where
the package's build has the benchmarks, the library's own speed-up at the
same work (bench/thread_bench.cpp, four threads in C++) follows, run under
the same load.
--threads-only skips the counts (and the bound).
"""
import argparse
import json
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
RUNS = 20  # of each thread figure, the best taken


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


def loop(codec, op, n, smallest):
    """What the counted process runs: n packets coded by one method, n being
    smallest or twice that, after making the inputs of both."""
    if op in BATCH:
        calls = [method(codec, op, count) for count in (smallest, 2 * smallest)]
        calls[n != smallest]()
        return
    call = method(codec, op)
    for _ in range(n):
        call()


def thread_figures(op, packets=20000):
    """Four threads decoding GSM at once against one thread doing the same
    four times: the wall-clock speed-up, the ratio of CPU times, and the
    share of their time the four threads ran on a core (the mean, over the
    runs)."""
    work = [method("gsm", op, packets) for _ in range(4)]
    on_core = []

    def run(call):
        if op in BATCH:
            call()
        else:
            for _ in range(packets):
                call()

    def alone():
        start = time.perf_counter()
        for call in work:
            run(call)
        return time.perf_counter() - start

    def together():
        # Timed from when all four have started: a thread's start waits for
        # the GIL, up to its switch interval, which is not decoding. Each
        # thread notes the share of its time it ran on a core.
        ready = threading.Barrier(len(work) + 1)

        def worker(call):
            ready.wait()
            start, start_cpu = time.perf_counter(), time.thread_time()
            run(call)
            on_core.append((time.thread_time() - start_cpu) / (time.perf_counter() - start))

        threads = [threading.Thread(target=worker, args=(call,)) for call in work]
        for t in threads:
            t.start()
        ready.wait()
        start = time.perf_counter()
        for t in threads:
            t.join()
        return time.perf_counter() - start

    # The two in turn, so that both meet the same load, and the best of many
    # runs of each: load only ever adds time.
    runs = {alone: ([], []), together: ([], [])}
    for _ in range(RUNS):
        for f, (wall, cpu) in runs.items():
            start_cpu = time.process_time()
            wall.append(f())
            cpu.append(time.process_time() - start_cpu)
    (alone_wall, alone_cpu), (together_wall, together_cpu) = (
        (min(wall), min(cpu)) for wall, cpu in runs.values())
    return alone_wall / together_wall, together_cpu / alone_cpu, sum(on_core) / len(on_core)


def library_speedup():
    """The library's own four-thread speed-up at GSM decoding, from
    sona_bench_threads in the build the package comes from (the best of five
    runs at each thread count), or None without it."""
    program = Path(sona.__file__).resolve().parents[2] / "bench" / "sona_bench_threads"
    if not program.exists():
        return None
    best = {}
    for _ in range(5):
        out = subprocess.run([program, "--benchmark_format=json"], capture_output=True, text=True,
                             check=True).stdout
        for run in json.loads(out)["benchmarks"]:
            best[run["threads"]] = max(best.get(run["threads"], 0), run["items_per_second"])
    return best[4] / best[1]


def total_instructions(path):
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise ValueError(f"{path}: no totals")


def counted(codec, op, n, smallest, out):
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    sys.executable, __file__, "--loop", codec, op, str(n), str(smallest)],
                   check=True, capture_output=True, env={**os.environ, "PYTHONHASHSEED": "0"})
    calls, inclusive = parse(out, [C_CALL[op]])[C_CALL[op]]
    return total_instructions(out), calls, inclusive


def counts(n):
    """Prints the counts; the gsm decode_packets layer's share of a packet."""
    print(f"{'packet':20} {'Python instr':>12} {'C instr':>8} {'overhead':>9} "
          f"{'Python ns':>10}")
    share = None
    with tempfile.TemporaryDirectory() as tmp:
        for codec in ("ulaw", "gsm"):
            for op in ("encode", "encode_signal", "decode", "decode_packets"):
                once, _, _ = counted(codec, op, n, n, f"{tmp}/a.out")
                twice, calls, inclusive = counted(codec, op, 2 * n, n, f"{tmp}/b.out")
                per_packet = (twice - once) / n
                c_call = inclusive / calls
                if op in BATCH:
                    seconds = min(timeit.repeat(method(codec, op, 2000), number=1, repeat=5)) / 2000
                else:
                    seconds = min(timeit.repeat(method(codec, op), number=2000, repeat=5)) / 2000
                print(f"{codec + ' ' + op:20} {per_packet:12.0f} {c_call:8.0f} "
                      f"{per_packet - c_call:9.0f} {seconds * 1e9:10.0f}")
                if (codec, op) == ("gsm", "decode_packets"):
                    share = (per_packet - c_call) / per_packet
    return share


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--packets", type=int, default=2000, help="N, the packets counted")
    parser.add_argument("--threads-only", action="store_true", help="only the thread figures")
    parser.add_argument("--loop", nargs=4, metavar=("CODEC", "OP", "N", "SMALLEST"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.loop:
        loop(args.loop[0], args.loop[1], int(args.loop[2]), int(args.loop[3]))
        return
    share = None if args.threads_only else counts(args.packets)
    print()
    load = " ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"threads: {len(os.sched_getaffinity(0))} cores (nproc), load average {load}")
    for op in ("decode", "decode_packets"):
        speedup, cpu, on_core = thread_figures(op)
        print(f"four threads, gsm {op:15} {speedup:5.2f} x one thread, CPU time {cpu:4.2f} x, "
              f"on a core {100 * on_core:3.0f} % of the time")
    library = library_speedup()
    if library is not None:
        print(f"four threads, the library alone    {library:5.2f} x one thread (sona_bench_threads)")
    if share is not None:
        bound = 1 / (share + (1 - share) / 4)
        print(f"gsm decode_packets: the layer is {100 * share:.1f} % of a packet, which allows "
              f"four threads {bound:.2f} x at most")


if __name__ == "__main__":
    main()
