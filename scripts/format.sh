#!/usr/bin/env bash
# Formats the tracked C and C++ files in place with the repository's
# .clang-format. Files may be named to format only those.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=clang-format-16 # installed by scripts/setup.sh; another version lays code out differently

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found; run scripts/setup.sh" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  printf '%s\0' "$@" | xargs -0 "$CLANG_FORMAT" -i --style=file
else
  git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 -r -n 50 -P "$(nproc)" "$CLANG_FORMAT" -i --style=file
fi
