#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: a plain build, then (unless VEXMO_TEST_SANITIZERS=0)
# the whole suite again under ASan+UBSan and under TSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

run_suite() { # build dir, cmake arguments...
  local dir=$1; shift
  echo "=== $(basename "$dir") ==="
  BUILD_DIR=$dir "$root/scripts/build.sh" "$@"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
}

run_suite "$root/build"
if [ "${VEXMO_TEST_SANITIZERS:-1}" != 0 ]; then
  # The umockdev preload library comes before the sanitizer runtime in test children.
  export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_suite "$root/build-asan" -DVEXMO_SANITIZE=address
  run_suite "$root/build-tsan" -DVEXMO_SANITIZE=thread
fi
