#!/bin/sh
# expect-crash-reported.sh TEXT COMMAND...: passes when COMMAND, a self-test run of an
# application that crashes, ends with the crash's status (above 128) and printed TEXT.
text=$1
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -le 128 ]; then
  echo "expected a status above 128, got $status" >&2
  exit 1
fi
printf '%s\n' "$out" | grep -qF -- "$text" || { echo "expected: $text" >&2; exit 1; }
