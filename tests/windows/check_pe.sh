#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows cross build: the DLLs export exactly the C interface (the names the Linux
# libraries export, undecorated), and every DLL and program imports only Windows' own DLLs and
# the project's. Usage: check_pe.sh <windows build dir> <linux build dir or -> [objdump]
set -euo pipefail
win=$1
linux=${2:--}
objdump=${3:-objdump}
fail=0

exports() { # the export name table of a PE file
  "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort
}
imports() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u
}

# Windows' own DLLs and API sets, and the project's DLLs.
allowed='^(kernel32|user32|advapi32|ws2_32|setupapi|cfgmgr32|bcrypt|msvcrt|ucrtbase|ole32|shell32|shlwapi|api-ms-win-[a-z0-9-]+|libtarvel|libvexmoint|libvexmolog)\.dll$'

for lib in tarvel vexmoint vexmolog; do
  dll=$win/bin/lib$lib.dll
  [ -f "$dll" ] || { echo "missing $dll"; fail=1; continue; }
  got=$(exports "$dll")
  if echo "$got" | grep -Ev '^(comm|MXX|M17|M21|vexmo|vexmolog)_[A-Za-z0-9_]+$' | grep -q .; then
    echo "lib$lib.dll exports names outside its C interface:"
    echo "$got" | grep -Ev '^(comm|MXX|M17|M21|vexmo|vexmolog)_[A-Za-z0-9_]+$' | head
    fail=1
  fi
  if [ "$linux" != - ]; then
    so=$(ls "$linux"/src/*/lib$lib.so 2>/dev/null | head -1)
    if [ -n "$so" ]; then
      want=$(nm -D --defined-only "$so" | awk '{print $3}' | sort)
      if [ "$got" != "$want" ]; then
        echo "lib$lib.dll and $(basename "$so") export different names:"
        diff <(echo "$want") <(echo "$got") | head -20
        fail=1
      else
        echo "lib$lib.dll: $(echo "$got" | wc -l) exports, the same as $(basename "$so")"
      fi
    fi
  fi
done

for f in "$win"/bin/*.dll "$win"/bin/vexmoint-test.exe "$win"/bin/vexmo.exe; do
  [ -f "$f" ] || continue
  bad=$(imports "$f" | grep -Ev "$allowed" || true)
  if [ -n "$bad" ]; then
    echo "$(basename "$f") needs DLLs Windows does not have: $bad"
    fail=1
  fi
done
[ -f "$win/bin/vexmoint-test.exe" ] || { echo "missing vexmoint-test.exe"; fail=1; }
[ $fail = 0 ] && echo "PE checks passed: $win"
exit $fail
