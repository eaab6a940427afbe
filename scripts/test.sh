#!/usr/bin/env bash
# Runs every test of both builds: the cross build under Wine, the native build with
# AddressSanitizer and UBSan, the concurrency tests under ThreadSanitizer, and a short run of each
# libFuzzer harness. Ends with one line per build and a last line "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

results=()
for preset in windows native native-tsan; do
  echo "=== $preset ==="
  junit="$PWD/build/$preset/test-results.xml"
  rm -f "$junit"
  if cmake --preset "$preset" -DVISORA_WARNINGS_AS_ERRORS=$werror >/dev/null &&
    cmake --build --preset "$preset"; then
    # The whole output of passed tests too, so that the summary can name what they skipped inside.
    ctest --preset "$preset" -j2 --output-junit "$junit" --test-output-size-passed 1000000
    results+=("$preset=$junit")
  else
    results+=("$preset=build-failed")
  fi
done

# The libFuzzer harnesses, a short bounded run each.
echo "=== fuzz ==="
fuzz_results="$PWD/build/fuzz/fuzz-results.txt"
if cmake --preset fuzz -DVISORA_WARNINGS_AS_ERRORS=$werror >/dev/null && cmake --build --preset fuzz; then
  bash tests/fuzz/run-fuzzers.sh build/fuzz 10 | tee "$fuzz_results"
  results+=("fuzz=$fuzz_results")
else
  results+=("fuzz=build-failed")
fi

echo
python3 scripts/test-summary.py "${results[@]}"
