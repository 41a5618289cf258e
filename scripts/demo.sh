#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what the demo runs and runs vexmoint-test against a simulated USB instrument: only the
# demo's Debian packages, tests off, only the simulator and vexmoint-test with the libraries,
# in BUILD_DIR (default build-demo/, apart from the full build scripts/test.sh makes in build/).
# The set-up and the build report on stderr; stdout carries only the program's printout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-demo}
"$root/scripts/install-deps.sh" --demo >&2
cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF >&2
cmake --build "$build" -j "$(nproc)" --target vexmo-sim vexmoint-test >&2
sim=$build/src/sim/vexmo-sim
if [ ! -x "$sim" ]; then
  echo "no instrument simulator yet" >&2
  exit 0
fi
exec "$sim" --usb -- "$build/src/tool/vexmoint-test"
