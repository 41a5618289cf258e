#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and uses it as integrators do: a C consumer built
# through pkg-config and one built through find_package(vexmoint CONFIG) each read the serial
# number of the installed simulator over TCP, and the installed vexmoint-test starts. The
# installed public headers compile as C89, and README, LICENSE and CHANGELOG are in DOCDIR. Nothing
# runs with LD_LIBRARY_PATH, so the installed RUNPATHs alone must find the libraries.
#
# usage: install_consumers.sh BUILD_DIR CONSUMER_SRC CMAKE GENERATOR MAKE_PROGRAM CC LIBDIR BINDIR
#                             VERSION [SANITIZE [DOCDIR]]
set -euo pipefail

if [ $# -lt 9 ]; then
  echo "usage: $0 BUILD_DIR CONSUMER_SRC CMAKE GENERATOR MAKE_PROGRAM CC LIBDIR BINDIR VERSION [SANITIZE [DOCDIR]]" >&2
  exit 2
fi
build=$1 consumer_src=$2 cmake=$3 generator=$4 make_program=$5 cc=$6 libdir=$7 bindir=$8
version=$9 sanitize=${10:-} docdir=${11:-share/doc/vexmoint}
source_root=$(cd "$(dirname "$0")/../.." && pwd)

if [ -n "$sanitize" ]; then
  echo "skipped: this is a VEXMO_SANITIZE=$sanitize build; programs built as integrators build" \
       "them have no sanitizer runtime and cannot load the sanitized libraries"
  exit 77
fi
for dir in "$libdir" "$bindir" "$docdir"; do
  case $dir in
    /*) echo "skipped: CMAKE_INSTALL_LIBDIR, _BINDIR or _DOCDIR is absolute ($dir), so the build" \
             "cannot be installed into a temporary prefix"
        exit 77 ;;
  esac
done

serial=A2468024  # not the simulator's default: the consumers must print what it was told
work=$(mktemp -d "${TMPDIR:-/tmp}/vexmo-install.XXXXXX")
prefix=$work/prefix
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# run_logged LOG COMMAND...: quiet unless the command fails.
run_logged() {
  local log=$1 rc=0
  shift
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$log" >&2
    fail "exit status $rc from: $*"
  fi
}
# The project's libraries must come from the temporary prefix, not from an older install that
# ld.so.cache knows about.
check_loads_from_prefix() {
  local program=$1 listing lib path
  listing=$(env -u LD_LIBRARY_PATH ldd "$program") || fail "ldd $program failed"
  for lib in libvexmoint.so.1 libtarvel.so.1; do
    path=$(sed -n "s/^[[:space:]]*$lib => \(.*\) (0x[0-9a-f]*)\$/\1/p" <<<"$listing")
    if [ -z "$path" ] || [ "$(realpath "$path")" != "$(realpath "$prefix/$libdir/$lib")" ]; then
      echo "$listing" >&2
      fail "$program does not load $lib from $prefix/$libdir"
    fi
  done
}

run_logged "$work/install.log" "$cmake" --install "$build" --prefix "$prefix"
echo "installed into $prefix"

for doc in README.md LICENSE CHANGELOG.md; do
  cmp -s "$source_root/$doc" "$prefix/$docdir/$doc" || fail "$docdir/$doc is missing or not the source's $doc"
done
echo "ok: README.md, LICENSE and CHANGELOG.md are in $docdir"

# pkg-config: the installed .pc files must point into the prefix installed to.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
includedir=$(pkg-config --variable=includedir vexmoint) ||
  fail "pkg-config finds no vexmoint in $PKG_CONFIG_PATH"
case $(realpath "$includedir") in
  "$(realpath "$prefix")"/*) ;;
  *) fail "vexmoint.pc names include directory $includedir, outside the prefix $prefix" ;;
esac
[ -f "$includedir/vexmoint.h" ] || fail "no vexmoint.h in $includedir"
# C hosts of any age include the headers: each on its own, as C89 with no extensions.
for header in vexmoint.h tarvel.h vexmolog.h; do
  [ -f "$includedir/$header" ] || fail "no $header in $includedir"
  run_logged "$work/c89.log" "$cc" -std=c89 -pedantic-errors -fsyntax-only -x c -I"$includedir" \
    "$includedir/$header"
done
echo "ok: vexmoint.h, tarvel.h and vexmolog.h compile as C89"
shared_libs=" $(pkg-config --libs vexmoint) "
static_libs=" $(pkg-config --static --libs vexmoint) "
for flag in -lvexmoint -ltarvel -ludev; do
  [[ $static_libs == *" $flag "* ]] || fail "pkg-config --static --libs vexmoint lacks $flag:$static_libs"
done
[[ $shared_libs != *" -ltarvel "* ]] || fail "pkg-config --libs vexmoint links libtarvel directly:$shared_libs"
# shellcheck disable=SC2046 # the flags are meant to split
run_logged "$work/cc.log" "$cc" -o "$work/consumer-pc" "$consumer_src/consumer.c" \
  $(pkg-config --cflags --libs vexmoint) -Wl,--enable-new-dtags -Wl,-rpath,"$prefix/$libdir"
echo "built the pkg-config consumer"

# find_package: the package must come from the prefix, with both imported targets.
run_logged "$work/cmake-configure.log" "$cmake" -S "$consumer_src" -B "$work/consumer-cmake" \
  -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DVEXMO_WANT_VERSION="$version"
grep -qF -- "-- vexmoint package: $prefix/" "$work/cmake-configure.log" ||
  fail "find_package(vexmoint) did not take the package from $prefix: $(grep 'vexmoint package' "$work/cmake-configure.log")"
run_logged "$work/cmake-build.log" "$cmake" --build "$work/consumer-cmake"
echo "built the CMake consumer"

env -u LD_LIBRARY_PATH "$prefix/$bindir/vexmo-sim" --tcp 0 --serial "$serial" --lifetime 120 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=
for _ in $(seq 100); do
  if read -r port <"$work/sim.out" && [[ $port =~ ^[0-9]+$ ]]; then
    break
  fi
  port=
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    cat "$work/sim.err" >&2
    fail "the installed vexmo-sim exited before printing its port"
  fi
  sleep 0.1
done
[ -n "$port" ] || fail "the installed vexmo-sim printed no port within 10 s"
conn="TCP:127.0.0.1:$port,1000"
echo "vexmo-sim listens on port $port"

for consumer in "$work/consumer-pc" "$work/consumer-cmake/consumer"; do
  check_loads_from_prefix "$consumer"
  rc=0
  out=$(env -u LD_LIBRARY_PATH timeout 60 "$consumer" "$conn" 2>"$work/consumer.err") || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$work/consumer.err" "$work/sim.err" >&2
    fail "$consumer $conn: exit status $rc"
  fi
  [ "$out" = "$serial" ] || fail "$consumer printed '$out', not the simulator's serial number $serial"
  echo "ok: $consumer read $serial"
done

tool=$prefix/$bindir/vexmoint-test
check_loads_from_prefix "$tool"
rc=0
out=$(env -u LD_LIBRARY_PATH timeout 60 "$tool" 2>&1) || rc=$?
[ "$rc" -eq 0 ] || fail "the installed vexmoint-test: exit status $rc: $out"
[[ $out == *"No device found!"* || $out == *"Found devices:"* ]] ||
  fail "the installed vexmoint-test printed neither a device list nor 'No device found!': $out"
echo "ok: the installed vexmoint-test starts"
