#!/usr/bin/env bash
# Builds the release program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build/release/quillon --help
