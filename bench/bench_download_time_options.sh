#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a repeat download costs with time options (--utc-offset, --tz, --no-clock-correction)
# beside one without, on one unpaced simulator pty serving ENTRIES entries: the folder is
# downloaded once, then again RUNS times each way, nothing new to fetch. Each figure is the
# wall time of the whole program and the files it opened (openat and open, strace -f -c), median
# of RUNS. With BASELINE (a folder holding another build's vexmo and its libraries) its runs,
# named vexmo0, take turns too, on a folder of their own. After every run with options the
# folder's readings.csv, series.csv and log.json must be what export of a copy writes with the
# same options.
#
# usage: bench_download_time_options.sh VEXMO_SIM VEXMO
# environment: RUNS (default 5), ENTRIES (default 30000), OPTIONS (default
#              "--utc-offset +01:00 --no-clock-correction"), TMPDIR, BASELINE
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 VEXMO_SIM VEXMO" >&2
  exit 2
fi
sim=$1 vexmo=$2
runs=${RUNS:-5}
entries=${ENTRIES:-30000}
read -r -a options <<<"${OPTIONS:---utc-offset +01:00 --no-clock-correction}"
command -v strace >/dev/null || { echo "FAIL: strace is needed to count the opens" >&2; exit 1; }

# shellcheck source=SCRIPTDIR/bench_sim.sh
. "$(dirname "$0")/bench_sim.sh"
bench_work bench-time-options
start_sim "$entries"

# run NAME DIR ARGS...: one download by NAME's vexmo; "wall_s opens" into result. The wall time
# is taken without strace, the opens in a second run under it (nothing to fetch either time).
run() {
  local name=$1 dir=$2 v=$vexmo ldpath=
  shift 2
  case $name in *0) v=$BASELINE/vexmo ldpath=$BASELINE ;; esac
  local t0 t1
  t0=$(date +%s.%N)
  LD_LIBRARY_PATH=$ldpath "$v" -q -c "$conn" download -o "$dir" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; fail "$name download $* failed"; }
  t1=$(date +%s.%N)
  LD_LIBRARY_PATH=$ldpath strace -f --seccomp-bpf -c -o "$work/strace" -e trace=open,openat \
    "$v" -q -c "$conn" download -o "$dir" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; fail "$name download $* failed under strace"; }
  local opens
  opens=$(awk '$NF == "open" || $NF == "openat" {n += $4} END {print n + 0}' "$work/strace")
  result="$(echo "$t1 - $t0" | bc -l) $opens"
}

# same_as_export DIR: export of a copy of DIR with the options gives DIR's own outputs.
same_as_export() {
  rm -rf "$work/copy" && cp -r "$1" "$work/copy"
  "$vexmo" -q export "$work/copy" "${options[@]}" >/dev/null 2>&1 || fail "export of $1 failed"
  for f in readings.csv series.csv log.json; do
    cmp -s "$1/$f" "$work/copy/$f" || fail "$1/$f differs from what export writes"
  done
}

programs=(vexmo)
[ -n "${BASELINE:-}" ] && programs+=(vexmo0)
declare -A wall=() opens=()
for p in "${programs[@]}"; do
  run "$p" "$work/$p" # the first, full download
done
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    p=${programs[(k + r) % ${#programs[@]}]}
    run "$p" "$work/$p"
    read -r w o <<<"$result"
    wall[$p.plain]+="$w " opens[$p.plain]+="$o "
    run "$p" "$work/$p" "${options[@]}"
    read -r w o <<<"$result"
    wall[$p.options]+="$w " opens[$p.options]+="$o "
    [ "$p" = vexmo ] && same_as_export "$work/$p"
  done
done
stop_sim

echo "== repeat download of $entries entries, nothing to fetch: without and with ${options[*]}; median of $runs"
printf '%-7s %-8s %8s %8s   %s\n' program case "wall s" opens "runs (wall s)"
for p in "${programs[@]}"; do
  for c in plain options; do
    read -r -a w <<<"${wall[$p.$c]}"
    read -r -a o <<<"${opens[$p.$c]}"
    printf '%-7s %-8s %8.3f %8d   %s\n' "$p" "$c" "$(median "${w[@]}")" "$(median "${o[@]}")" \
      "${wall[$p.$c]}"
  done
done
