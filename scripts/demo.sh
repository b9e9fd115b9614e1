#!/usr/bin/env bash
# The demo: builds the sona tool and codes spoken passages (espeak-ng,
# English and German, a male and a female voice each; or the audio files
# given as arguments) with every codec this build of the library offers,
# clean and with 10 % of the packets lost on the way to the playout buffer.
# Prints the first passage's table (bit rate, delay, frame time, encode and
# decode speed, segmental SNR and log-spectral distance) and writes
# demo-out/: per passage a folder of the decoded files and their
# spectrograms, README.md with every table, and index.html, a page of it all
# with players, a passage selector and sortable figures; with chromium,
# demo-page.jpg is a picture of that page (made with ImageMagick).
# scripts/demo.py does the work.
#
# SONA=path/to/sona uses that tool instead of building one, and
# DEMO_OUT=dir writes to dir instead of demo-out (the tests use both).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n "${SONA:-}" ]]; then
  sona=$SONA
else
  scripts/setup.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j"$(nproc)" --target sona >/dev/null
  sona=build/release/tools/sona
fi
exec python3 scripts/demo.py "$sona" "${DEMO_OUT:-demo-out}" "$@"
