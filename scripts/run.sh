#!/usr/bin/env bash
# Builds Kestrane (optimised) and starts it with the given arguments, usually a folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrane
exec "$root/build/release/program/kestrane" "$@"
