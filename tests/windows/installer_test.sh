#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks one architecture's Windows installer that scripts/build-windows.sh made (it builds
# nothing): it is a 32-bit (i686) or 64-bit (x86_64) program, installed silently under that
# architecture's wine (wine32 in a 32-bit prefix, wine64 in a 64-bit one) into a prefix of its
# own; its vexmo.exe runs (--version, a download from the Linux simulator over TCP, the
# Start-menu download with no instrument), its programs carry the version and icon, an upgrade
# is refused while vexmo watch runs and then replaces every file in the folder of the install
# before (no /D=), and after a silent uninstall nothing of it is left and the user's PATH is as
# it was. It runs as a Windows user whose name is not ASCII (wine_user.sh).
# Usage: installer_test.sh <i686|x86_64> <dist dir> <Linux build dir with src/sim/vexmo-sim>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
arch=$1
dist=$(cd "$2" && pwd)
sim=$(cd "$3" && pwd)/src/sim/vexmo-sim
# shellcheck source=SCRIPTDIR/wine_arch.sh
. "$here/wine_arch.sh"
# shellcheck source=wine_user.sh
. "$here/wine_user.sh"
wine_for_arch "$arch"
[ -x "$sim" ] || { echo "no simulator at $sim: build the Linux tree first"; exit 1; }
version=$(sed -n 's/^#define VEXMO_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
  "$root/src/lib/vexmoint.h" | paste -sd.)

fail=0 group=0
bad() { echo "FAIL: $*"; fail=1; group=1; }
# "ok: <text>" when no check since the last call failed.
ok() { [ $group = 0 ] && echo "ok: $*"; group=0; }

echo "--- the $arch installer"
setup=$dist/vexmoint-$version-win-$arch-setup.exe
[ -f "$setup" ] ||
  { bad "no $arch installer: $setup (ARCHES=$arch scripts/build-windows.sh)"; exit 1; }
case $arch:$(file -b "$setup") in
  i686:PE32\ executable*Intel*) ok "the i686 installer is a 32-bit Windows program" ;;
  x86_64:PE32+\ executable*x86-64*) ok "the x86_64 installer is a 64-bit Windows program" ;;
  *) bad "the $arch installer is $(file -b "$setup")"; exit 1 ;;
esac

tmp=$(mktemp -d)
# Wine links the prefix's Documents to $HOME: a home of the test's own keeps the real one clean.
export WINEPREFIX=$tmp/prefix HOME=$tmp/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix
mkdir -p "$HOME"
sim_pid= watch_pid=
# Either may have ended already: a failed kill must not fail the test.
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
wine_user_prefix "$tmp/wineboot.log" || exit 1 # the user's name is not ASCII
wine_run() { "$wine" "$@" 2>>"$tmp/wine.err" | tr -d '\r'; }
reg_value() { # key, value name: the value's data, or nothing when it is not there
  wine_run reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vexmoint'
user_path='C:\other;D:\tools' # what the user had: the uninstaller must leave exactly this
wine_run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null
inst='C:\vexmo-inst' # /D= takes no quotes, so no spaces
dir=$WINEPREFIX/drive_c/vexmo-inst
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/vexmoint"

echo "--- silent install into $inst"
"$wine" "$setup" /S "/D=$inst" >"$tmp/setup.log" 2>&1 || bad "setup.exe /S exited with $?"
"$wineserver" -w
[ -x "$dir/bin/vexmo.exe" ] || { bad "no $inst\\bin\\vexmo.exe after the install"; exit 1; }
for f in README-windows.txt bin/libvexmolog.dll bin/libvexmoint.dll bin/libtarvel.dll uninstall.exe; do
  [ -f "$dir/$f" ] || bad "not installed: $f"
done
for f in bin/vexmo.exe bin/libvexmolog.dll; do
  case $(file -b "$dir/$f") in *"stripped to external PDB"*) ;; *) bad "$f is not stripped" ;; esac
