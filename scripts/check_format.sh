#!/usr/bin/env bash
# Lists the tracked C and C++ files that scripts/format.sh would change and
# exits non-zero when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=clang-format-16 # the version scripts/format.sh pins

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check_format: $CLANG_FORMAT not found; run scripts/setup.sh" >&2
  exit 2
fi
# One line per file whose formatted text differs from what is checked in.
unformatted=$(git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' \
  | CLANG_FORMAT="$CLANG_FORMAT" xargs -0 -r -n 20 -P "$(nproc)" sh -c \
    'for file; do "$CLANG_FORMAT" --style=file "$file" | cmp -s - "$file" || echo "$file"; done' sh \
  | sort)
if [ -n "$unformatted" ]; then
  echo "check_format: these files are not formatted (scripts/format.sh formats them):"
  echo "$unformatted"
  exit 1
fi
echo "check_format: every C/C++ file is formatted"
