#!/bin/sh
# expect-failure.sh TEXT COMMAND...: passes when COMMAND ends with status 1 and printed TEXT.
text=$1
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 1 ]; then
  echo "expected status 1, got $status" >&2
  exit 1
fi
printf '%s\n' "$out" | grep -qF -- "$text" || { echo "expected: $text" >&2; exit 1; }
