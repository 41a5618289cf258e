#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: a plain build, then (unless VEXMO_TEST_WINDOWS=0) the
# Windows cross builds with the x86_64 one under wine64, then (unless VEXMO_TEST_SANITIZERS=0)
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
if [ "${VEXMO_TEST_WINDOWS:-1}" != 0 ]; then
  echo "=== windows: i686 and x86_64 cross builds, x86_64 under wine64 ==="
  ARCHES=i686 "$root/scripts/build-windows.sh"
  ARCHES=x86_64 "$root/scripts/build-windows.sh" -DBUILD_TESTING=ON
  # 32-bit programs do not run on this kernel: the i686 build is checked, not run.
  for arch in i686 x86_64; do
    "$root/tests/windows/check_pe.sh" "$root/build-win-$arch" "$root/build" "$arch-w64-mingw32-objdump"
  done
  "$root/tests/windows/run_wine_tests.sh" "$root/build-win-x86_64" "$root/build"
fi
if [ "${VEXMO_TEST_SANITIZERS:-1}" != 0 ]; then
  # The umockdev preload library comes before the sanitizer runtime in test children.
  export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_suite "$root/build-asan" -DVEXMO_SANITIZE=address
  run_suite "$root/build-tsan" -DVEXMO_SANITIZE=thread
fi