done
# A link holds its target and arguments as UTF-16 text.
link_has() { strings -el "$menu/$1.lnk" 2>/dev/null | grep -qiF -- "$2" || bad "$1.lnk does not hold $2"; }
link_has "Download instrument log" "$inst\\bin\\vexmo.exe"
link_has "vexmo command prompt" "cmd.exe"
link_has "vexmo command prompt" "PATH=$inst\\bin;%PATH%"
link_has "Read me" "README-windows.txt"
[ "$(reg_value "$key" DisplayVersion)" = "$version" ] || bad "Uninstall key: DisplayVersion is not $version"
[ -n "$(reg_value "$key" DisplayName)" ] || bad "Uninstall key: no DisplayName"
[ -n "$(reg_value "$key" Publisher)" ] || bad "Uninstall key: no Publisher"
[ "$(reg_value "$key" UninstallString)" = "\"$inst\\uninstall.exe\"" ] ||
  bad "Uninstall key: UninstallString is $(reg_value "$key" UninstallString)"
[ "$(reg_value "$key" QuietUninstallString)" = "\"$inst\\uninstall.exe\" /S" ] ||
  bad "Uninstall key: QuietUninstallString is $(reg_value "$key" QuietUninstallString)"
got_path=$(reg_value 'HKCU\Environment' Path)
[ "$got_path" = "$user_path;$inst\\bin" ] || bad "PATH after the install is $got_path"
ok "files, stripped programs, Start-menu links, Uninstall key, PATH entry"

echo "--- the installed vexmo.exe"
got=$(wine_run "$inst\\bin\\vexmo.exe" --version || true)
[ "$got" = "vexmo $version" ] || bad "vexmo.exe --version said: $got"
ok "vexmo.exe --version says $got"

log=(--seed 21 --entries 8)
"$sim" "${log[@]}" --save-log "$tmp/sim-log" >/dev/null
"$sim" --tcp 0 "${log[@]}" >"$tmp/sim-tcp.txt" 2>"$tmp/sim-tcp.err" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$tmp/sim-tcp.txt" ] && break; sleep 0.1; done
port=$(head -1 "$tmp/sim-tcp.txt")
out=$tmp/download
if ! wine_run "$inst\\bin\\vexmo.exe" -q -c "127.0.0.1:$port" download --wait 0 \
    -o "Z:${out//\//\\}" >"$tmp/download.log"; then
  bad "the installed vexmo.exe did not download from the simulator:"; cat "$tmp/download.log"
else
  n=0
  for f in "$tmp"/sim-log/meas/meas*.dat; do
    n=$((n + 1))
    cmp -s "$f" "$out/meas/$(basename "$f")" || bad "$(basename "$f") differs from the simulator's"
  done
  [ "$n" -gt 0 ] || bad "the simulator saved no records"
  ok "download over TCP: $n record files equal the simulator's"
  # The zone files installed with it: the log's readings of 27 October 2017 in Berlin's summer.
  wine_run "$inst\\bin\\vexmo.exe" -q export "Z:${out//\//\\}" --tz Europe/Berlin \
    --no-clock-correction >"$tmp/export.log" 2>&1 || true
  if grep -q ',2017-10-27T07:03:35Z,' "$out/readings.csv"; then
    ok "export --tz Europe/Berlin reads the installed zone files"
  else
    bad "export --tz Europe/Berlin did not give summer time's UTC:"; cat "$tmp/export.log"
  fi
fi

# The Start-menu entry's program with no arguments in a console of its own (start), as a click
# starts it (wine's start does not wait for a link, so the link's target is started); wine
# shows no USB instrument, so this is the run that finds none. Its Enter prompt reads the end
# of stdin.
docs=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Documents ! -path "*/Public/*" | head -1)
wine_run start /wait "$inst\\bin\\vexmo.exe" </dev/null >/dev/null && rc=0 || rc=$?
if [ "$rc" = 3 ] && [ -d "$docs/vexmo" ]; then
  echo "ok: \"Download instrument log\" looked for an instrument for Documents\\vexmo and found none (exit 3)"
else
  bad "\"Download instrument log\" ended with $rc; Documents\\vexmo $([ -d "$docs/vexmo" ] && echo made || echo not made)"
fi

echo "--- version resources and icons"
for p in vexmo vexmoint-test; do
  got=$(python3 "$here/pe_resources.py" "$dir/bin/$p.exe" 2>&1) || true
  [ "$(sort <<<"$got")" = "$(printf 'ProductVersion %s\nicon\nversion %s.0' "$version" "$version")" ] ||
    bad "$p.exe resources: $got"
done
got=$(python3 "$here/pe_resources.py" "$setup" 2>&1) || true
grep -qx "ProductVersion $version" <<<"$got" || bad "the installer's resources: $got"
ok "vexmo.exe and vexmoint-test.exe carry version $version and an icon, the installer its version"

