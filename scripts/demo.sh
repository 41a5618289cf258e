#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs vexmoint-test against a simulated USB instrument. The set-up and
# the build report on stderr; stdout carries only the program's printout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2
BUILD_DIR=$root/build "$root/scripts/build.sh" >&2
sim=$root/build/src/sim/vexmo-sim
if [ ! -x "$sim" ]; then
  echo "no instrument simulator yet" >&2
  exit 0
fi
exec "$sim" --usb -- "$root/build/src/tool/vexmoint-test"
