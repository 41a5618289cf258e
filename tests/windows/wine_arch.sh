# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by run_wine_tests.sh and installer_test.sh: the wine loader for a Windows architecture
# and a prefix of that architecture.

# shellcheck disable=SC2034 # wine and wineserver are the sourcing script's
# Sets wine, wineserver and WINEARCH for i686 (Debian's wine32, a win32 prefix) or x86_64
# (wine64, a win64 prefix).
wine_for_arch() { # i686|x86_64
  local package
  case $1 in
    x86_64) wine=$(command -v wine64 || echo /usr/lib/wine/wine64) package=wine64 WINEARCH=win64 ;;
    i686) wine=/usr/lib/wine/wine package=wine32:i386 WINEARCH=win32 ;;
    *) echo "unknown Windows architecture \"$1\": i686 or x86_64"; return 2 ;;
  esac
  export WINEARCH
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  [ -x "$wine" ] && return 0
  echo "$wine not found: install $package (scripts/install-deps.sh)"
  return 1
}

# Makes $WINEPREFIX a prefix of $WINEARCH: wine refuses one made for the other architecture.
wine_prefix() {
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -qx "#arch=$WINEARCH" "$WINEPREFIX/system.reg"; then
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
}

# Fails unless the program prints exactly the line given: a loader that cannot run a program
# (wine64 given a 32-bit one) exits 0 and prints nothing, so only the words count.
wine_says() { # expected line, program, arguments...
  local want=$1 got
  shift
  got=$("$wine" "$@" 2>/dev/null | tr -d '\r') || true
  [ "$got" = "$want" ] && return 0
  if [ -z "$got" ]; then
    echo "FAIL: $wine $* printed nothing: wine did not run it"
  else
    echo "FAIL: $wine $* printed \"$got\", not \"$want\""
  fi
  return 1
}
