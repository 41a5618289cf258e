#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A log of summer readings downloaded in winter (this machine's date) under wine, in a prefix
# whose zone is Europe/Berlin, against the download of the same log on Linux under the same TZ:
# the readings' time_utc must agree, whether Windows' own zone settings or TZ name the zone, and
# with --tz Europe/Berlin in a prefix whose zone is UTC. Then each platform exports the other's
# folder and must give the time_utc that folder holds. Judged by the files, not exit statuses.
# Usage: zone_rules_test.sh <cross build dir> <Linux build dir> <work dir>; WINEPREFIX and wine
# (the loader for the build's architecture) set, as run_wine_tests.sh leaves them.
set -euo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
work=$3
sim=$linux/src/sim/vexmo-sim
vexmo=$linux/src/vexmo/vexmo
wine=${wine:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
rm -rf "$work"
mkdir -p "$work"
pids=()
stop_sims() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_sims EXIT
winpath() { echo "Z:${1//\//\\}"; }
echo "--- summer readings downloaded in winter, against Linux"
[ -x "$win/bin/vexmo.exe" ] || { echo "SKIP: zone rules: vexmo.exe was not built for Windows"; exit 0; }
fail=0
bad() { echo "FAIL: zone rules: $*"; fail=1; }

# The log behind tests/e2e/expected/full.txt: readings of 27 October 2017, summer time in Berlin.
# The simulator's clock is its host's local time, so it keeps the zone it is started in.
sim_tcp() { # zone; sets conn (in this shell, so that the exit trap ends the simulator)
  local out=$work/sim-${#pids[@]}.txt
  TZ=$1 "$sim" --tcp 0 --seed 21 --entries 8 >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$out" ] && { conn="TCP:127.0.0.1:$(head -1 "$out"),3000"; return 0; }
    sleep 0.1
  done
  echo "the simulator did not start"
  return 1
}

# readings.csv's time_utc of two folders, each moved back by its own measured clock offset (the
# two clocks are read a second apart at most, so the offsets may differ by that), and the zone
# the first recorded. Prints "same" or what differs.
compare() { # folder, reference folder
  python3 - "$1" "$2" <<'PY'
import csv, datetime, json, sys
def times(folder):
    run = json.load(open(folder + "/log.json"))["downloads"][-1]
    with open(folder + "/readings.csv", newline="") as f:
        rows = [r["time_utc"] for r in csv.DictReader(f)]
    return run, rows
(run, got), (ref_run, want) = times(sys.argv[1]), times(sys.argv[2])
shift = run.get("clock_offset_s", 0) - ref_run.get("clock_offset_s", 0)
def moved(t):
    at = datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ") + datetime.timedelta(seconds=shift)
    return at.strftime("%Y-%m-%dT%H:%M:%SZ")
if not want or "" in want:
    print("the reference has readings without time_utc:", want)
elif len(got) != len(want) or any(g == "" or moved(g) != w for g, w in zip(got, want)):
    print("time_utc", got, "but Linux", want, "(clock offsets differ by", shift, "s)")
elif abs(shift) > 2:
    print("clock offset", run.get("clock_offset_s"), "s against Linux's",
          ref_run.get("clock_offset_s"), "s")
else:
    print("same", run.get("computer_time_zone"), run.get("computer_utc_offset_s"))
PY
}

# Linux: the reference.
ref=$work/linux
sim_tcp Europe/Berlin
TZ=Europe/Berlin "$vexmo" -q -c "$conn" download --wait 0 -o "$ref" >"$ref.log" 2>&1 ||
  { bad "the Linux download failed:"; cat "$ref.log"; exit 1; }
grep -q ',2017-10-27T07:03:35Z,' "$ref/readings.csv" ||
  { bad "the Linux download's time_utc is not summer time's"; exit 1; }

# Windows: prefix zone and program's zone from the same TZ; "set TZ=" leaves the zone of the
# prefix (Windows' settings) alone and takes TZ from the program's environment.
check() { # name, host TZ, what the program's TZ is (keep or unset), wanted zone, vexmo options...
  local name=$1 host_tz=$2 program_tz=$3 want_zone=$4; shift 4
  local out=$work/$name unset="" conn
  [ "$program_tz" = unset ] && unset="set TZ=&& "
  sim_tcp "$host_tz"
  TZ=$host_tz "$wine" cmd /c "${unset}$(winpath "$win/bin/vexmo.exe") -q -c $conn download --wait 0 \
-o $(winpath "$out") $*" >"$out.log" 2>&1 || true
  local got
  [ -f "$out/readings.csv" ] && got=$(compare "$out" "$ref") || got="no readings.csv"
  case $got in
    "same $want_zone") echo "ok: $name: the same time_utc as Linux ($got)" ;;
    *) bad "$name: $got"; cat "$out.log" ;;
  esac
}
# Wine picks the Windows zone "Central Europe Standard Time" for Europe/Berlin, whose zone in
# the database is Europe/Budapest (the same rules since 1980).
check settings-zone Europe/Berlin unset "Europe/Budapest 3600"
check tz-zone Europe/Berlin keep "Europe/Berlin 3600"
# For UTC it picks "Greenwich Standard Time", whose zone is Atlantic/Reykjavik (UTC since 1968).
check utc-prefix-with-tz UTC unset "Atlantic/Reykjavik 0" --tz Europe/Berlin

# Each platform exports the other's folder: the same time_utc as the folder already holds.
cp -r "$work/settings-zone" "$work/windows-on-linux"
"$vexmo" -q export "$work/windows-on-linux" >"$work/windows-on-linux.log" 2>&1 || true
got=$(compare "$work/windows-on-linux" "$work/settings-zone")
[ "${got%% *}" = same ] && echo "ok: a Windows folder exported on Linux keeps its time_utc" ||
  { bad "Windows folder exported on Linux: $got"; cat "$work/windows-on-linux.log"; }
cp -r "$ref" "$work/linux-on-windows"
"$wine" cmd /c "set TZ=&& $(winpath "$win/bin/vexmo.exe") -q export \
$(winpath "$work/linux-on-windows")" >"$work/linux-on-windows.log" 2>&1 || true
got=$(compare "$work/linux-on-windows" "$ref")
[ "${got%% *}" = same ] && echo "ok: a Linux folder exported on Windows keeps its time_utc" ||
  { bad "Linux folder exported on Windows: $got"; cat "$work/linux-on-windows.log"; }
exit $fail
