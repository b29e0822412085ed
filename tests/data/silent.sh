#!/bin/sh
# Runs a command and fails when it fails or writes anything to standard error, which it shows.
# Usage: silent.sh COMMAND [ARG...]
err=$("$@" 2>&1 >/dev/null)
rc=$?
if [ $rc -ne 0 ] || [ -n "$err" ]; then
  printf '%s\n' "$err" >&2
  echo "silent.sh: '$*' exited $rc with the output above" >&2
  exit 1
fi
