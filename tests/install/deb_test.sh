#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user meets it: installed with apt-get, its files where Debian keeps
# them, vexmo downloading from the packaged simulator as a user who is not root, then purged,
# leaving no file behind (the file lists of /usr, /etc, /opt and dpkg's records compared before
# and after). Needs root; skipped (77) otherwise, or when the package is already installed here,
# which the test would remove.
#
# usage: deb_test.sh DEB
#        deb_test.sh --build SOURCE_DIR BUILD_DIR   (builds it first with scripts/build-deb.sh)
set -uo pipefail

usage() { echo "usage: $0 DEB | --build SOURCE_DIR BUILD_DIR" >&2; exit 2; }
[ $# -ge 1 ] || usage
[ "$(id -u)" = 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
for tool in apt-get useradd setpriv; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
if [ "$1" = --build ]; then
  [ $# -eq 3 ] || usage
  deb=$(BUILD_DIR=$3 JOBS=${JOBS:-4} "$2/scripts/build-deb.sh" "$3/dist" | tail -n 1) ||
    { echo "FAIL: scripts/build-deb.sh"; exit 1; }
  set -- "$deb"
fi
[ $# -eq 1 ] || usage
deb=$(realpath "$1")
[ -f "$deb" ] || { echo "FAIL: $1: no such package file"; exit 1; }
pkg=$(dpkg-deb -f "$deb" Package)
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$'; then
  echo "skipped: $pkg is installed on this machine and the test would remove it"
  exit 77
fi

user=vexdeb$$
work=$(mktemp -d /tmp/vexmo-deb-test.XXXXXX)
sim_pid=
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
    apt-get purge -y -qq "$pkg" >/dev/null 2>&1
  fi
  if id "$user" >/dev/null 2>&1; then
    userdel "$user" || { echo "FAIL: the throwaway user $user could not be removed"; exit 1; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What lies where a package installs, and dpkg's own records of packages.
file_list() {
  find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort
}

useradd --no-create-home --shell /usr/sbin/nologin "$user" || { echo "FAIL: useradd"; exit 1; }
chmod 755 "$work"
mkdir "$work/user" && chown "$user" "$work/user"
# setpriv execs the program itself, so that $! of one started in the background is the program.
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }

file_list >"$work/before"
apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install $deb"; exit 1; }

# Where Debian keeps each kind of file.
files=$(dpkg -L "$pkg")
for want in /usr/bin/vexmo /usr/bin/vexmo-sim /usr/bin/vexmoint-test \
  /usr/lib/udev/rules.d/60-vexmoint.rules /usr/share/man/man1/vexmo.1.gz \
  /usr/share/bash-completion/completions/vexmo /usr/share/zsh/vendor-completions/_vexmo \
  /usr/share/doc/vexmoint/copyright /usr/include/vexmoint.h; do
  grep -qx -- "$want" <<<"$files" || fail "$want is not in the package"
done
for lib in libvexmoint libtarvel libvexmolog; do
  grep -qE "^/usr/lib/.*/$lib\.so\.[0-9]+$|^/usr/lib/$lib\.so\.[0-9]+$" <<<"$files" ||
    fail "$lib is not in the package"
done
# The installed programs use the installed libraries, found without any RPATH.
# (/lib may be /usr/lib by a link: files are compared as resolved.)
packaged=$(grep -E '/libvexmolog\.so\.[0-9]+$' <<<"$files" | head -n 1)
loaded=$(ldd /usr/bin/vexmo | sed -n 's/.*libvexmolog\.so\.[0-9]* => \([^ ]*\).*/\1/p')
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$packaged")" ] ||
  fail "vexmo loads libvexmolog from '$loaded', not the package's $packaged"

# A download from the packaged simulator, all as the user.
as_user vexmo --version | grep -q '^vexmo ' || fail "vexmo --version as $user"
as_user vexmo-sim --seed 5 --entries 24 --save-log "$work/user/log" >/dev/null 2>"$work/sim.err" ||
  fail "vexmo-sim --save-log: $(cat "$work/sim.err")"
mkfifo "$work/sim.out"
setpriv --reuid="$user" --regid="$user" --init-groups -- vexmo-sim --tcp 0 --load "$work/user/log" --serial A7654321 --lifetime 120 \
  >"$work/sim.out" 2>>"$work/sim.err" &
sim_pid=$!
read -r -t 10 port <"$work/sim.out" || fail "the simulator printed no port: $(cat "$work/sim.err")"
if [ -n "${port:-}" ]; then
  if as_user vexmo -q -c "127.0.0.1:$port" download --wait 0 -o "$work/user/folder" 2>"$work/vexmo.err"; then
    records=$(find "$work/user/folder/meas" -type f | wc -l)
    [ "$records" -gt 0 ] || fail "the download saved no record"
    [ -s "$work/user/folder/readings.csv" ] || fail "the download wrote no readings.csv"
    [ "$(stat -c %U "$work/user/folder/readings.csv")" = "$user" ] || fail "readings.csv is not $user's"
    as_user vexmo print "$work/user/folder" >/dev/null || fail "vexmo print of the download"
  else
    fail "vexmo download as $user: $(cat "$work/vexmo.err")"
  fi
fi
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=

apt-get purge -y -qq "$pkg" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge $pkg"; }
dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed' && fail "$pkg is still installed"
file_list >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/left"; then
  fail "the purge left the file list changed:"
  cat "$work/left"
fi

[ "$failed" = 0 ] && echo "deb: installed, used by $user and purged, leaving nothing"
exit "$failed"
