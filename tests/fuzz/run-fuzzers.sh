#!/usr/bin/env bash
# Runs each libFuzzer harness of a fuzz build for a few seconds; fails when one finds a fault.
#   run-fuzzers.sh BUILD_DIR [SECONDS]
# The seeds are the project's own INI files. What a run finds new stays in BUILD_DIR/fuzz-corpus,
# a failing input in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
build_dir=$(cd "$1" && pwd) seconds=${2:-10}
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

corpus="$build_dir/fuzz-corpus/settings-load"
seeds="$build_dir/fuzz-seeds/settings-load"
artifacts="$build_dir/fuzz-artifacts/"
log="$build_dir/fuzz-settings-load.log"
mkdir -p "$corpus" "$seeds" "$artifacts"
cp "$source_dir/dist/visora.ini" "$source_dir"/tests/unit/settings/golden/*.ini "$seeds/"

echo "settings_load_fuzzer: $seconds s"
if ! "$build_dir/tests/fuzz/settings_load_fuzzer" "$corpus" "$seeds" \
  -dict="$source_dir/tests/fuzz/settings.dict" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$artifacts" -print_final_stats=1 > "$log" 2>&1; then
  cat "$log"
  echo "FAIL: settings_load_fuzzer found a fault; the input is in $artifacts"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
