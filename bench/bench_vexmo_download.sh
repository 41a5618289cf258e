#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A full log download by vexmo and by vexmoint-test on the same simulated log, timed as the wall
# time of the program's whole process run (median of RUNS), with the read requests counted from
# the simulator's frame log ("rx 8211" lines). "with sim s" adds the start and end of the
# simulator and its testbed around the program.
#
# 1. Slow answers: over the simulator's USB testbed, every answer 20 ms late (--delay 1
#    --delay-ms 20), for each log size in SIZES. vexmo reads a record in 2 requests of up to
#    3996 bytes, vexmoint-test in 10 of 450; the issue asks vexmo / vexmoint-test <= 0.25. The
#    same runs without the delay give each program's costs that do not depend on the link
#    (start-up, the testbed, vexmo's files and their fsync).
# 2. Slow lines: vexmo over a pty paced at BAUDS (--baud), with the same baud rate in its
#    connection string, so that it sizes its requests to fit the read's time-out.
#
# usage: bench_vexmo_download.sh VEXMO_SIM VEXMO VEXMOINT_TEST
# environment: RUNS (default 3), SIZES (default "40 200"; empty: none), BAUDS (default
#              "38400 9600"; empty: none), BAUD_ENTRIES (default "40 10": log size for each baud
#              rate), TMPDIR (where vexmo's download folder goes: its fsync cost is that file
#              system's)
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 VEXMO_SIM VEXMO VEXMOINT_TEST" >&2
  exit 2
fi
sim=$1 vexmo=$2 tool=$3
runs=${RUNS:-3}
read -r -a sizes <<<"${SIZES-40 200}"
read -r -a bauds <<<"${BAUDS-38400 9600}"
read -r -a baud_entries <<<"${BAUD_ENTRIES:-40 10}"
# The same log every time: seed 1, a fixed clock.
log_args=(--seed 1 --freeze-clock --time "2020-01-01 00:00:00")

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-vexmo.XXXXXX")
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
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
reads_in() { grep -c ': rx 8211 ' "$1" || true; }
commands_in() { grep -c ': rx ' "$1" || true; }
# Records that vexmo saved: the lines of SHA256SUMS, which sha256sum must accept.
saved_records() {
  (cd "$1" && sha256sum -c --quiet SHA256SUMS >/dev/null) || fail "SHA256SUMS in $1 does not check"
  wc -l <"$1/SHA256SUMS"
}

# timed_usb DELAY_MS ENTRIES PROGRAM ARGS...: one run in the USB testbed, every answer DELAY_MS
# late (0: none); sets secs (the program), outer (with the simulator), reads, cmds.
timed_usb() {
  local delay=(--delay 1 --delay-ms "$1") entries=$2 rc=0 t0 t1 p0 p1
  [ "$1" -gt 0 ] || delay=()
  shift 2
  rm -f "$work/times"
  t0=$(now)
  # The program is timed inside the testbed, by the shell that starts it (no fork for the clock).
  # shellcheck disable=SC2016 # expanded by that shell
  "$sim" --usb "${log_args[@]}" --entries "$entries" "${delay[@]}" -v -- \
    bash -c 't0=$EPOCHREALTIME; "${@:2}"; rc=$?; echo "$t0 $EPOCHREALTIME" >"$1"; exit $rc' \
    _ "$work/times" "$@" >"$work/out" 2>"$work/err" || rc=$?
  t1=$(now)
  [ "$rc" -eq 0 ] || { tail -5 "$work/err" >&2; fail "exit status $rc from: $*"; }
  read -r p0 p1 <"$work/times"
  secs=$(echo "$p1 - $p0" | bc -l)
  outer=$(echo "$t1 - $t0" | bc -l)
  reads=$(reads_in "$work/err")
  cmds=$(commands_in "$work/err")
}

printf '%s\n' "== full download, every answer 20 ms late (USB testbed), median of $runs runs"
printf '%-8s %-14s %8s %8s %9s %10s %11s %9s %12s\n' entries program records reads commands \
  "wall s" "with sim s" "reads/rec" "no-delay s"
