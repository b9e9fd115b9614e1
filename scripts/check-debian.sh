#!/usr/bin/env bash
# Builds the Debian packages (libsona0, libsona-dev, sona-tools) with
# dpkg-buildpackage from a copy of the source tree in build/deb, checks them
# with lintian (errors fail), unpacks them, checks that debian/changelog has
# the library's version and builds the example host against the unpacked
# files with pkg-config. The copy of the tree is removed afterwards; the
# packages stay in build/deb.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/deb
version=$(dpkg-parsechangelog -S Version)
src=$out/sona-$version

rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp -a --parents -t "$src"
else
  tar -c --exclude=./build --exclude=./demo-out . | tar -x -C "$src"
fi
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -us -uc) \
  >"$out/build.log" 2>&1 || { tail -n 60 "$out/build.log"; exit 1; }
rm -rf "$src"

changes=$(ls "$out"/sona_"$version"_*.changes)
lintian --fail-on error "$changes"

root=$out/root
for deb in "$out"/*.deb; do dpkg-deb -x "$deb" "$root"; done
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ -e $libdir/libsona.so.$version ]] ||
  { echo "debian/changelog says $version, the library is $(ls "$libdir"/libsona.so.*.*)"; exit 1; }
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
cc -std=c11 -Wall -Wextra -Werror examples/host.c -o "$out/host" \
  $(pkg-config --cflags --libs sona) -lm -Wl,-rpath,"$libdir"
"$out/host"
"$root/usr/bin/sona" codecs --names >/dev/null
