#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into BUILD_DIR (default build/) with JOBS jobs (default: all cores);
# extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
