#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one architecture's Windows build under wine (x86_64: wine64 in a 64-bit prefix; i686:
# Debian's wine32 in a 32-bit prefix) against Linux peers: the unit tests and the Windows
# transport tests (ctest, TCP to a Linux echo peer, a COM port mapped to its pty), then vexmo.exe
# downloads from the Linux-built simulator over a COM port and over TCP, compared by bytes with
# the simulator's own log files and, printed, with the expected output of the Linux e2e tests;
# last that architecture's installer, in a wine prefix of its own (installer_test.sh). Every
# prefix is one of a Windows user whose name is not ASCII (wine_user.sh); unicode_names.sh
# downloads into folders named beyond ASCII.
# Usage: run_wine_tests.sh <i686|x86_64> <cross build dir of that architecture>
#                          <Linux build dir with src/sim/vexmo-sim>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
arch=$1
win=$(cd "$2" && pwd)
linux=$(cd "$3" && pwd)
# shellcheck source=wine_user.sh
. "$here/wine_user.sh"
sim=$linux/src/sim/vexmo-sim
# shellcheck source=SCRIPTDIR/wine_arch.sh
. "$here/wine_arch.sh"
wine_for_arch "$arch"
[ -x "$sim" ] || { echo "no simulator at $sim: build the Linux tree first"; exit 1; }
version=$(sed -n 's/^#define VEXMO_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
  "$root/src/lib/vexmoint.h" | paste -sd.)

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
wine_prefix
wine_user_prefix "$work/wineboot.log" persistent || exit 1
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
echo "--- the $arch programs under $wine"
# Every later check judges by what is printed or written too; this one names the cause early.
if [ -x "$win/bin/vexmo.exe" ]; then
  wine_says "vexmo $version" "$win/bin/vexmo.exe" --version || exit 1
  echo "ok: vexmo.exe --version says vexmo $version"
fi

