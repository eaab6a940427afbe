#!/usr/bin/env bash
# Runs one end-to-end scenario: the real visora.dll in the simulator under Wine.
#   run-scenario.sh WINE_RUN GAME_DIR WORK_DIR SCENARIO.sim [DATA_DIR]
# The scenario's commands run in a fresh copy of the game folder, with the shipped INI file; what the
# simulator prints (standard output and error, then its exit code) is normalised and compared with
# SCENARIO.expected.
# @SHARED_DATA@ in a scenario stands for the shared data folder beside the project (Windows path);
# a scenario whose first line is "# needs: @SHARED_DATA@/FILE" is skipped when that file is absent.
# @SCENARIO_DATA@ stands for DATA_DIR, the build's files for scenarios (Windows path).
set -uo pipefail
wine_run=$1 game_dir=$2 work_dir=$3 scenario=$4 data_dir=${5:-}
expected="${scenario%.sim}.expected"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
shared_data="$(cd "$source_dir/.." && pwd)/shared/data"

needs=$(sed -n '1s/^# needs: @SHARED_DATA@\///p' "$scenario")
if [ -n "$needs" ] && [ ! -f "$shared_data/$needs" ]; then
  echo "SKIPPED: $shared_data/$needs is not here"
  exit 77
fi

source "$source_dir/tests/e2e/private-documents.sh"
require_private_documents "$wine_run"

rm -rf "$work_dir"
mkdir -p "$work_dir"
cp -r "$game_dir/." "$work_dir/"
# The game folder's INI is a person's to edit and save from scripts; a scenario starts from the
# shipped one.
if [ -f "$work_dir/Data/SKSE/Plugins/visora.ini" ]; then
  cp "$source_dir/dist/visora.ini" "$work_dir/Data/SKSE/Plugins/visora.ini"
fi
data_shown=""
if [ -n "$data_dir" ]; then data_shown="Z:$(cd "$data_dir" && pwd)"; fi
sed -e "s|@SHARED_DATA@|Z:${shared_data//\//\\\\}|g" -e "s|@SCENARIO_DATA@|${data_shown//\//\\\\}|g" \
  "$scenario" > "$work_dir/scenario.txt"

script="Z:$(cd "$work_dir" && pwd)/scenario.txt"
"$wine_run" "$work_dir/SkyrimSE.exe" "${script//\//\\}" > "$work_dir/output.raw" 2>&1
echo "exit code $?" >> "$work_dir/output.raw"

bash "$source_dir/tests/e2e/normalise-output.sh" "$work_dir" "$data_dir" \
  < "$work_dir/output.raw" > "$work_dir/output.txt"

if ! diff -u "$expected" "$work_dir/output.txt"; then
  echo "FAIL: $(basename "$scenario") differs from $(basename "$expected") (actual output: $work_dir/output.txt)"
  exit 1
fi
echo "PASS: $(basename "$scenario")"
