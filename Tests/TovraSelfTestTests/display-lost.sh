#!/bin/bash
# display-lost.sh SELFTEST MODE TEXT: runs the self-test MODE and, once it has printed TEXT, ends
# the run's display (its Xvfb). Passes when the application then ends with status 1, having said
# the display broke, and without its teardown crashing or failing the work still under way.
set -u
selftest=$1 mode=$2 text=$3
out=$(mktemp "${TMPDIR:-/tmp}/display-lost.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$selftest" --no-pictures "$mode" >"$out" 2>&1 &
run=$!
# Up to a minute and a half on a loaded machine.
for _ in $(seq 1 900); do
  grep -qF -- "$text" "$out" && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
# The run's own display: its Xvfb child still running (one that lost a display number to another
# run may not be reaped yet).
display=
for child in $(cat "/proc/$run/task/$run/children" 2>/dev/null); do
  if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = Xvfb ] && [ "$(cut -d' ' -f3 "/proc/$child/stat" 2>/dev/null)" != Z ]; then
    display=$child
  fi
done
if ! grep -qF -- "$text" "$out" || [ -z "$display" ]; then
  wait "$run"
  cat "$out"
  echo "display-lost: the run never printed: $text" >&2
  exit 1
fi
kill "$display"
wait "$run"
status=$?
cat "$out"
if [ "$status" -ne 1 ]; then
  echo "display-lost: expected status 1, got $status" >&2
  exit 1
fi
grep -qF 'The X11 connection broke' "$out" || { echo "display-lost: the application never said its display broke" >&2; exit 1; }
# What the application's own teardown would say, run under work still going on.
after=$(sed -n '/The X11 connection broke/,$p' "$out" |
  grep -e 'ended by a fatal signal' -e 'highlight.js unavailable' -e 'Quitting with work still running')
if [ -n "$after" ]; then
  echo "display-lost: the application went on after its display broke:" >&2
  printf '%s\n' "$after" >&2
  exit 1
fi
echo "display-lost: ended with status 1 once its display had gone"
