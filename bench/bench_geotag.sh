#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What vexmo geotag costs on a full log and a season's track, on folders it downloads itself
# from one unpaced simulator pty per log (seed 1, so both logs span the same 74 days):
#   folder-20000, folder-65534  a sparse track (a point a minute over the whole log) on folders
#                               of 20,000 and 65,534 entries: how time and memory grow with the
#                               folder
#   issue                       the 65,534-entry folder on a 1 Hz track of 4.99 M points, in
#                               three files (the track of issue 35, within the old bounds: 256 MiB
#                               a file, 5,000,000 points)
#   season                      the same folder on a 1 Hz track of 6.4 M points from the log's
#                               first reading on, one file of about 630 MB
# Each figure is the program's own user + system time, wall time and maximum resident set, from
# wait4's rusage (python3 runs it; its own start-up is not counted), median of RUNS; "- points"
# is the peak less 32 bytes for each track point. With BASELINE (another build's vexmo), its
# runs, named vexmo0, take turns too, and every file geotag writes must be byte for byte the
# same as the baseline's (a case the baseline refuses is run by this build only).
#
# usage: bench_geotag.sh VEXMO_SIM VEXMO
# environment: RUNS (default 3), TMPDIR (where the folders and tracks go, about 4 GB),
#              BASELINE (a vexmo program, run with its own libraries)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 VEXMO_SIM VEXMO" >&2
  exit 2
fi
sim=$1 vexmo=$2
runs=${RUNS:-3}

# shellcheck source=SCRIPTDIR/bench_sim.sh
. "$(dirname "$0")/bench_sim.sh"
bench_work bench-geotag

# download N DIR: a simulator serving an N-entry log, downloaded into DIR.
download() {
  start_sim "$1"
  "$vexmo" -q -c "$conn" download -o "$2" >/dev/null || fail "the download of $1 entries failed"
  stop_sim
}

# tracks DIR: GPX tracks from the first UTC time of DIR's readings and series points: sparse.gpx
# (a point a minute over the whole log), issue-1.gpx to issue-3.gpx (1 Hz, 4.99 M points
# together), both with a gap of five minutes every six hours (readings in it get none), and
# season.gpx (1 Hz, 6.4 M points, no gaps).
tracks() {
  python3 - "$1" "$work" <<'EOF'
import csv, datetime, sys
folder, work = sys.argv[1], sys.argv[2]
times = []
for name in ("readings.csv", "series.csv"):
    with open(f"{folder}/{name}", newline="") as f:
        times += [r["time_utc"] for r in csv.DictReader(f) if r["time_utc"]]
parse = lambda t: int(datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ")
                      .replace(tzinfo=datetime.timezone.utc).timestamp())
first, last = parse(min(times)) - 30, parse(max(times)) + 30
head = ('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" '
        'xmlns="http://www.topografix.com/GPX/1/1">\n<trk><trkseg>\n')
tail = "</trkseg></trk>\n</gpx>\n"
def write(name, start, stop, step, gaps=True):
    with open(f"{work}/{name}", "w") as f:
        f.write(head)
        out = []
        for t in range(start, stop, step):
            if gaps and t % 21600 < 300:
                continue
            i = t - first
            stamp = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
            out.append(f'<trkpt lat="{47 + (i % 86400) * 1e-6:.6f}" lon="{8 + (i // 86400) * 1e-3:.6f}">'
                       f'<ele>{400 + (i % 1000) / 10:.1f}</ele>'
                       f'<time>{stamp:%Y-%m-%dT%H:%M:%SZ}</time></trkpt>\n')
            if len(out) == 100000:
                f.write("".join(out))
                out = []
        f.write("".join(out) + tail)
write("sparse.gpx", first, last + 1, 60)
# 5,060,000 seconds less the gaps: 4.99 M points, in three files.
third = 5_060_000 // 3
for k in range(3):
    write(f"issue-{k + 1}.gpx", first + k * third, first + (k + 1) * third, 1)
write("season.gpx", first, first + 6_400_000, 1, gaps=False)
EOF
}

points_of() { # the timed points of the GPX files given
  cat "$@" | grep -c '<trkpt'
}

