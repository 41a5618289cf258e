#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the tracked C and C++ files of src/, tests/, bench/ and fuzz/ against .clang-format
# with Debian's clang-format 14 and changes nothing. Exit status: 0 all formatted; 1 some differ
# (listed, one a line; "clang-format -i FILE" rewrites one); 2 clang-format missing or failing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || format=clang-format
if ! command -v "$format" >/dev/null; then
  echo "check-format: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- src tests bench fuzz | grep -E '\.(c|cc|cpp|h|hpp)$')
differ=()
for f in "${files[@]}"; do
  if ! err=$("$format" --dry-run --Werror "$f" 2>&1 >/dev/null); then
    # A difference is reported as a warning made an error; anything else is clang-format's own.
    if ! grep -q -- '-Wclang-format-violations' <<<"$err"; then
      echo "check-format: $format failed on $f:" >&2
      echo "$err" >&2
      exit 2
    fi
    differ+=("$f")
  fi
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format:" >&2
  printf '%s\n' "${differ[@]}"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
