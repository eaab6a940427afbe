#!/usr/bin/env bash
# Builds the release a second time from a copy of the sources under another path, later, and checks
# that every shipped file has the same bytes as in this build:
#   check-reproducible.sh CMAKE SOURCE_DIR WORK_DIR WARNINGS_AS_ERRORS NAME=FILE...
# NAME=FILE: a shipped file of this build and its path relative to the build folder, which is where
# the second build has it too. Only the package target is built there.
set -uo pipefail
cmake=$1 source_dir=$2 work_dir=$3 werror=$4
shift 4
copy="$work_dir/source"
build="$copy/build/windows"

rm -rf "$work_dir"
mkdir -p "$copy"
# The sources as they are, less any build, the way a second clone of the commit holds them.
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - ||
  { echo "FAIL: cannot copy $source_dir to $copy"; exit 1; }
log="$work_dir/build.log"
if ! (cd "$copy" && "$cmake" --preset windows -DVISORA_WARNINGS_AS_ERRORS="$werror" &&
  "$cmake" --build --preset windows --target package) >"$log" 2>&1; then
  tail -30 "$log"
  echo "FAIL: the second build failed (its log: $log)"
  exit 1
fi
[ -x "$build/wine-run" ] && "$build/wine-run" --stop-server

failed=0
for pair in "$@"; do
  name=${pair%%=*} first=${pair#*=}
  second="$build/$name"
  if [ ! -f "$first" ] || [ ! -f "$second" ]; then
    echo "FAIL: $name is missing in a build ($first, $second)"
    failed=1
  elif ! cmp -s "$first" "$second"; then
    echo "FAIL: $name differs between the two builds: $(cmp "$first" "$second" | head -1)"
    failed=1
  else
    echo "same bytes: $name ($(wc -c <"$first") bytes, sha256 $(sha256sum "$first" | cut -c1-16))"
  fi
done
[ $failed -eq 0 ] || { echo "the second build stays in $work_dir"; exit 1; }
rm -rf "$work_dir"
echo "PASS: two builds in two folders give the same bytes"
