#!/usr/bin/env bash
# Runs each libFuzzer harness of a fuzz build for a few seconds; prints "PASS: NAME" or, when one
# finds a fault, its log and "FAIL: NAME", and fails.
#   run-fuzzers.sh BUILD_DIR [SECONDS]
# What a run finds new stays in BUILD_DIR/fuzz-corpus/NAME, a failing input in
# BUILD_DIR/fuzz-artifacts/NAME.
set -uo pipefail
build_dir=$(cd "$1" && pwd) seconds=${2:-10}
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
status=0

# run_fuzzer NAME PROGRAM DICT|- MAX_LEN [SEED...]
run_fuzzer() {
  local name=$1 program=$2 dict=$3 max_len=$4
  shift 4
  local corpus="$build_dir/fuzz-corpus/$name" seeds="$build_dir/fuzz-seeds/$name"
  local artifacts="$build_dir/fuzz-artifacts/$name/" log="$build_dir/fuzz-$name.log"
  mkdir -p "$corpus" "$seeds" "$artifacts"
  if [ $# -gt 0 ]; then cp "$@" "$seeds/"; fi
  local dict_option=()
  if [ "$dict" != - ]; then dict_option=(-dict="$dict"); fi
  echo "$name: $seconds s"
  if "$build_dir/tests/fuzz/$program" "$corpus" "$seeds" "${dict_option[@]}" -max_total_time="$seconds" \
    -max_len="$max_len" -artifact_prefix="$artifacts" -print_final_stats=1 > "$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed 's/^/  /'
    echo "PASS: $name"
  else
    cat "$log"
    echo "$name found a fault; the input is in $artifacts"
    echo "FAIL: $name"
    status=1
  fi
}

# The INI reader, seeded with the project's own INI files.
run_fuzzer settings-load settings_load_fuzzer "$source_dir/tests/fuzz/settings.dict" 4096 \
  "$source_dir/dist/visora.ini" "$source_dir"/tests/unit/settings/golden/*.ini
# The face console command, seeded with lines of each kind.
run_fuzzer face-command face_command_fuzzer "$source_dir/tests/fuzz/face-command.dict" 600 \
  "$source_dir"/tests/fuzz/face-command-seeds/*
# Ellowyn's natives, from no seed: every input is a valid scene.
run_fuzzer script-natives script_natives_fuzzer - 400
# The kit's binding on random frames, from no seed: every input is a valid frame.
run_fuzzer script-binding script_binding_fuzzer - 200
# visora-pexc's compiler, seeded with a script of loops, arrays, branches and calls.
run_fuzzer pex-compile pex_compile_fuzzer "$source_dir/tests/fuzz/pex-compile.dict" 2000 \
  "$source_dir"/tests/fuzz/pex-compile-seeds/*
exit $status
