#!/usr/bin/env bash
# Builds Kestrane and runs every test: the optimised build with all suites, then the unit
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
# The window suites need an X display: the optimised run gets a virtual one of its own.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset test -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
