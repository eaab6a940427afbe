#!/usr/bin/env bash
# Runs every test of both builds: the cross build under Wine, the native build with
# AddressSanitizer and UBSan, and the concurrency tests under ThreadSanitizer.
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
exit $status
