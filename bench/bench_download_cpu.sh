#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU that a whole 1000-entry download costs each program, against a plain blocking client, all
# on one unpaced simulator pty, the programs taking turns within each round:
#   bare   bare_download: one thread, a blocking tty, hand-built frames (the floor)
#   lib    lib_download: the same requests through the library's public API
#   folder folder_download: the same requests through the library, writing the folder's files
#          (records, SHA256SUMS, the CSV files, entries.csv, log.json) on the caller's thread
#          without libvexmolog: the floor for vexmo download's own work
#   vexmo  vexmo download into an empty folder
#   info   vexmo info (start-up, connection and the few commands it sends)
# Each figure is the child's own user + system time (bash's `times` in a subshell that runs
# only that program), median of RUNS rounds, with the ratio to bare. With strace available, one
# more run of each under `strace -c -f` counts its system calls (total, and the busiest).
#
# usage: bench_download_cpu.sh VEXMO_SIM VEXMO BARE_DOWNLOAD LIB_DOWNLOAD [FOLDER_DOWNLOAD]
# environment: RUNS (default 7), ENTRIES (default 1000), STRACE (default 1; 0: no syscall
#              counts), TMPDIR (where the download folders go), BASELINE (a folder holding
#              another build's vexmo, lib_download, libvexmoint.so.1 and libtarvel.so.1: its
#              lib, vexmo and info runs, named lib0, vexmo0 and info0, take their turns too),
#              KEEP (set: the work folder, with each program's last folder, is left in place)
set -euo pipefail

if [ $# -ne 4 ] && [ $# -ne 5 ]; then
  echo "usage: $0 VEXMO_SIM VEXMO BARE_DOWNLOAD LIB_DOWNLOAD [FOLDER_DOWNLOAD]" >&2
  exit 2
fi
sim=$1 vexmo=$2 bare=$3 lib=$4 folder=${5:-}
# Both folder writers give each row's UTC time from the computer's offset: the same zone for both.
export TZ=Etc/UTC
runs=${RUNS:-7}
entries=${ENTRIES:-1000}
use_strace=${STRACE:-1}
command -v strace >/dev/null || use_strace=0

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cpu.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

"$sim" --pty --seed 1 --freeze-clock --time "2020-01-01 00:00:00" --entries "$entries" \
  --lifetime 3600 -v >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
path=
for _ in $(seq 50); do
  read -r path <"$work/sim.out" 2>/dev/null || true
  [ -n "$path" ] && break
  sleep 0.1
done
[ -n "$path" ] || fail "the simulator printed no pty path"
conn="TTY:$path:115200,8,1,0,0"

# command_of NAME: the program's command line into cmd. bare and lib keep the records in memory,
# as the client of the issue's comparison did, unless save=1: then they write them to $work/dl,
# where vexmo always writes its folder.
# A name ending in 0 is the baseline's, run against its own libraries (ldpath).
save=0
command_of() {
  local dl=() l=$lib v=$vexmo
  [ "$save" = 1 ] && dl=("$work/dl")
  ldpath=
  case $1 in
  *0) l=$BASELINE/lib_download v=$BASELINE/vexmo ldpath=$BASELINE ;;
  esac
  case $1 in
  bare) cmd=("$bare" "$path" "${dl[@]}") ;;
  lib*) cmd=("$l" "$conn" "${dl[@]}") ;;
  folder) cmd=("$folder" "$conn" "$work/dl") ;;
  vexmo*) cmd=("$v" -q -c "$conn" download -o "$work/dl") ;;
  info*) cmd=("$v" -c "$conn" info) ;;
  esac
}

# run_one NAME [PREFIX...]: one run into an empty $work/dl, its output in $work/NAME.out; its
# requests (from the simulator's log) into reqs.
run_one() {
  local name=$1 before cmd ldpath
  shift
  command_of "$name"
  rm -rf "$work/dl" && mkdir "$work/dl"
  before=$(grep -c ': rx ' "$work/sim.err" || true)
  LD_LIBRARY_PATH=$ldpath "$@" "${cmd[@]}" >"$work/$name.out" 2>"$work/$name.err" ||
    { cat "$work/$name.err" >&2; fail "$name failed"; }
  reqs=$(($(grep -c ': rx ' "$work/sim.err" || true) - before))
}

