#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the x86_64 Windows build under wine64 against Linux peers: the unit tests and the Windows
# transport tests (ctest, TCP to a Linux echo peer, a COM port mapped to its pty), then vexmo.exe
# downloads from the Linux-built simulator over a COM port and over TCP, compared by bytes with
# the simulator's own log files and, printed, with the expected output of the Linux e2e tests;
# last the installers, in a wine prefix of their own (installer_test.sh).
# Usage: run_wine_tests.sh <x86_64 cross build dir> <Linux build dir with src/sim/vexmo-sim>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
sim=$linux/src/sim/vexmo-sim
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "wine64 not found: install wine64"; exit 1; }
[ -x "$sim" ] || { echo "no simulator at $sim: build the Linux tree first"; exit 1; }

export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$win/wine-tests
rm -rf "$work"
mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

# One wine server for the whole stage; the first start of a prefix (wineboot) is the slow part.
mkdir -p "$WINEPREFIX"
"$wineserver" -p >"$work/wineserver.log" 2>&1
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
winpath() { echo "Z:${1//\//\\}"; }

# Starts a Linux peer in the background and echoes the first lines it prints (port, pty).
start_peer() { # output file, lines to wait for, command...
  local out=$1 lines=$2; shift 2
  "$@" >"$out" 2>"$out.err" &
  pids+=($!)
  for _ in $(seq 100); do
    [ "$(wc -l <"$out")" -ge "$lines" ] && return 0
    sleep 0.1
  done
  echo "peer did not start: $*"; cat "$out.err"; return 1
}

fail=0
echo "--- unit and transport tests under wine64"
start_peer "$work/echo.txt" 2 python3 "$here/echo_peer.py"
ln -sfn "$(awk '/^pty/{print $2}' "$work/echo.txt")" "$WINEPREFIX/dosdevices/com5"
win_ctest() {
  VEXMO_WIN_TEST_TCP=$(awk '/^tcp/{print $2}' "$work/echo.txt") VEXMO_WIN_TEST_COM=COM5 \
    ctest --test-dir "$win" --output-on-failure -j 2 --timeout 300 "$@"
}
# Under load a wine start now and then ends with no output at all, and the listing of a test
# program's cases with it (then no case of that program runs): after a failure the whole set
# runs once more, and only a second failure counts. The first run's output stays above.
if ! win_ctest; then
  echo "--- the unit and transport tests once more, after the failure above"
  win_ctest || fail=1
fi

if [ -x "$win/bin/vexmo.exe" ]; then
  echo "--- vexmo.exe downloads from the simulator"
  log=(--seed 21 --entries 8) # the log behind tests/e2e/expected/full.txt
  "$sim" "${log[@]}" --save-log "$work/sim-log" >/dev/null
  want_print=$(python3 - "$root/tests/e2e/expected/full.txt" <<'PY'
import sys
text = open(sys.argv[1]).read()
start = text.index("\n\n\n", text.index("Entries:")) + 3
sys.stdout.write(text[start:text.rindex("\n\n\nDevice disconnected.") + 1])
PY
)
  start_peer "$work/sim-pty.txt" 1 "$sim" --pty "${log[@]}"
  ln -sfn "$(head -1 "$work/sim-pty.txt")" "$WINEPREFIX/dosdevices/com6"
  start_peer "$work/sim-tcp.txt" 1 "$sim" --tcp 0 "${log[@]}"
  for conn in "COM6:115200,8,1,0,0" "TCP:127.0.0.1:$(head -1 "$work/sim-tcp.txt"),3000"; do
    out=$work/download-${conn%%:*}
    if ! "$wine" "$win/bin/vexmo.exe" -q -c "$conn" download --wait 0 -o "$(winpath "$out")" \
        >"$out.log" 2>&1; then
      echo "FAIL: vexmo.exe download over $conn"; cat "$out.log"; fail=1; continue
    fi
    n=0
    for f in "$work"/sim-log/meas/meas*.dat; do
      n=$((n + 1))
      cmp "$f" "$out/meas/$(basename "$f")" || { echo "FAIL: $conn: $(basename "$f") differs"; fail=1; }
    done
    [ "$n" -gt 0 ] || { echo "FAIL: the simulator saved no records"; fail=1; }
    got_print=$("$wine" "$win/bin/vexmo.exe" print "$(winpath "$out")" | tr -d '\r')
    if [ "$got_print" != "$want_print" ]; then
      echo "FAIL: vexmo.exe print after the download over $conn differs from full.txt:"
      diff <(printf '%s\n' "$want_print") <(printf '%s\n' "$got_print") | head -20
      fail=1
    else
      echo "ok: download over $conn: $n record files equal the simulator's, print equals full.txt"
    fi
  done
else
  echo "SKIP: vexmo.exe downloads: vexmo.exe was not built for Windows"
fi

# vexmoint-test looks for USB instruments only, and wine shows it none.
echo "--- vexmoint-test.exe without an instrument"
got=$("$wine" "$win/bin/vexmoint-test.exe" | tr -d '\r')
if [ "$got" = "$(cat "$root/tests/e2e/expected/no_device.txt")" ]; then
  echo "ok: vexmoint-test.exe prints no_device.txt"
else
  echo "FAIL: vexmoint-test.exe printed:"; echo "$got" | head; fail=1
fi
echo "SKIP: vexmoint-test.exe downloads: it finds instruments by USB only, and no USB device reaches a wine prefix"

echo "--- the installers (scripts/build-windows.sh made them in dist/)"
"$here/installer_test.sh" "$root/dist" "$linux" || fail=1

[ $fail = 0 ] && echo "wine tests passed"
exit $fail
