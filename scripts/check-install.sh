#!/usr/bin/env bash
# Release build with benchmarks, installed into build/stage; the example host
# is then configured against the installed package (find_package and
# pkg-config) and run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stage=$PWD/build/stage

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSONA_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX="$stage" >/dev/null
cmake --build build/release -j"$jobs"
cmake --install build/release >/dev/null

cmake -S examples -B build/example -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build build/example -j"$jobs"
build/example/host_cmake
build/example/host_cmake_static
PKG_CONFIG_PATH="$stage/lib/pkgconfig" cc -std=c11 -Wall -Wextra -Werror \
  examples/host.c -o build/example/host_pkgconfig \
  $(PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --cflags --libs sona) \
  -lm -Wl,-rpath,"$stage/lib"
build/example/host_pkgconfig
