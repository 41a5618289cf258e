#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test, one stage after another, each building only what it runs:
#   format             the C and C++ sources against .clang-format (scripts/check-format.sh);
#   plain              the whole suite, fuzz corpus replays and full-length soaks included;
#   clang thread-safety  libtarvel, libvexmoint, libvexmolog and vexmo built by clang with
#                      -Werror=thread-safety;
#   windows            (unless VEXMO_TEST_WINDOWS=0) for i686 and then x86_64: the cross
#                      build with its tests, its DLLs' exports and imports (check_pe.sh),
#                      and under wine in a prefix of that architecture (i686: Debian's
#                      wine32, 32-bit; x86_64: wine64) the unit and transport tests, vexmo.exe's
#                      COM and TCP downloads from the simulator compared by bytes, the
#                      held-file and double-click cases and the installer
#                      (run_wine_tests.sh, installer_test.sh);
#   asan, tsan         (unless VEXMO_TEST_SANITIZERS=0) the suite under ASan+UBSan and under
#                      TSan, without benchmarks and fuzz replays, with shortened soaks.
# Every stage builds with VEXMO_WERROR: a warning fails it.
# Each stage ends with its time ("=== plain: 412 s ==="), the run with the total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

run_start=$SECONDS
stage() { # name, command...: runs the command and reports its time, failed or not
  local name=$1 start=$SECONDS
  shift
  echo "=== $name ==="
  if "$@"; then
    echo "=== $name: $((SECONDS - start)) s ==="
  else
    echo "=== $name: FAILED after $((SECONDS - start)) s (total $((SECONDS - run_start)) s) ==="
    exit 1
  fi
}

suite() { # build dir, cmake arguments...
  local dir=$1
  shift
  BUILD_DIR=$dir "$root/scripts/build.sh" -DVEXMO_WERROR=ON "$@" &&
    (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
}

# The thread-safety analysis is clang's; only the annotated libraries are built, no tests run.
clang_thread_safety() {
  cmake -S "$root" -B "$root/build-clang" -G Ninja -DBUILD_TESTING=OFF -DVEXMO_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety" >/dev/null &&
    cmake --build "$root/build-clang" -j "$(nproc)" --target tarvel vexmoint vexmolog vexmo
}

# Both architectures run, and each one's time is shown; the stage fails when either failed.
windows() {
  local arch start failed=()
  for arch in i686 x86_64; do
    start=$SECONDS
    ARCHES=$arch "$root/scripts/build-windows.sh" -DVEXMO_WERROR=ON -DBUILD_TESTING=ON &&
      "$root/tests/windows/check_pe.sh" "$root/build-win-$arch" "$root/build" \
        "$arch-w64-mingw32-objdump" &&
      "$root/tests/windows/run_wine_tests.sh" "$arch" "$root/build-win-$arch" "$root/build" ||
      failed+=("$arch")
    echo "--- windows $arch: $((SECONDS - start)) s"
  done
  [ ${#failed[@]} = 0 ] || { echo "windows: failed for ${failed[*]}"; return 1; }
}

stage format "$root/scripts/check-format.sh"
stage plain suite "$root/build"
stage "clang thread-safety" clang_thread_safety
if [ "${VEXMO_TEST_WINDOWS:-1}" != 0 ]; then
  stage windows windows
fi
if [ "${VEXMO_TEST_SANITIZERS:-1}" != 0 ]; then
  # The umockdev preload library comes before the sanitizer runtime in test children.
  export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp
  # The fuzz corpora replay in the plain build; the soaks run shorter here (tests/e2e).
  lean=(-DVEXMO_BENCH=OFF -DVEXMO_FUZZ=OFF -DVEXMO_FUZZ_REPLAY=OFF)
  stage asan suite "$root/build-asan" -DVEXMO_SANITIZE=address "${lean[@]}"
  stage tsan suite "$root/build-tsan" -DVEXMO_SANITIZE=thread "${lean[@]}"
fi
echo "=== total: $((SECONDS - run_start)) s ==="
