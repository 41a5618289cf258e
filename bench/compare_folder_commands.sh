#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether two builds' export and report give the same bytes: for each folder given, export
# (every format) runs on a copy of it by each build, and report on it with the page written
# outside; every file of the copies, the page, the messages and the exit status must agree.
#
# usage: compare_folder_commands.sh VEXMO_BEFORE VEXMO_AFTER FOLDER...
# Each vexmo finds its own libraries (run from its build tree, or set LD_LIBRARY_PATH).
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 VEXMO_BEFORE VEXMO_AFTER FOLDER..." >&2
  exit 2
fi
before=$1 after=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-folder.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# run NAME VEXMO ARGS...: stdout, stderr and the exit status into $work/NAME.*
run() {
  local name=$1 vexmo=$2
  shift 2
  "$vexmo" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
}

# same NAME A B: the two runs' outputs agree, the folder paths in the messages aside
same() {
  local what=$1 a=$2 b=$3
  for kind in out rc; do
    cmp -s "$work/$a.$kind" "$work/$b.$kind" || { echo "DIFFERS: $what ($kind)"; failed=1; }
  done
  sed "s|$work/[ab]/|DIR/|g" "$work/$a.err" >"$work/$a.err.n"
  sed "s|$work/[ab]/|DIR/|g" "$work/$b.err" >"$work/$b.err.n"
  cmp -s "$work/$a.err.n" "$work/$b.err.n" || { echo "DIFFERS: $what (stderr)"; failed=1; }
}

files_of() {
  (cd "$1" && find . -type f ! -name .vexmo.lock -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

for folder in "$@"; do
  name=$(basename "$folder")
  for format in all csv json; do
    rm -rf "$work/a" "$work/b"
    mkdir -p "$work/a" "$work/b"
    cp -a "$folder" "$work/a/$name"
    cp -a "$folder" "$work/b/$name"
    run ea "$before" export --format "$format" "$work/a/$name"
    run eb "$after" export --format "$format" "$work/b/$name"
    same "$name export --format $format" ea eb
    # The regular files and their bytes, .vexmo.lock aside: it holds its last holder's pid.
    files_of "$work/a/$name" >"$work/a.files"
    files_of "$work/b/$name" >"$work/b.files"
    if ! cmp -s "$work/a.files" "$work/b.files"; then
      echo "DIFFERS: $name export --format $format (files):"
      diff "$work/a.files" "$work/b.files" | head -5
      failed=1
    fi
  done
  run ra "$before" report -o "$work/a.html" "$folder"
  run rb "$after" report -o "$work/b.html" "$folder"
  sed -i "s|$work/a.html|PAGE|g" "$work/ra.err"
  sed -i "s|$work/b.html|PAGE|g" "$work/rb.err"
  same "$name report" ra rb
  cmp -s "$work/a.html" "$work/b.html" || { echo "DIFFERS: $name report (page)"; failed=1; }
  echo "compared $name"
done
[ $failed = 0 ] && echo "all the same" || echo "FAILED"
exit $failed
