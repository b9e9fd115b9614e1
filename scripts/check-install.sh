#!/usr/bin/env bash
# Release build with benchmarks, installed into two prefixes (build/stage and
# build/stage-moved). The example host is configured against the first with
# CMake (a C-only project, shared and static), and built with pkg-config
# against each, dynamically and fully static (`pkg-config --static`).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stages=("$PWD/build/stage" "$PWD/build/stage-moved")
out=build/example

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSONA_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX="${stages[0]}" >/dev/null
cmake --build build/release -j"$jobs"
for stage in "${stages[@]}"; do
  rm -rf "$stage"
  cmake --install build/release --prefix "$stage" >/dev/null
done

cmake -S examples -B "$out" -DCMAKE_PREFIX_PATH="${stages[0]}" >/dev/null
cmake --build "$out" -j"$jobs"
"$out"/host_cmake
"$out"/host_cmake_static
"$out"/playout_host

cflags=(-std=c11 -Wall -Wextra -Werror)
for i in "${!stages[@]}"; do
  stage=${stages[$i]}
  pc() { PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config "$@" sona; }
  for dir in include lib; do
    [[ $(realpath "$(pc --variable="${dir}dir")") == "$stage/$dir" ]] ||
      { echo "sona.pc in $stage points elsewhere: $(pc --variable="${dir}dir")"; exit 1; }
  done
  # The host calls sin() itself, hence -lm.
  cc "${cflags[@]}" examples/host.c -o "$out/host_pkgconfig$i" $(pc --cflags --libs) -lm \
    -Wl,-rpath,"$stage/lib"
  "$out/host_pkgconfig$i"
  # A fully static program needs a static archive of every library Sona
  # links; Debian ships none of libcodec2, so with Codec 2 in the build the
  # fully static link is left out.
  missing=""
  for lib in $(pc --static --libs-only-l | sed 's/-l//g'); do
    [[ -e "$stage/lib/lib$lib.a" || $(cc -print-file-name="lib$lib.a") == /* ]] ||
      missing+=" lib$lib.a"
  done
  if [[ -n "$missing" ]]; then
    echo "fully static host left out: no$missing on this system"
    continue
  fi
  # libcrypto.a warns that its network calls need glibc's shared libraries at
  # run time; the log is shown only when the link fails.
  cc "${cflags[@]}" -static examples/host.c -o "$out/host_pkgconfig_static$i" \
    $(pc --static --cflags --libs) >"$out/static-link$i.log" 2>&1 ||
    { cat "$out/static-link$i.log"; exit 1; }
  "$out/host_pkgconfig_static$i"
done

# The README's hosts, compiled with the commands it shows.
python3 tests/readme/extract_hosts.py README.md "$out" host.c host.cpp
stage=${stages[0]}
pc() { PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config "$@" sona; }
cc -std=c11 -Wall -Wextra -Werror "$out/host.c" -o "$out/readme_host_c" $(pc --cflags --libs) -lm \
  -Wl,-rpath,"$stage/lib"
c++ -std=c++20 -Wall -Wextra -Werror "$out/host.cpp" -o "$out/readme_host_cpp" \
  $(pc --cflags --libs) -Wl,-rpath,"$stage/lib"
"$out/readme_host_c"
"$out/readme_host_cpp"
