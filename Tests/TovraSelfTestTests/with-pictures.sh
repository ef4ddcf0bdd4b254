#!/bin/sh
# with-pictures.sh FOLDER "NAME..." COMMAND...: runs COMMAND and, when it passed, fails unless
# it wrote FOLDER/NAME.png afresh for every name (a name with an extension as it is).
folder=$1
names=$2
shift 2
mkdir -p "$folder"
stamp=$(mktemp "${TMPDIR:-/tmp}/tovra-pictures.XXXXXX") || exit 1
trap 'rm -f "$stamp"' EXIT
sleep 1 # the stamp's time must be older than any file written after it
"$@"
status=$?
[ "$status" -eq 0 ] || exit "$status"
for name in $names; do
  case $name in
  *.*) file=$folder/$name ;;
  *) file=$folder/$name.png ;;
  esac
  if [ ! "$file" -nt "$stamp" ]; then
    echo "picture not written: $file" >&2
    exit 1
  fi
done