echo "--- unit and transport tests under $wine (ctest)"
start_peer "$work/echo.txt" 2 python3 "$here/echo_peer.py"
ln -sfn "$(awk '/^pty/{print $2}' "$work/echo.txt")" "$WINEPREFIX/dosdevices/com5"
win_ctest() {
  VEXMO_WIN_TEST_TCP=$(awk '/^tcp/{print $2}' "$work/echo.txt") VEXMO_WIN_TEST_COM=COM5 \
    ctest --test-dir "$win" --output-on-failure --no-tests=error -j 2 --timeout 300 "$@"
}
# Under load a wine start now and then ends with no output at all. ctest runs each program,
# the listing of a program's cases too, through wine_must_print.sh, so such a run fails rather
# than pass or list no case: after a failure the whole set runs once more, and only a second
# failure counts. The first run's output stays above.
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
  tcp_conn="TCP:127.0.0.1:$(head -1 "$work/sim-tcp.txt"),3000"
  for conn in "COM6:115200,8,1,0,0" "$tcp_conn"; do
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

  echo "--- a folder file held open by another program (hold_file.exe), then released"
  # hold_file.exe holds $1 (readable by others only, as a spreadsheet does) until release.
  hold() {
    rm -f "$work/hold.in"
    mkfifo "$work/hold.in"
    "$wine" "$win/bin/hold_file.exe" "$(winpath "$1")" 60 <"$work/hold.in" >"$work/hold.out" 2>&1 &
    hold_pid=$!
    pids+=("$hold_pid")
    exec {hold_fd}>"$work/hold.in"
    for _ in $(seq 300); do
      grep -q '^holding' "$work/hold.out" && return 0
      kill -0 "$hold_pid" 2>/dev/null || break
      sleep 0.1
    done
    echo "FAIL: hold_file.exe did not hold $1:"; cat "$work/hold.out"
    release
    return 1
  }
  release() { # its input ends, so it closes the file; 0 only when it held until now
    exec {hold_fd}>&-
    local rc=0
    wait "$hold_pid" || rc=$?
    [ "$rc" = 0 ] || echo "FAIL: hold_file.exe ended with $rc:" "$(cat "$work/hold.out")"
    return "$rc"
  }
  # The folder's files but the lock (it keeps the pid of its last holder), one a line.
  folder_files() { (cd "$1" && find . -type f ! -name .vexmo.lock | sed 's|^\./||' | sort); }
  # log.json true to the folder: each record it lists is there with its checksum, as
  # SHA256SUMS has it, and "complete" is as given.
  check_log() { # folder, "true" or "false"
    python3 - "$1" "$2" <<'PY'
import hashlib, json, os, sys
d, want = sys.argv[1], sys.argv[2] == "true"
log = json.load(open(os.path.join(d, "log.json")))
sums = dict(reversed(l.split()) for l in open(os.path.join(d, "SHA256SUMS")) if l.strip())
bad = [r["file"] for r in log["records"]
       if hashlib.sha256(open(os.path.join(d, r["file"]), "rb").read()).hexdigest() != r["sha256"]
       or sums.get(r["file"]) != r["sha256"]]
if bad or log["complete"] != want or len(log["records"]) != len(sums):
    sys.exit(f"log.json is not true to {d}: complete {log['complete']}, {len(log['records'])} "
             f"records for {len(sums)} checksums, differing: {bad}")
PY
  }
  # One case: a copy of the TCP download, a file of it held while the command runs, then the
  # same command once the file is released.
  held_case() { # export|download, file held, status while held
    local kind=$1 file=$2 want=$3 dir=$work/held-$1-${2%.*} full=$work/download-TCP rc=0 ok=0
    local refetch=
    rm -rf "$dir" "$dir.before"
    cp -a "$full" "$dir"
    local cmd=("$win/bin/vexmo.exe" export "$(winpath "$dir")")
    if [ "$kind" = download ]; then
      # A record to fetch, and readings and series files made without it: the download has
      # something to save and every output to rewrite.
      refetch=meas/$(ls "$dir/meas" | tail -1)
      rm "$dir/$refetch"
      "$wine" "$win/bin/vexmo.exe" -q export "$(winpath "$dir")" >"$dir.prep" 2>&1 || rc=$?
      [ "$rc" = 6 ] || { echo "FAIL: export without $refetch ended $rc:"; cat "$dir.prep"; return 1; }
      cmd=("$win/bin/vexmo.exe" -c "$tcp_conn" download --wait 0 -o "$(winpath "$dir")")
    fi
    cp -a "$dir" "$dir.before"
    hold "$dir/$file" || return 1
    rc=0
    "$wine" "${cmd[@]}" >"$dir.out" 2>&1 || rc=$?
    release || return 1
    local out
    out=$(tr -d '\r' <"$dir.out")
    [ "$rc" = "$want" ] || { echo "FAIL: $kind with $file held ended $rc, not $want"; ok=1; }
    grep -qF "$(winpath "$dir/$file") is held open by another program" <<<"$out" &&
      grep -qF "close it there and run the same command again" <<<"$out" ||
      { echo "FAIL: $kind with $file held does not name it and the way to finish"; ok=1; }
    [ -z "$(find "$dir" -name '*.part')" ] ||
      { echo "FAIL: $kind with $file held left" $(find "$dir" -name '*.part'); ok=1; }
    # The same files, and the record to fetch when the run saved it.
    local gone added
    gone=$(comm -23 <(folder_files "$dir.before") <(folder_files "$dir"))
    added=$(comm -13 <(folder_files "$dir.before") <(folder_files "$dir"))
    if [ -n "$gone" ] || { [ -n "$added" ] && [ "$added" != "$refetch" ]; }; then
      echo "FAIL: $kind with $file held removed [$gone] and added [$added]"; ok=1
    fi
    # Unchanged: the held file and every other one, but what the run says it saved: the
    # record fetched (the simulator's bytes), log.json, and outputs it says it rewrote.
    local f said
    said=$(grep ' rewritten' <<<"$out" | sed 's/ rewritten.*//; s/.*; //') || true
    for f in $(folder_files "$dir.before"); do
      [ "$f" != "$file" ] || cmp -s "$dir.before/$f" "$dir/$f" ||
        { echo "FAIL: $kind changed the held $f"; ok=1; continue; }
      [ -n "$added" ] && [ "$f" = log.json ] && continue
      cmp -s "$dir.before/$f" "$dir/$f" || grep -qw "$f" <<<"$said" ||
        { echo "FAIL: $kind with $file held changed $f and did not say so"; ok=1; }
    done
    if [ -n "$added" ]; then
      cmp "$work/sim-log/$refetch" "$dir/$refetch" || ok=1
      check_log "$dir" false || ok=1
    fi
    [ "$ok" = 0 ] || { echo "$out"; return 1; }
    rc=0
    "$wine" "${cmd[@]}" >"$dir.out" 2>&1 || rc=$?
    [ "$rc" = 0 ] || { echo "FAIL: $kind again after $file was released ended $rc"; ok=1; }
    [ -z "$(find "$dir" -name '*.part')" ] || { echo "FAIL: a .part is left"; ok=1; }
    [ "$(folder_files "$dir")" = "$(folder_files "$full")" ] ||
      { echo "FAIL: $kind again: the folder's files are not the download's"; ok=1; }
    # A row's time comes from the clock of the download that fetched its record, which may
    # be a second off the first download's: the readings and series are counted, not compared.
    for f in $(folder_files "$full"); do
      case $f in
        log.json) ;;
        readings.csv | series.csv) [ "$(wc -l <"$full/$f")" = "$(wc -l <"$dir/$f")" ] ||
          { echo "FAIL: $kind again: $f has not every row"; ok=1; } ;;
        *) cmp "$full/$f" "$dir/$f" || ok=1 ;;
      esac
    done
    check_log "$dir" true || ok=1
    [ "$ok" = 0 ] || { tr -d '\r' <"$dir.out"; return 1; }
    echo "ok: $kind with $file held: exit $want, named with the way to finish, the folder" \
      "as it was${added:+ but the record saved and log.json listing it}; after release exit 0, complete"
  }

  # command, file held, status while held. Every run rewrites readings.csv and series.csv;
  # download writes log.json first, before anything is saved.
  held_cases=(
    "export readings.csv 1"
    "export series.csv 1"
    "download series.csv 6"
    "download log.json 1"
  )
  for c in "${held_cases[@]}"; do
    # A wine start that ends with no output fails a case by itself: only a second failure
    # counts, and its output stays above.
    if ! held_case $c; then
      echo "--- held case \"$c\" once more, after the failure above"
      held_case $c || fail=1
    fi
  done

  echo "--- folder and file names beyond ASCII, as $wine_user"
  "$here/unicode_names.sh" "$wine" "$win" "$linux" "$work" || fail=1

  echo "--- the double click: VEXMO_CONN, the remembered link, no program for .html"
  # A run with no arguments counts as a double click only in a console of its own: under a pty
  # (script) wine gives it one, and the window's text is the pty's. Its Documents folder is a
  # link to the Linux home in the prefix: pointed into $work while the cases run.
  docs_link=$WINEPREFIX/drive_c/users/$wine_user/Documents
  if [ -L "$docs_link" ] && command -v script >/dev/null; then
    docs_was=$(readlink "$docs_link")
    docs=$work/documents
    mkdir -p "$docs"
    ln -sfn "$docs" "$docs_link"
    # No program opens .html files: what the report's opening meets on such a computer.
    for key in 'HKCR\.html' 'HKCR\htmlfile' 'HKCU\Software\Classes\.html'; do
      "$wine" reg delete "$key" /f >/dev/null 2>&1 || true
    done
    # The window's text: wine draws a space as "erase, one right", other escapes only show or
    # hide the cursor; lines joined.
    window_text() {
      sed -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/dclick.raw" |
        tr -d '\r' | tr '\n' ' ' | tr -s ' '
    }
    # Runs vexmo.exe as a double click with VEXMO_CONN as given (unset when "-"), a window wide
    # enough for no line to wrap; Enter once it asks for it. The window's text into
    # $work/dclick.txt; echoes the exit status.
    double_click() {
      local rc=0 run_pid in_fd
      rm -f "$work/dclick.in" "$work/dclick.raw"
      mkfifo "$work/dclick.in"
      local run="stty cols 1000 rows 50; exec $wine $win/bin/vexmo.exe"
      local conn=(env -u VEXMO_CONN)
      [ "$1" = - ] || conn=(env VEXMO_CONN="$1")
      "${conn[@]}" timeout 600 script -fqec "$run" "$work/dclick.raw" <"$work/dclick.in" \
        >/dev/null 2>&1 &
      run_pid=$!
      exec {in_fd}>"$work/dclick.in"
      for _ in $(seq 1500); do
        window_text 2>/dev/null | grep -q "Press Enter to close" && break
        kill -0 "$run_pid" 2>/dev/null || break
        sleep 0.2
      done
      # Enter again until it ends: a key pressed while wine's console is still starting its
      # read can be lost.
      for _ in $(seq 60); do
        kill -0 "$run_pid" 2>/dev/null || break
        printf '\r' >&"$in_fd" 2>/dev/null || break
        sleep 1
      done
      exec {in_fd}>&-
      wait "$run_pid" || rc=$?
      window_text >"$work/dclick.txt"
      echo "$rc"
    }
    said() { grep -qF -- "$1" "$work/dclick.txt"; }
    dclick_fail() { echo "FAIL: double click: $1:"; cat "$work/dclick.txt"; echo; fail=1; }
    remembered=$docs/vexmo/last-link.txt
    rc=$(double_click "$tcp_conn")
    dc_folder=$(find "$docs/vexmo" -mindepth 1 -maxdepth 1 -type d | head -1)
    if [ "$rc" != 0 ] || [ -z "$dc_folder" ]; then
      dclick_fail "over VEXMO_CONN=$tcp_conn it ended $rc"
    else
      n=0
      for f in "$work"/sim-log/meas/meas*.dat; do
        n=$((n + 1))
        cmp "$f" "$dc_folder/meas/$(basename "$f")" || dclick_fail "$(basename "$f") differs"
      done
      [ "$(tr -d '\r' <"$remembered")" = "$tcp_conn" ] ||
        dclick_fail "last-link.txt is not the link"
      page="C:\\users\\$wine_user\\Documents\\vexmo\\$(basename "$dc_folder")\\report.html"
      [ -f "$dc_folder/report.html" ] || dclick_fail "no report.html"
      said "no program on this computer opens .html files; open $page in a browser" ||
        dclick_fail "the unopened report is not said with its path"
      said "open $page in a browser. Press Enter" || dclick_fail "the last words are not the path"
      ! said "has opened" || dclick_fail "it claims the report opened"
      ! said "Unknown error" || dclick_fail "it shows a system error code"
      ! said "--tz" && ! said "--utc-offset" || dclick_fail "it names a command-line option"
      echo "ok: double click over VEXMO_CONN: $n record files equal the simulator's, the link" \
        "remembered, the unopened report said with its path"
    fi
    # The remembered link, when VEXMO_CONN is not set.
    rc=$(double_click -)
    if [ "$rc" = 0 ] && said "the link the last download used" && said "$tcp_conn"; then
      echo "ok: double click without VEXMO_CONN downloads over the remembered link"
    else
      dclick_fail "without VEXMO_CONN it ended $rc, not over the remembered link"
    fi
    # A remembered file that is no link is passed over for USB, where wine shows none.
    printf 'two\nlines\n' >"$remembered"
    rc=$(double_click -)
    if [ "$rc" = 3 ] &&
      said "last-link.txt is not one line of text; the USB instrument is used"; then
      echo "ok: double click with a bad last-link.txt says so and looks for USB (exit 3)"
    else
      dclick_fail "with a bad last-link.txt it ended $rc"
    fi
    rc=$(double_click "not a link")
    [ "$rc" = 2 ] && said "VEXMO_CONN:" && echo "ok: double click with a bad VEXMO_CONN ends 2" ||
      dclick_fail "with VEXMO_CONN=\"not a link\" it ended $rc"
    ln -sfn "$docs_was" "$docs_link"
  else
    echo "SKIP: the double click: no Documents link in the prefix, or no script(1) for a pty"
  fi
else
  echo "SKIP: vexmo.exe downloads: vexmo.exe was not built for Windows"
fi

wine=$wine "$here/zone_rules_test.sh" "$win" "$linux" "$work/zones" || fail=1

# vexmoint-test looks for USB instruments only, and wine shows it none.
echo "--- vexmoint-test.exe without an instrument"
got=$("$wine" "$win/bin/vexmoint-test.exe" | tr -d '\r')
if [ "$got" = "$(cat "$root/tests/e2e/expected/no_device.txt")" ]; then
  echo "ok: vexmoint-test.exe prints no_device.txt"
else
  echo "FAIL: vexmoint-test.exe printed:"; echo "$got" | head; fail=1
fi
echo "SKIP: vexmoint-test.exe downloads: it finds instruments by USB only, and no USB device reaches a wine prefix"

echo "--- the $arch installer (scripts/build-windows.sh made it in dist/)"
"$here/installer_test.sh" "$arch" "$root/dist" "$linux" || fail=1

[ $fail = 0 ] && echo "wine tests passed ($arch)"
exit $fail