# cpu_of NAME: the program's own user + system seconds, from `times` in a subshell that starts
# nothing else.
cpu_of() {
  local line cmd ldpath
  command_of "$1"
  rm -rf "$work/dl" && mkdir "$work/dl"
  line=$(
    LD_LIBRARY_PATH=$ldpath "${cmd[@]}" >"$work/$1.out" 2>"$work/$1.err" || exit 1
    times
  ) || { cat "$work/$1.err" >&2; fail "$1 failed"; }
  # The second line of `times` is the children's: "0m0.021s 0m0.008s".
  echo "$line" | tail -1 | awk '{
    split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

programs=(bare lib)
[ -n "$folder" ] && programs+=(folder)
programs+=(vexmo info)
[ -n "${BASELINE:-}" ] && programs+=(lib0 vexmo0 info0)
declare -A cpus=() reqs_of=()
for ((r = 0; r < runs; r++)); do
  # A different program goes first in each round, so none always meets a cold cache.
  for ((k = 0; k < ${#programs[@]}; k++)); do
    p=${programs[(k + r) % ${#programs[@]}]}
    cpus[$p]+="$(cpu_of "$p") "
  done
done
# Once more each, for the request counts and to check that all three fetched the same records.
save=1
for p in "${programs[@]}"; do
  run_one "$p"
  reqs_of[$p]=$reqs
  case $p in
  bare) rm -rf "$work/bare.dl" && mv "$work/dl" "$work/bare.dl" ;;
  lib*) diff -r "$work/bare.dl" "$work/dl" >/dev/null || fail "$p: records differ" ;;
  vexmo* | folder)
    for f in "$work"/bare.dl/*; do
      cmp -s "$f" "$work/dl/meas/${f##*/}" || fail "$p: ${f##*/} differs from bare's"
    done
    rm -rf "$work/$p.dl" && mv "$work/dl" "$work/$p.dl"
    ;;
  esac
done
save=0
# The folder writer's files are vexmo's, but for time_utc, which each takes from the clock offset
# it measured at its own start (the simulator's clock stands still, the computer's does not).
same_folder() {
  python3 - "$1" "$2" <<'PY'

import csv, json, sys
a, b = sys.argv[1:]
def rows(path):
    with open(path, newline="") as f:
        table = list(csv.reader(f))
    at = table[0].index("time_utc")
    return [r[:at] + r[at + 1:] for r in table], sum(1 for r in table[1:] if r[at])
for name in ("readings.csv", "series.csv"):
    (ra, ta), (rb, tb) = rows(a + "/" + name), rows(b + "/" + name)
    assert ra == rb and ta == tb, name
for name in ("SHA256SUMS", "entries.csv"):
    assert open(a + "/" + name, "rb").read() == open(b + "/" + name, "rb").read(), name
la, lb = json.load(open(a + "/log.json")), json.load(open(b + "/log.json"))
keep = ("download", "entry", "file", "note", "sha256", "size", "type", "value")
assert [{k: r[k] for k in keep} for r in la["records"]] == \
       [{k: r[k] for k in keep} for r in lb["records"]], "log.json"
PY
}
if [ -n "$folder" ]; then
  same_folder "$work/folder.dl" "$work/vexmo.dl" || fail "folder: its files differ from vexmo's"
fi
records=$(awk '{print $2}' "$work/bare.out")
[ "$records" -gt 0 ] || fail "bare_download fetched no record"

echo "== CPU per download, $entries entries ($records records), one unpaced pty, median of $runs"
printf '%-6s %9s %11s %10s   %s\n' program requests "cpu s" "/ bare" "runs (user + sys s)"
read -r -a b <<<"${cpus[bare]}"
bare_med=$(median "${b[@]}")
for p in "${programs[@]}"; do
  read -r -a v <<<"${cpus[$p]}"
  m=$(median "${v[@]}")
  printf '%-6s %9d %11.3f %10.2f   %s\n' "$p" "${reqs_of[$p]}" "$m" \
    "$(echo "$m / $bare_med" | bc -l)" "${cpus[$p]}"
done
if [ -n "$folder" ]; then
  read -r -a fo <<<"${cpus[folder]}"
  read -r -a vx <<<"${cpus[vexmo]}"
  printf 'vexmo / folder: %.2f\n' "$(echo "$(median "${vx[@]}") / $(median "${fo[@]}")" | bc -l)"
fi

if [ "$use_strace" = 1 ]; then
  echo
  echo "== system calls (strace -c -f, one run each, bare and lib without saving): total, then the busiest"
  for p in "${programs[@]}"; do
    run_one "$p" strace -c -f -o "$work/$p.strace"
    # Columns: % time, seconds, usecs/call, calls, [errors,] name.
    total=$(awk '$NF == "total" {print $4}' "$work/$p.strace")
    top=$(awk '/^------/ {n++; next} n == 1 && NF >= 5 {print $NF "=" $4}' "$work/$p.strace" |
      head -8 | tr '\n' ' ')
    printf '%-6s %7s  %s\n' "$p" "${total:-?}" "$top"
  done
fi
