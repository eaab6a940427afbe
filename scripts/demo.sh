#!/usr/bin/env bash
# Builds everything (cross build) and runs the demo: the simulator loads visora.dll and shows what
# happened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
build/windows/wine-run --start-server
trap 'build/windows/wine-run --stop-server' EXIT
build/windows/wine-run build/windows/game/SkyrimSE.exe "$(pwd)/scripts/demo.txt"
echo
echo "== A second start, by the game's editor: the plug-in refuses and says why in its log"
printf 'editor on\nload\nlog\n' | build/windows/wine-run build/windows/game/SkyrimSE.exe
echo
echo "== A third start, without the ID database: the library refuses to load at all"
printf 'iddb omit\nload\nlog\n' | build/windows/wine-run build/windows/game/SkyrimSE.exe
