#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under the given wine loader and fails when it wrote nothing on
# standard output: wine64 given a 32-bit program (no wine32) exits 0 without a word, and under
# load a wine start now and then does the same. Every program this runs prints something (a
# GoogleTest program its cases or their results), so silence is a failure, whatever the status.
# Usage: wine_must_print.sh <wine loader> <program> [arguments...]
set -uo pipefail
wine=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$wine" "$@" >"$out"
rc=$?
cat "$out"
if [ ! -s "$out" ]; then
  echo "wine_must_print.sh: $wine $1 printed nothing (exit status $rc)" >&2
  exit 125
fi
exit "$rc"
