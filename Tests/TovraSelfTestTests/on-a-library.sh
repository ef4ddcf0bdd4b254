#!/bin/sh
# on-a-library.sh APP: a self-test given a library it didn't make refuses it and leaves every
# file as it was.
set -u
app=$1
exec "$(dirname "$0")/../../scripts/with-test-keyring" no-bus sh -c '
  library="$TOVRA_KEYRING_SANDBOX/library"
  mkdir -p "$library" && printf "notes" > "$library/tovranotes.sqlite3"
  TOVRANOTES_DATA_DIR="$library" TOVRANOTES_SELF_TEST=vault QT_QPA_PLATFORM=offscreen "$1"
  status=$?
  [ "$(ls -A "$library")" = "tovranotes.sqlite3" ] && [ "$(cat "$library/tovranotes.sqlite3")" = "notes" ] \
    || { echo "the library changed" >&2; exit 2; }
  exit $status' sh "$app"
