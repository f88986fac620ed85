#!/usr/bin/env bash
# Builds the release program at build/release/quillon.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build/release --target quillon
