#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows DLLs and programs for i686 and x86_64 with mingw-w64 (posix threads)
# into build-win-<arch>/ and packs dist/vexmoint-<version>-win-<arch>.zip for each: the DLLs,
# their import libraries, the public header and the programs, stripped (build-win-<arch>/bin
# keeps them with their symbols), the zone files (share/zoneinfo) and the Windows read-me; then
# the installer dist/vexmoint-<version>-win-<arch>-setup.exe of the same files (makensis, scripts/installer.nsi).
# Extra arguments go to cmake (-DBUILD_TESTING=ON adds the tests that scripts/test.sh runs under
# wine: wine32 for i686, wine64 for x86_64); ARCHES="x86_64" builds one architecture.
set -euo pipefail
command -v makensis >/dev/null || { echo "makensis not found: run scripts/install-deps.sh (nsis)"; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
arches=${ARCHES:-"i686 x86_64"}
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^#define VEXMO_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
  "$root/src/lib/vexmoint.h" | paste -sd.)
mkdir -p "$root/dist"
for arch in $arches; do
  build=$root/build-win-$arch
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  stage=$build/stage/vexmoint-$version-win-$arch
  rm -rf "$build/stage"
  mkdir -p "$stage/bin" "$stage/lib" "$stage/include"
  cp "$build"/bin/libtarvel.dll "$build"/bin/libvexmoint.dll "$build"/bin/libvexmolog.dll \
    "$build"/bin/vexmoint-test.exe "$stage/bin/"
  [ -f "$build/bin/vexmo.exe" ] && cp "$build/bin/vexmo.exe" "$stage/bin/"
  cp "$build"/src/tarvel/libtarvel.dll.a "$build"/src/lib/libvexmoint.dll.a \
    "$build"/src/vexmolog/libvexmolog.dll.a "$stage/lib/"
  cp "$root/src/lib/vexmoint.h" "$root/src/tarvel/tarvel.h" "$root/src/vexmolog/vexmolog.h" "$stage/include/"
  # The zone files the programs read times with (share/zoneinfo beside bin/, src/geo copies them).
  mkdir -p "$stage/share"
  cp -r "$build/share/zoneinfo" "$stage/share/"
  for doc in README.md LICENSE CHANGELOG.md doc/README-windows.txt; do
    [ -f "$root/$doc" ] && cp "$root/$doc" "$stage/"
  done
  "$arch-w64-mingw32-strip" --strip-unneeded "$stage"/bin/*.exe "$stage"/bin/*.dll
  zip=$root/dist/vexmoint-$version-win-$arch.zip
  rm -f "$zip"
  (cd "$build/stage" && zip -qr "$zip" "vexmoint-$version-win-$arch")
  echo "built $zip"

  # The uninstaller deletes exactly the files installed, deepest folders last.
  (cd "$stage" && find . -type f | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
   find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') \
    >"$stage.uninstall.nsh"
  # Every installed file, the programs first, for the check that none is in use; the zone files
  # are read and closed at once, so none is ever held.
  (cd "$stage" && { find . -type f -name '*.exe'
                    find . -path ./share -prune -o -type f ! -name '*.exe' -print; } |
   sed 's|^\./||; s|/|\\|g; s|.*|  !insertmacro IN_USE_CHECK "&"|') >"$stage.files.nsh"
  setup=$root/dist/vexmoint-$version-win-$arch-setup.exe
  rm -f "$setup"
  makensis -V2 -DVERSION="$version" -DARCH="$arch" -DSTAGE="$stage" -DOUTFILE="$setup" \
    -DICON="$root/src/win32/vexmo.ico" \
    "$root/scripts/installer.nsi"
  echo "built $setup"
done
