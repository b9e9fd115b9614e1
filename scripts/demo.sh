#!/usr/bin/env bash
# Builds the library and runs the demo on built-in material.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target sona_demo
build/release/tools/sona_demo "$@"
