#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What vexmo's own folder work costs, on one unpaced simulator pty per log:
#   full    a download of ENTRIES entries into an empty folder
#   repeat  the same download again after the folder lost NEW records: the last NEW in
#           download order ("repeat"), or NEW spread through the log ("gaps")
#   big     a download of BIG entries into an empty folder, for the peak RSS
# Each figure is the program's own user + system time and maximum resident set, from wait4's
# rusage (python3 runs it; its own start-up is not counted), median of RUNS; "repeat / full" is the ratio of the medians. Every folder is
# then checked against export: export of a copy must give the same readings.csv, series.csv
# and log.json.
#
# usage: bench_download_folder.sh VEXMO_SIM VEXMO
# environment: RUNS (default 5), ENTRIES (default 1000), NEW (default 5), BIG (default 20000;
#              0: none), TMPDIR (where the folders go), BASELINE (a folder holding another
#              build's vexmo and its libraries: its runs, named with a 0, take turns too)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 VEXMO_SIM VEXMO" >&2
  exit 2
fi
sim=$1 vexmo=$2
runs=${RUNS:-5}
entries=${ENTRIES:-1000}
new=${NEW:-5}
big=${BIG:-20000}

# shellcheck source=SCRIPTDIR/bench_sim.sh
. "$(dirname "$0")/bench_sim.sh"
bench_work bench-folder

# measure NAME DIR: one download into DIR by NAME's vexmo; "cpu_s rss_kb" into result.
measure() {
  local v=$vexmo ldpath=
  case $1 in *0) v=$BASELINE/vexmo ldpath=$BASELINE ;; esac
  result=$(LD_LIBRARY_PATH=$ldpath python3 -c '
import os, sys
pid = os.fork()
if pid == 0:
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, ru = os.wait4(pid, 0)
if status:
    sys.exit(1)
print("%.4f %d" % (ru.ru_utime + ru.ru_stime, ru.ru_maxrss))' \
    "$v" -q -c "$conn" download -o "$2" 2>"$work/err") ||
    { cat "$work/err" >&2; fail "$1 failed in $2"; }
}

# lose DIR HOW: removes NEW record files and their checksum lines from a whole folder, the last
# ones in download order (log.json's list) or ones spread through it.
lose() {
  local files
  if [ "$2" = last ]; then
    files=$(grep -o '"file": "[^"]*"' "$1/log.json" | cut -d'"' -f4 | tail -n "$new")
  else
    files=$(grep -o '"file": "[^"]*"' "$1/log.json" | cut -d'"' -f4 |
      awk -v n="$new" -v all="$(grep -c '"file"' "$1/log.json")" \
        'NR % int(all / n) == 1 && k < n {print; k++}')
  fi
  for f in $files; do
    rm -f "$1/$f"
    grep -v "  $f\$" "$1/SHA256SUMS" >"$work/sums" || true
    cat "$work/sums" >"$1/SHA256SUMS"
  done
}

# same_as_export DIR: export of a copy of DIR gives DIR's own outputs.
same_as_export() {
  rm -rf "$work/copy" && cp -r "$1" "$work/copy"
  "$vexmo" -q export "$work/copy" >/dev/null 2>&1 || fail "export of $1 failed"
  for f in readings.csv series.csv log.json; do
    cmp -s "$1/$f" "$work/copy/$f" || fail "$1/$f differs from what export writes"
  done
}

programs=(vexmo)
[ -n "${BASELINE:-}" ] && programs+=(vexmo0)
declare -A cpu=() rss=()
start_sim "$entries"
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    p=${programs[(k + r) % ${#programs[@]}]}
    for how in last spread; do
      d=$work/$p.$how
      rm -rf "$d"
      measure "$p" "$d"
      [ "$how" = last ] && { read -r c m <<<"$result"; cpu[$p.full]+="$c "; rss[$p.full]+="$m "; }
      lose "$d" "$how"
      measure "$p" "$d"
      read -r c m <<<"$result"
      cpu[$p.$how]+="$c " rss[$p.$how]+="$m "
      [ "$r" = 0 ] && same_as_export "$d"
    done
  done
done
cases=(full last spread)
if [ "$big" -gt 0 ]; then
  start_sim "$big"
  for ((r = 0; r < runs; r++)); do
    for p in "${programs[@]}"; do
      rm -rf "$work/$p.big"
      measure "$p" "$work/$p.big"
      read -r c m <<<"$result"
      cpu[$p.big]+="$c " rss[$p.big]+="$m "
    done
  done
  same_as_export "$work/vexmo.big"
  cases+=(big)
fi
stop_sim

echo "== vexmo download's folder work: $entries entries ($new lost: last or spread), $big entries (big); median of $runs"
printf '%-7s %-7s %8s %9s %9s   %s\n' program case "cpu s" "/ full" "max RSS" "runs (cpu s)"
for p in "${programs[@]}"; do
  read -r -a f <<<"${cpu[$p.full]}"
  full=$(median "${f[@]}")
  for c in "${cases[@]}"; do
    read -r -a v <<<"${cpu[$p.$c]}"
    read -r -a m <<<"${rss[$p.$c]}"
    med=$(median "${v[@]}")
    printf '%-7s %-7s %8.4f %9.3f %7.1f MB   %s\n' "$p" "$c" "$med" \
      "$(echo "$med / $full" | bc -l)" "$(echo "$(median "${m[@]}") / 1024" | bc -l)" \
      "${cpu[$p.$c]}"
  done
done
