#!/usr/bin/env bash
# Cross-builds the library and the tests for aarch64 (cmake/aarch64-linux-gnu.cmake)
# and runs the whole test suite under qemu-aarch64. The tool is left out: its
# libraries are not installed for arm64.
#
# Needs g++-aarch64-linux-gnu, qemu-user, libssl-dev:arm64, libgtest-dev:arm64 and
# libspeexdsp-dev:arm64
# (after dpkg --add-architecture arm64; scripts/setup.sh does both). With
# --if-present, a machine without them skips the run instead of failing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=build/aarch64

missing=()
for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
for pkg in libssl-dev:arm64 libgtest-dev:arm64 libspeexdsp-dev:arm64; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "aarch64 cross build: missing ${missing[*]}"
  [[ ${1:-} == --if-present ]] && { echo "aarch64 cross build skipped"; exit 0; }
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONA_WERROR=ON -DSONA_BENCH=OFF >/dev/null
# Static links draw warnings from libcrypto.a about glibc's network calls;
# the log is shown only when the build fails.
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -n 80 "$build/build.log"; exit 1; }
ctest --test-dir "$build" --output-on-failure -j"$jobs"
