# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154,SC2034 # sim is the sourcing script's, and conn and work its own
# Sourced by the bench scripts that download from the simulator: $sim names it; bench_work
# makes the scratch folder $work, removed on exit with the simulator stopped.

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

bench_work() { # name of the scratch folder
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'stop_sim; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM HUP
}

# start_sim N [simulator options...]: a simulator serving an N-entry log (seed 1, its clock
# frozen at 2020-01-01) on an unpaced pty; its connection string into conn.
start_sim() {
  stop_sim
  local entries=$1 path=
  shift
  "$sim" --pty --seed 1 --freeze-clock --time "2020-01-01 00:00:00" --entries "$entries" \
    --lifetime 3600 "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    read -r path <"$work/sim.out" 2>/dev/null || true
    [ -n "$path" ] && break
    sleep 0.1
  done
  [ -n "$path" ] || fail "the simulator printed no pty path"
  conn="TTY:$path:115200,8,1,0,0"
}
