#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Folder and file names beyond ASCII, under a Windows user whose name is beyond it too
# (wine_user.sh): for each name, vexmo.exe downloads from the Linux-built simulator over TCP
# into the folder byte for byte, then print, export and report read it, and every message that
# names it shows its letters as UTF-8 (no \x escapes); print reads a record file of such a name,
# watch works in a root of such a name, and a C program hands such a folder to the DLLs' C ABI.
# Usage: unicode_names.sh <wine> <cross build dir> <Linux build dir with src/sim/vexmo-sim>
#        <work dir>; WINEPREFIX set up by wine_user_prefix, its wine server running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
wine=$1
win=$(cd "$2" && pwd)
sim=$(cd "$3" && pwd)/src/sim/vexmo-sim
work=$4/unicode-names
# shellcheck source=wine_user.sh
. "$here/wine_user.sh"
rm -rf "$work"
mkdir -p "$work"
sim_pid= watch_pid=
cleanup() {
  for p in $sim_pid $watch_pid; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

fail=0
bad() { echo "FAIL: $*"; fail=1; }

log=(--seed 21 --entries 8) # the log behind tests/e2e/expected/full.txt
"$sim" "${log[@]}" --save-log "$work/sim-log" >/dev/null
"$sim" --tcp 0 "${log[@]}" >"$work/sim.txt" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.txt" ] && break; sleep 0.1; done
[ -s "$work/sim.txt" ] || { echo "FAIL: the simulator did not start:"; cat "$work/sim.err"; exit 1; }
conn="TCP:127.0.0.1:$(head -1 "$work/sim.txt"),3000"
want_print=$(python3 - "$root/tests/e2e/expected/full.txt" <<'PY'
import sys
text = open(sys.argv[1]).read()
start = text.index("\n\n\n", text.index("Entries:")) + 3
sys.stdout.write(text[start:text.rindex("\n\n\nDevice disconnected.") + 1])
PY
)

# The folders lie in the user's profile, so that each path holds two names beyond ASCII.
base_win="$(wine_user_profile)\\vexmo names"
base="$WINEPREFIX/drive_c/users/$wine_user/vexmo names"
rm -rf "$base"
mkdir -p "$base"
# Output of the last run, \r dropped, and its exit status.
out= rc=0
run() { # program and arguments
  rc=0
  out=$("$wine" "$@" 2>&1) || rc=$?
  out=${out//$'\r'/}
}
# Each message that names the folder shows it as typed, in UTF-8.
shows() { # what, text
  if ! grep -qF -- "$2" <<<"$out"; then bad "$1 does not say \"$2\":"; echo "$out"; return 1; fi
  if grep -qF '\x' <<<"$out"; then bad "$1 shows escapes:"; echo "$out"; return 1; fi
}
same_records() { # what, folder
  local n=0 f
  for f in "$work"/sim-log/meas/meas*.dat; do
    n=$((n + 1))
    cmp -s "$f" "$2/meas/$(basename "$f")" || { bad "$1: $(basename "$f") differs"; return 1; }
  done
  [ "$n" -gt 0 ] || { bad "the simulator saved no records"; return 1; }
}

# Latin with diacritics, Greek, CJK, an en dash, the euro sign; one path of several folders.
names=("Łódź" "Süd" "Ωμέγα" "東京" "Profil – Süd €" "Messung – Nord\\Łódź Ωμέγα 東京")
for name in "${names[@]}"; do
  dir_win="$base_win\\$name"
  dir="$base/${name//\\//}"
  ok=1
  run "$win/bin/vexmo.exe" -c "$conn" download --wait 0 -o "$dir_win"
  if [ "$rc" != 0 ] || [ ! -d "$dir" ]; then
    bad "download -o \"$name\" ended $rc$([ -d "$dir" ] || echo ', no folder of that name'):"
    echo "$out"
    ls "$base"
    continue
  fi
  shows "download into \"$name\"" "saved 7 of 7 records in $dir_win" || ok=0
  same_records "download into \"$name\"" "$dir" || ok=0

  run "$win/bin/vexmo.exe" print "$dir_win"
  [ "$rc" = 0 ] && [ "$out" = "$want_print" ] ||
    { bad "print of \"$name\" ended $rc or differs from full.txt"; ok=0; }
  run "$win/bin/vexmo.exe" export "$dir_win"
  [ "$rc" = 0 ] || { bad "export of \"$name\" ended $rc:"; echo "$out"; ok=0; }
  shows "export of \"$name\"" "records in $dir_win" || ok=0
  run "$win/bin/vexmo.exe" report "$dir_win"
  [ "$rc" = 0 ] && [ -s "$dir/report.html" ] ||
    { bad "report of \"$name\" ended $rc or wrote no report.html:"; echo "$out"; ok=0; }
  shows "report of \"$name\"" "wrote $dir_win\\report.html" || ok=0
  [ "$ok" = 0 ] ||
    echo "ok: \"$name\": downloaded byte for byte, printed as full.txt, exported, reported, named as typed"
done

# A record file of such a name prints as the record it copies.
dir_win="$base_win\\Süd"
cp "$base/Süd/meas/meas0001.dat" "$base/Süd/Ωμέγα – 東京 €.dat" || true
run "$win/bin/vexmo.exe" print "$dir_win\\meas\\meas0001.dat"
first=$out
run "$win/bin/vexmo.exe" print "$dir_win\\Ωμέγα – 東京 €.dat"
if [ "$rc" = 0 ] && [ -n "$out" ] && [ "$out" = "$first" ]; then
  echo "ok: print of a record file named \"Ωμέγα – 東京 €.dat\" equals the record's"
else
  bad "print of \"Ωμέγα – 東京 €.dat\" ended $rc:"; echo "$out" | head -5
fi

# A folder that is not there is named with its letters.
run "$win/bin/vexmo.exe" report "$base_win\\Messung – Süd"
if [ "$rc" != 0 ] && shows "report of a missing folder" "$base_win\\Messung – Süd: no such folder"; then
  echo "ok: report of a missing \"Messung – Süd\" ends $rc and names it with its letters"
fi

# watch makes its root of such a name, works in it and says so.
watch_dir="$base_win\\Wache – Süd €"
"$wine" "$win/bin/vexmo.exe" watch -o "$watch_dir" >"$work/watch.log" 2>&1 &
watch_pid=$!
for _ in $(seq 150); do grep -q 'waiting for instruments' "$work/watch.log" && break; sleep 0.2; done
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
out=$(tr -d '\r' <"$work/watch.log")
if shows "watch" "waiting for instruments in $watch_dir (Ctrl-C stops)" &&
  [ -d "$base/Wache – Süd €" ]; then
  echo "ok: watch -o \"Wache – Süd €\" makes that folder and names it with its letters"
else
  bad "watch -o \"Wache – Süd €\" made no such folder"
fi

# The C ABI from C: the name from the UTF-16 command line, in UTF-8 to the DLLs and back.
name="C ABI – Łódź Ωμέγα 東京 €"
run "$win/bin/c_abi_names.exe" "$conn" "$base_win\\$name"
if [ "$rc" = 0 ] && shows "the C ABI" "download 0 into $base_win\\$name" &&
  shows "the C ABI" "open 0: 7 records, 7 verified" && same_records "the C ABI" "$base/$name"; then
  echo "ok: the C ABI downloads into and reads back \"$name\", and gives the name back in UTF-8"
else
  bad "the C ABI with \"$name\" ended $rc:"; echo "$out"
fi

[ $fail = 0 ] && echo "unicode names passed"
exit $fail
