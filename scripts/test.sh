#!/usr/bin/env bash
# Runs every test of both builds: the cross build under Wine, the native build with
# AddressSanitizer and UBSan, the concurrency tests under ThreadSanitizer, and a short run of each
# libFuzzer harness.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

status=0
for preset in windows native native-tsan; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DVISORA_WARNINGS_AS_ERRORS=$werror >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2 || status=1
done

# The libFuzzer harnesses, a short bounded run each.
echo "=== fuzz ==="
cmake --preset fuzz -DVISORA_WARNINGS_AS_ERRORS=$werror >/dev/null
cmake --build --preset fuzz
bash tests/fuzz/run-fuzzers.sh build/fuzz 10 || status=1
exit $status
