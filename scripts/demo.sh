#!/usr/bin/env bash
# Builds everything and runs vexmoint-test against a simulated USB instrument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_DIR=$root/build "$root/scripts/build.sh"
sim=$root/build/src/sim/vexmo-sim
if [ ! -x "$sim" ]; then
  echo "no instrument simulator yet"
  exit 0
fi
exec "$sim" --usb -- "$root/build/src/tool/vexmoint-test"
