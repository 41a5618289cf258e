#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the vexmoint wheel into OUT_DIR from the libraries of the CMake build BUILD_DIR.
# The build is installed into a temporary prefix first: the installed libraries carry a
# RUNPATH of $ORIGIN rather than the build tree's paths.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: build_wheel.sh BUILD_DIR OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/stage" --strip >/dev/null
# The sources are copied so that the wheel's build leaves nothing in the source tree.
cp -r "$here" "$work/src"
rm -rf "$work/src/vexmoint/_lib" "$work/src/vexmoint/_version.py" "$work/src/build" "$work/src"/*.egg-info
mkdir "$work/src/vexmoint/_lib"
# The package's version is the libraries' own, from the header installed with them.
header=$(find "$work/stage" -name vexmoint.h -print -quit)
version=$(sed -n 's/^#define VEXMO_VERSION_STRING "\([0-9.]*\)"$/\1/p' "${header:-/dev/null}")
if [ -z "$version" ]; then
  echo "build_wheel.sh: no VEXMO_VERSION_STRING in the install of $build" >&2
  exit 1
fi
printf '# Written by build_wheel.sh from vexmoint.h.\n__version__ = "%s"\n' "$version" \
  >"$work/src/vexmoint/_version.py"
for name in libtarvel.so.1 libvexmoint.so.1 libvexmolog.so.2; do
  lib=$(find "$work/stage" -name "$name" -print -quit)
  if [ -z "$lib" ]; then
    echo "build_wheel.sh: $name is not in the install of $build" >&2
    exit 1
  fi
  # The soname's file itself, not the link: a wheel keeps no symbolic links.
  cp -L "$lib" "$work/src/vexmoint/_lib/$name"
done
# What the libraries need beyond the C and C++ runtimes goes with them too, found beside them
# through their RUNPATH of $ORIGIN: the time-zone library is not on every system.
for name in libdate-tz.so.3; do
  lib=$(ldd "$work/src/vexmoint/_lib/libvexmolog.so.2" | awk -v n="$name" '$1 == n {print $3}')
  if [ -n "$lib" ]; then
    cp -L "$lib" "$work/src/vexmoint/_lib/$name"
    strip --strip-unneeded "$work/src/vexmoint/_lib/$name"
  fi
done
(cd "$work/src" && /usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" . >"$work/build.log" 2>&1) || {
  cat "$work/build.log" >&2
  exit 1
}
ls "$out"/vexmoint-*.whl