echo "--- an upgrade while vexmo watch runs, then after it stops"
# The install before: every file one byte longer (the programs and DLLs still run) and an older
# version in its entry, so the upgrade can be seen to replace each file and the entry.
fresh=$tmp/fresh before=$tmp/before
cp -a "$dir" "$fresh"
find "$dir" -type f -exec sh -c 'printf x >>"$1"' _ {} \;
cp -a "$dir" "$before"
wine_run reg add "$key" /v DisplayVersion /d 1.0.0 /f >/dev/null
"$wine" "$inst\\bin\\vexmo.exe" watch -o 'C:\watch' >"$tmp/watch.log" 2>&1 &
watch_pid=$!
for _ in $(seq 100); do grep -q 'waiting for instruments' "$tmp/watch.log" && break; sleep 0.1; done
grep -q 'waiting for instruments' "$tmp/watch.log" || bad "vexmo.exe watch did not start: $(cat "$tmp/watch.log")"
# _?= runs the uninstaller in place, not from a copy, so its exit code is seen.
"$wine" "$inst\\uninstall.exe" /S "_?=$inst" >"$tmp/uninstall.log" 2>&1 && rc=0 || rc=$?
[ "$rc" = 3 ] || bad "the uninstall with vexmo.exe running exited with $rc, not 3"
diff -r "$before" "$dir" >/dev/null || bad "the refused uninstall changed $dir: $(diff -rq "$before" "$dir" | head -3)"
wine_run reg query "$key" >/dev/null 2>&1 || bad "the refused uninstall removed the Uninstall key"
# No /D=: the upgrade goes into the folder of the install before.
"$wine" "$setup" /S >"$tmp/upgrade.log" 2>&1 && rc=0 || rc=$?
[ "$rc" = 3 ] || bad "the upgrade over a running vexmo.exe exited with $rc, not 3"
diff -r "$before" "$dir" >/dev/null || bad "the refused upgrade changed $dir: $(diff -rq "$before" "$dir" | head -3)"
[ "$(reg_value "$key" DisplayVersion)" = 1.0.0 ] || bad "the refused upgrade changed the Uninstall entry"
kill "$watch_pid" 2>/dev/null
wait "$watch_pid" 2>/dev/null || true
"$wineserver" -w
"$wine" "$setup" /S >"$tmp/upgrade.log" 2>&1 || bad "the upgrade once vexmo.exe stopped exited with $?"
"$wineserver" -w
diff -r "$fresh" "$dir" >/dev/null || bad "the upgrade left files as they were: $(diff -rq "$fresh" "$dir" | head -3)"
[ "$(reg_value "$key" DisplayVersion)" = "$version" ] || bad "after the upgrade DisplayVersion is not $version"
[ "$(reg_value "$key" InstallLocation)" = "$inst" ] || bad "after the upgrade InstallLocation is $(reg_value "$key" InstallLocation)"
[ ! -e "$WINEPREFIX/drive_c/Program Files/vexmoint" ] || bad "the upgrade went into Program Files, not $inst"
entries=$(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -ic vexmo || true)
[ "$entries" = 1 ] || bad "$entries Uninstall entries for vexmoint after the upgrade"
got_path=$(reg_value 'HKCU\Environment' Path)
[ "$got_path" = "$user_path;$inst\\bin" ] || bad "PATH after the upgrade is $got_path"
ok "upgrade and uninstall refused while vexmo watch ran (exit 3, nothing changed); then the upgrade replaced every file in $inst, one entry"

echo "--- silent uninstall"
# The uninstaller runs a copy of itself from the temporary folder: wait for every process.
"$wine" "$inst\\uninstall.exe" /S >"$tmp/uninstall.log" 2>&1 || bad "uninstall.exe /S exited with $?"
"$wineserver" -w
[ ! -e "$dir" ] || bad "the install folder is left: $(cd "$dir" && find . | head)"
[ ! -e "$menu" ] || bad "the Start-menu folder is left: $(ls "$menu")"
wine_run reg query "$key" >/dev/null 2>&1 && bad "the Uninstall key is left"
got_path=$(reg_value 'HKCU\Environment' Path)
[ "$got_path" = "$user_path" ] || bad "PATH after the uninstall is $got_path, not $user_path"
ok "nothing left: folder, Start-menu entries, Uninstall key and PATH entry gone"

[ $fail = 0 ] && echo "installer tests passed"
exit $fail
