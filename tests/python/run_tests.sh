#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the wheel from BUILD_DIR, installs it into a fresh venv (with Debian's pandas and
# pytest from the system site packages) and runs the Python tests from outside the source tree,
# so that the installed package is the one imported.
# usage: run_tests.sh BUILD_DIR SOURCE_DIR VEXMO_SIM VEXMO_BIN [PYTEST ARGS...]
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
VEXMO_SIM=$(realpath "$3") VEXMO_BIN=$(realpath "$4")
export VEXMO_SIM VEXMO_BIN
shift 4
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source/python/build_wheel.sh" "$build" "$work/dist" >/dev/null
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-deps "$work/dist"/vexmoint-*.whl
cd "$work"
# No bytecode or cache is left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$source/tests/python" "$@"
