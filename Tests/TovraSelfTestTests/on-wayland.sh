#!/bin/sh
# on-wayland.sh MODE [SECOND]: runs the modes with scripts/selftest --wayland and passes when each
# launch said it ran as a native Wayland client and the run ended with status 0. Status 77 (a
# skip) where weston isn't installed.
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$("$here/scripts/selftest" --no-pictures --wayland "$@" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 77 ] && exit 77
if [ "$status" -ne 0 ]; then
  echo "on-wayland: the run ended with status $status" >&2
  exit 1
fi
launches=$#
native=$(printf '%s\n' "$out" | grep -cxF '[self-test] platform: wayland')
if [ "$native" -ne "$launches" ]; then
  echo "on-wayland: $native of $launches launches ran as a native Wayland client" >&2
  exit 1
fi
echo "on-wayland: $launches launches, each a native Wayland client, status 0"
