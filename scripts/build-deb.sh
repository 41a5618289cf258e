#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Debian package of vexmoint (dist/vexmoint_VERSION_ARCH.deb): the libraries with their headers,
# pkg-config and CMake files, vexmo, vexmoint-test and vexmo-sim with their man pages, the bash
# and zsh completions and the udev rule in /usr/lib/udev/rules.d. Built with dpkg-deb from a
# "cmake --install" staging tree (no debhelper); the dependencies are dpkg-shlibdeps' reading of
# the programs and libraries. The Python package is not in it (python/build_wheel.sh makes a wheel).
#
# usage: build-deb.sh [OUTDIR]    (default: dist/)
#   BUILD_DIR   the build folder (default: build-deb), configured for /usr with tests off
#   JOBS        parallel build jobs (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-deb}
out=${1:-$root/dist}
jobs=${JOBS:-$(nproc)}
for tool in dpkg-deb dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "build-deb: $tool not found (apt-get install dpkg-dev fakeroot)" >&2; exit 1; }
done
version=$(sed -n 's/^#define VEXMO_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
  "$root/src/lib/vexmoint.h" | paste -sd.)
arch=$(dpkg --print-architecture)

# The system's library path holds the libraries, so the programs need no RPATH.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
  -DVEXMO_ZSH_COMPLETION_DIR=share/zsh/vendor-completions >/dev/null
cmake --build "$build" -j "$jobs"
stage=$build/deb-stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null

# Debian's way: man pages compressed, the changelog as changelog.gz, the licence as copyright.
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
doc=$stage/usr/share/doc/vexmoint
mkdir -p "$doc"
[ -f "$doc/CHANGELOG.md" ] && gzip -9nc "$doc/CHANGELOG.md" >"$doc/changelog.gz" && rm "$doc/CHANGELOG.md"
[ -f "$doc/LICENSE" ] && mv "$doc/LICENSE" "$doc/copyright"
[ -f "$doc/copyright" ] || cp "$root/LICENSE" "$doc/copyright"

# Dependencies of every ELF file, our own libraries found in the staging tree.
mapfile -t elves < <(find "$stage" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c \
  'head -c 4 "$1" | grep -q "ELF" && echo "$1"' sh {} \; | sort)
libdirs=$(find "$stage" -name 'lib*.so*' -printf '%h\n' | sort -u | sed 's/^/-l/' | paste -sd' ')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
printf 'Source: vexmoint\n\nPackage: vexmoint\nArchitecture: any\n' >"$work/debian/control"
# Our libraries by soname (libvexmoint.so.1: "libvexmoint 1"): this package provides them.
shlibs=$(find "$stage" -name 'lib*.so.[0-9]*' -printf '%f\n' | sed -nE 's/^(lib[a-z]+)\.so\.([0-9]+)$/\1 \2/p' |
  sort -u)
[ -n "$shlibs" ] || { echo "build-deb: no shared library in the staging tree" >&2; exit 1; }
sed 's/$/ vexmoint/' <<<"$shlibs" >"$work/debian/shlibs.local"
# shellcheck disable=SC2086
shlibdeps=$(cd "$work" && dpkg-shlibdeps -O $libdirs "${elves[@]}" 2> >(grep -v "should already be installed" >&2)) || {
  echo "build-deb: dpkg-shlibdeps failed" >&2
  exit 1
}
# The package's own libraries are no dependency of it.
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibdeps" | tr ',' '\n' | sed 's/^ *//' |
  grep -v '^vexmoint\b' | paste -sd, | sed 's/,/, /g')
[ -n "$depends" ] || { echo "build-deb: no dependency found" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: vexmoint
Version: $version
Architecture: $arch
Maintainer: vexmoint developers <vexmoint@localhost>
Installed-Size: $size
Depends: $depends
Section: science
Priority: optional
Homepage: https://localhost/vexmoint
Description: download the measurement log of a field instrument
 vexmo gets a susceptibility and conductivity field instrument's measurement
 log onto the computer over USB, serial, TCP or Bluetooth, into files that
 other programs open (CSV, JSON, GeoJSON, KML, a workbook, a GeoPackage, an
 HTML report). Also libvexmoint and libtarvel with their headers, the
 vexmoint-test console program, the vexmo-sim instrument simulator, man
 pages, bash and zsh completions and the udev rule that lets the user at
 the seat open the instrument.
CONTROL
# The libraries are in the system's path: ldconfig runs once dpkg is done; programs built
# against them depend on this version or later.
echo "activate-noawait ldconfig" >"$stage/DEBIAN/triggers"
sed "s/\$/ vexmoint (>= $version)/" <<<"$shlibs" >"$stage/DEBIAN/shlibs"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)

mkdir -p "$out"
deb=$out/vexmoint_${version}_${arch}.deb
fakeroot dpkg-deb --build -Zxz "$stage" "$deb" >/dev/null
echo "$deb"
