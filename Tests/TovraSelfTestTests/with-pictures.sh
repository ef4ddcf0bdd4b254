#!/bin/sh
# with-pictures.sh FOLDER "NAME..." COMMAND...: runs COMMAND and, when it passed, fails unless
# it wrote FOLDER/NAME.png afresh for every name (a name with an extension as it is).
folder=$1
names=$2
shift 2
mkdir -p "$folder"
picture() {
  case $1 in
  *.*) echo "$folder/$1" ;;
  *) echo "$folder/$1.png" ;;
  esac
}
# A picture left by an earlier run is removed first, so any file there afterwards is this run's.
for name in $names; do
  rm -f "$(picture "$name")"
done
"$@"
status=$?
[ "$status" -eq 0 ] || exit "$status"
for name in $names; do
  file=$(picture "$name")
  if [ ! -f "$file" ]; then
    echo "picture not written: $file" >&2
    exit 1
  fi
done
