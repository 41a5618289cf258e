#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What reading a download folder back costs, beside a natural peer on the same files:
#   export     vexmo export of a fresh copy of the folder (the copy is not timed)
#   cat        cat meas/* >/dev/null: reading every record file
#   report     vexmo report, the page written outside the folder
#   sha256sum  sha256sum -c --quiet SHA256SUMS: reading and hashing every record file
#   read_folder, read_csv  (with PYTHON set) vexmoint.read_folder of the folder, and
#              pandas.read_csv of its readings.csv, series.csv and entries.csv; each in a
#              python of its own, timed from after its imports (pandas' for both)
# Each figure is the median of RUNS (wall seconds, CPU seconds, peak RSS in MB of 2^20 bytes),
# the runs taking turns; from wait4's rusage, or the python's own for the two python ones.
#
# usage: bench_folder_read.sh VEXMO FOLDER...
# environment: RUNS (default 5), PYTHON (a python with pandas; unset: no python figures),
#              PYPATH (PYTHONPATH for it: a folder holding vexmoint with its _lib), TMPDIR
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 VEXMO FOLDER..." >&2
  exit 2
fi
vexmo=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-folder-read.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$vexmo" "$work" "${RUNS:-5}" "${PYTHON:-}" "${PYPATH:-}" "$@" <<'PY'
import os, shutil, statistics, subprocess, sys

vexmo, work, runs, python, pypath, folders = (sys.argv[1], sys.argv[2], int(sys.argv[3]),
                                              sys.argv[4], sys.argv[5], sys.argv[6:])

def timed(argv, cwd=None):
    """wall s, CPU s, peak RSS MB of one child run; a failure stops the bench."""
    import time
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp(argv[0], argv)
    _, status, ru = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 6):
        sys.exit("FAIL: %s exited %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024

READ_FOLDER = r'''
import resource, sys, time
import pandas
import vexmoint
t0, c0 = time.perf_counter(), time.process_time()
log = vexmoint.read_folder(sys.argv[1])
t1, c1 = time.perf_counter(), time.process_time()
print("%f %f %f" % (t1 - t0, c1 - c0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
'''
READ_CSV = r'''
import resource, sys, time
import pandas
t0, c0 = time.perf_counter(), time.process_time()
frames = [pandas.read_csv(sys.argv[1] + "/" + n) for n in ("readings.csv", "series.csv",
                                                           "entries.csv")]
t1, c1 = time.perf_counter(), time.process_time()
print("%f %f %f" % (t1 - t0, c1 - c0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
'''

def in_python(code, folder):
    env = dict(os.environ, PYTHONPATH=pypath)
    out = subprocess.run([python, "-c", code, folder], env=env, check=True, capture_output=True,
                         text=True).stdout.split()
    return tuple(float(v) for v in out)

for folder in folders:
    records = len(os.listdir(os.path.join(folder, "meas")))
    cases = {}
    def add(name, figures):
        cases.setdefault(name, []).append(figures)
    for _ in range(runs):
        copy = os.path.join(work, "copy")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(folder, copy, symlinks=True)
        # The copy's write-back is not charged to the runs after it.
        os.sync()
        add("export", timed([vexmo, "-q", "export", copy]))
        add("cat", timed(["sh", "-c", "cat meas/* >/dev/null"], cwd=folder))
        add("report", timed([vexmo, "-q", "report", "-o", os.path.join(work, "page.html"),
                             folder]))
        add("sha256sum", timed(["sha256sum", "-c", "--quiet", "SHA256SUMS"], cwd=folder))
        if python:
            add("read_folder", in_python(READ_FOLDER, folder))
            add("read_csv", in_python(READ_CSV, folder))
    print("%s: %d record files, median of %d" % (folder, records, runs))
    print("| run | wall s | CPU s | peak RSS MB |")
    print("|---|---|---|---|")
    for name, figures in cases.items():
        med = [statistics.median(f[i] for f in figures) for i in range(3)]
        print("| %s | %.3f | %.3f | %.1f |" % (name, med[0], med[1], med[2]))
    pairs = [("export", "cat"), ("report", "sha256sum"), ("read_folder", "read_csv")]
    for a, b in pairs:
        if a in cases and b in cases:
            wa = statistics.median(f[0] for f in cases[a])
            wb = statistics.median(f[0] for f in cases[b])
            ra = statistics.median(f[2] for f in cases[a])
            rb = statistics.median(f[2] for f in cases[b])
            print("%s / %s: wall %.2fx, peak RSS %.2fx" % (a, b, wa / wb, ra / rb))
    print()
PY