# measure PROGRAM DIR TRACK...: one geotag; "cpu_s wall_s rss_kb" into result, or exits 1.
measure() {
  local v=$vexmo
  [ "$1" = vexmo0 ] && v=$BASELINE
  local dir=$2
  shift 2
  result=$(python3 -c '
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, ru = os.wait4(pid, 0)
if status:
    sys.exit(1)
print("%.4f %.4f %d" % (ru.ru_utime + ru.ru_stime, time.monotonic() - start, ru.ru_maxrss))' \
    "$v" -q geotag "$dir" "$@" 2>"$work/err")
}

# outputs DIR: every file of the folder (readings.xlsx and readings.gpkg among them, where the
# build writes them), with its SHA-256.
outputs() {
  (cd "$1" && find . -type f ! -name .vexmo.lock -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

download 20000 "$work/f20000"
download 65534 "$work/f65534"
tracks "$work/f65534"

programs=(vexmo)
[ -n "${BASELINE:-}" ] && programs+=(vexmo0)
declare -A cpu=() wall=() rss=() npoints=() ran=()
run_case() { # NAME FOLDER TRACK...
  local name=$1 folder=$2
  shift 2
  npoints[$name]=$(points_of "$@")
  for p in "${programs[@]}"; do
    rm -rf "$work/$p.$name" && cp -r "$folder" "$work/$p.$name"
  done
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < ${#programs[@]}; k++)); do
      p=${programs[(k + r) % ${#programs[@]}]}
      if ! measure "$p" "$work/$p.$name" "$@"; then
        [ "$p" = vexmo0 ] && continue # the baseline's bounds refuse it
        cat "$work/err" >&2
        fail "$p: geotag failed on $name"
      fi
      read -r c w m <<<"$result"
      cpu[$p.$name]+="$c " wall[$p.$name]+="$w " rss[$p.$name]+="$m " ran[$p.$name]=1
    done
  done
  if [ -n "${ran[vexmo0.$name]:-}" ]; then
    diff <(outputs "$work/vexmo.$name") <(outputs "$work/vexmo0.$name") >&2 ||
      fail "$name: the files written differ from the baseline's"
    echo "$name: every file written is the same as the baseline's" >&2
  fi
  for p in "${programs[@]}"; do rm -rf "$work/$p.$name"; done
}

run_case folder-20000 "$work/f20000" "$work/sparse.gpx"
run_case folder-65534 "$work/f65534" "$work/sparse.gpx"
run_case issue "$work/f65534" "$work/issue-1.gpx" "$work/issue-2.gpx" "$work/issue-3.gpx"
run_case season "$work/f65534" "$work/season.gpx"

echo "== vexmo geotag: folders of 20,000 and 65,534 entries, tracks of 1 point a minute and 1 Hz; median of $runs"
printf '%-7s %-13s %10s %8s %8s %10s %12s   %s\n' program case points "cpu s" "wall s" \
  "max RSS" "- points" "runs (wall s)"
for p in "${programs[@]}"; do
  for c in folder-20000 folder-65534 issue season; do
    [ -n "${ran[$p.$c]:-}" ] || { printf '%-7s %-13s %10s   refused\n' "$p" "$c" "${npoints[$c]}"; continue; }
    read -r -a v <<<"${cpu[$p.$c]}"
    read -r -a w <<<"${wall[$p.$c]}"
    read -r -a m <<<"${rss[$p.$c]}"
    peak=$(median "${m[@]}")
    printf '%-7s %-13s %10s %8.3f %8.3f %7.1f MB %9.1f MB   %s\n' "$p" "$c" "${npoints[$c]}" \
      "$(median "${v[@]}")" "$(median "${w[@]}")" "$(echo "$peak / 1024" | bc -l)" \
      "$(echo "($peak * 1024 - 32 * ${npoints[$c]}) / 1048576" | bc -l)" "${wall[$p.$c]}"
  done
  read -r -a a <<<"${wall[$p.folder-20000]:-}"
  read -r -a b <<<"${wall[$p.folder-65534]:-}"
  [ ${#a[@]} -gt 0 ] && [ ${#b[@]} -gt 0 ] &&
    printf '%-7s wall time 65,534 / 20,000 entries: %.2f\n' "$p" \
      "$(echo "$(median "${b[@]}") / $(median "${a[@]}")" | bc -l)"
done
