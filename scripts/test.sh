#!/usr/bin/env bash
# Builds everything and runs every test: the unit, packet, robustness,
# tool and Python package tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the many-threads test under ThreadSanitizer,
# every fuzz target over its seed corpus and for a bounded time, and a release build that is installed and
# linked by the example host (shared and static, CMake and pkg-config, two
# install prefixes), the Debian packages built and checked with lintian,
# an aarch64 cross build whose tests run under qemu, and the API reference,
# which fails on anything public left undocumented.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The interpreter the Debian Python packages (NumPy, pytest) are installed for.
python=()
[[ -x /usr/bin/python3 ]] && python=(-DPython3_EXECUTABLE=/usr/bin/python3)

# The configure summary shows what the build holds and what it left out.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONA_SANITIZE=ON \
  -DSONA_WERROR=ON -DSONA_BENCH=OFF "${python[@]}" | sed -n '/^-- Sona .* configuration:$/,$p'
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"
cmake --build build/test --target docs
scripts/tsan.sh
scripts/fuzz.sh 15

scripts/check-install.sh
scripts/check-debian.sh
scripts/cross-aarch64.sh --if-present
echo "all tests passed"