# run_program DELAY_MS ENTRIES PROGRAM: one download; sets secs, reads, cmds, records.
run_program() {
  if [ "$3" = vexmo ]; then
    rm -rf "$work/dl"
    timed_usb "$1" "$2" "$vexmo" -q download -o "$work/dl"
    records=$(saved_records "$work/dl")
  else
    timed_usb "$1" "$2" "$tool"
    # vexmoint-test reads each record in ten requests and prints nothing to count by.
    records=$((reads / 10))
  fi
}
for entries in "${sizes[@]}"; do
  declare -A med=() outer_med=()
  for program in vexmo vexmoint-test; do
    times=() outers=() bare=()
    for ((i = 0; i < runs; i++)); do
      run_program 0 "$entries" "$program"
      bare+=("$secs")
      run_program 20 "$entries" "$program"
      times+=("$secs")
      outers+=("$outer")
    done
    med[$program]=$(median "${times[@]}")
    outer_med[$program]=$(median "${outers[@]}")
    printf '%-8s %-14s %8d %8d %9d %10.2f %11.2f %9.1f %12.2f\n' "$entries" "$program" "$records" \
      "$reads" "$cmds" "${med[$program]}" "${outer_med[$program]}" \
      "$(echo "$reads / $records" | bc -l)" "$(median "${bare[@]}")"
    echo "         runs: ${times[*]}; without delay: ${bare[*]}"
  done
  printf '%-8s ratio vexmo / vexmoint-test: %.3f (with the simulator: %.3f)\n' "$entries" \
    "$(echo "${med[vexmo]} / ${med[vexmoint-test]}" | bc -l)" \
    "$(echo "${outer_med[vexmo]} / ${outer_med[vexmoint-test]}" | bc -l)"
  unset med outer_med
done

printf '\n%s\n' "== vexmo over a paced pty, request size from the connection string's baud rate"
printf '%-7s %-8s %8s %8s %10s %9s %10s\n' baud entries records reads "wall s" "reads/rec" "s/record"
for ((b = 0; b < ${#bauds[@]}; b++)); do
  baud=${bauds[b]} entries=${baud_entries[b]:-10}
  "$sim" --pty --baud "$baud" "${log_args[@]}" --entries "$entries" -v --lifetime 3600 \
    >"$work/pty.out" 2>"$work/pty.err" &
  sim_pid=$!
  path=
  for _ in $(seq 50); do
    read -r path <"$work/pty.out" 2>/dev/null || true
    [ -n "$path" ] && break
    sleep 0.1
  done
  [ -n "$path" ] || fail "the simulator printed no pty path"
  rm -rf "$work/dl"
  rc=0
  t0=$(now)
  "$vexmo" -q -c "TTY:$path:$baud,8,1,0,0" download -o "$work/dl" 2>"$work/vexmo.err" || rc=$?
  t1=$(now)
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  [ "$rc" -eq 0 ] || { cat "$work/vexmo.err" >&2; fail "vexmo download at $baud baud: exit status $rc"; }
  records=$(saved_records "$work/dl")
  reads=$(reads_in "$work/pty.err")
  secs=$(echo "$t1 - $t0" | bc -l)
  printf '%-7d %-8d %8d %8d %10.2f %9.1f %10.2f\n' "$baud" "$entries" "$records" "$reads" "$secs" \
    "$(echo "$reads / $records" | bc -l)" "$(echo "$secs / $records" | bc -l)"
  # The largest answer, to set beside the read's 800 ms time-out.
  largest=$(sed -n 's/.*: rx 8211 .* tx [0-9]* status 0 len \([0-9]*\).*/\1/p' "$work/pty.err" |
    sort -n | tail -1)
  echo "        largest read answer: ${largest:-?} bytes payload," \
    "$(echo "(${largest:-0} + 13) * 10 * 1000 / $baud" | bc) ms on the line"
done
