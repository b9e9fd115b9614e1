#!/usr/bin/env python3
"""Wideband Opus and G.722 through Sona next to libopus and spandsp used
directly, and next to narrowband codecs resampled.

    python3 bench/wideband_report.py build/release/bench/sona_bench_wideband

Prints, on espeak-ng speech at 16000 samples/s, the log-spectral distance
of each path (whole band, and from 4 kHz up) with Sona's difference from
the library used directly, and each wideband codec's margin above 4 kHz
over the best narrowband codec; then, with valgrind installed, the
instructions per 20 ms packet of encoding and decoding through
sonaPacketEncode / sonaPacketDecode and through the libraries' own calls
(callgrind, bench/icount.py).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icount  # noqa: E402

DIRECT = {"opus-wb": "libopus", "g722": "spandsp"}
CALLS = {  # the call one packet costs, per path
    ("opus-wb", "libopus"): ("opus_encode", "opus_decode"),
    ("g722", "spandsp"): ("g722_encode", "g722_decode"),
    ("opus-wb", "sona"): ("sonaPacketEncode", "sonaPacketDecode"),
    ("g722", "sona"): ("sonaPacketEncode", "sonaPacketDecode"),
}


def quality(bench):
    out = subprocess.run([bench, "--benchmark_filter=^Quality/", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        _, codec, path = b["name"].split("/")[:3]
        figures[codec, path] = (b["lsd_db"], b["lsd_4k_db"])
    return figures


def instructions(bench, codec, path, direction, function):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", bench,
                        f"--benchmark_filter=^{direction}/{codec}/{path}/"],
                       capture_output=True, check=True)
        calls, ir = icount.parse(out, [function])[function]
    return ir / calls if calls else 0.0


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    bench = sys.argv[1]
    q = quality(bench)
    print("log-spectral distance against the input at 16000 samples/s, dB (lower is better)")
    print(f"{'codec':10} {'path':11} {'whole band':>10} {'from 4 kHz':>10}")
    for (codec, path), (lsd, high) in q.items():
        print(f"{codec:10} {path:11} {lsd:10.3f} {high:10.3f}")
    print()
    narrow = {k: v for k, v in q.items() if k[1] == "narrowband"}
    best = min(narrow, key=lambda k: narrow[k][0])
    for codec, direct in DIRECT.items():
        sona, lib = q[codec, "sona"], q[codec, direct]
        print(f"{codec}: Sona - {direct}: {sona[0] - lib[0]:+.3f} dB whole band, "
              f"{sona[1] - lib[1]:+.3f} dB from 4 kHz")
        print(f"{codec}: best narrowband ({best[0]}) - {codec}: "
              f"{narrow[best][0] - sona[0]:+.2f} dB whole band, "
              f"{narrow[best][1] - sona[1]:+.2f} dB from 4 kHz")
    if not shutil.which("valgrind"):
        print("\nvalgrind is not installed: no instruction counts")
        return 0
    print("\ninstructions per 20 ms packet (callgrind)")
    for codec, direct in DIRECT.items():
        for i, direction in enumerate(("Encode", "Decode")):
            counts = {path: instructions(bench, codec, path, direction, CALLS[codec, path][i])
                      for path in ("sona", direct)}
            ratio = counts["sona"] / counts[direct] - 1 if counts[direct] else 0.0
            print(f"{codec:8} {direction:7} {CALLS[codec, direct][i]:12} {counts[direct]:12,.0f}  "
                  f"{CALLS[codec, 'sona'][i]:17} {counts['sona']:12,.0f}  {ratio:+.2%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
