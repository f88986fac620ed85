#!/bin/sh
# Compile launcher of the test files that are only checked: runs the compile
# command, whose -fsyntax-only writes no object file, then creates the empty
# object file, so that the build tool counts the file as compiled until it or
# a header it includes changes.
set -e
"$@"
object=
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    object=$argument
  fi
  previous=$argument
done
touch "$object"
