#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, the tests and the demo need, when run as root and
# something is missing. Without root it only reports what is missing.
# usage: install-deps.sh [--demo]   --demo: only what scripts/demo.sh builds and runs (the
#                                   libraries, vexmo-sim with its USB testbed, vexmoint-test)
set -euo pipefail
# Enough to configure and build the whole project with tests off (-DBUILD_TESTING=OFF).
demo=(build-essential cmake ninja-build pkg-config
      libudev-dev libumockdev-dev umockdev libsystemd-dev
      libcli11-dev nlohmann-json3-dev libssl-dev
      libhowardhinnant-date-dev tzdata libexpat1-dev libxlsxwriter-dev libsqlite3-dev)
# The tests, the Windows cross builds with wine64 (wine32 below), the report's browser check
# and the Python package.
rest=(git
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      python3-dbusmock dbus
      clang libclang-rt-14-dev clang-format
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 zip nsis
      chromium gdal-bin python3-gdal libreoffice-calc-nogui python3-openpyxl locales gpsd gpsd-clients
      python3-build python3-setuptools python3-wheel python3-venv python3-pytest python3-pandas python3-geopandas zsh)
case ${1:-} in
  --demo) packages=("${demo[@]}") ;;
  "") packages=("${demo[@]}" "${rest[@]}") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The i686 build runs under Debian's 32-bit wine (multiarch i386) of wine64's version: the two
# share libwine, which must be of one version on both architectures.
wine32=()
if [ -z "${1:-}" ] &&
  ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  wine32=(wine32:i386)
  v=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || true)
  [ -z "$v" ] || wine32=("wine32:i386=$v" "libwine:i386=$v")
fi
# The workbook's test reads it back under these locales.
locales_missing() {
  [ -n "${1:-}" ] && return 1
  for l in de_DE.utf8 en_US.utf8; do
    locale -a 2>/dev/null | grep -qx "$l" || return 0
  done
  return 1
}
generate_locales() {
  locales_missing "${1:-}" || return 0
  sed -i -E 's/^# *(de_DE.UTF-8 UTF-8|en_US.UTF-8 UTF-8)/\1/' /etc/locale.gen
  locale-gen >/dev/null
}
if [ ${#missing[@]} -eq 0 ] && [ ${#wine32[@]} -eq 0 ]; then
  locales_missing "${1:-}" || exit 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing locales (run as root to generate): de_DE.UTF-8 en_US.UTF-8" >&2
    exit 1
  fi
  generate_locales "${1:-}"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages (run as root to install): ${missing[*]} ${wine32[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]} ${wine32[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ ${#wine32[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" "${wine32[@]}"
generate_locales "${1:-}"
