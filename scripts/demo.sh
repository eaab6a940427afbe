#!/usr/bin/env bash
# Builds everything (cross build) and tells the demo as a story: the game starts and loads
# visora.dll, faces blink and look, the console and other mods' scripts use the plug-in, a script
# saves its settings, and two starts are refused. Each build stage prints one line and keeps its
# output in a log, shown only when the stage fails. The story runs in a fresh copy of the game
# folder, so the game folder's own INI file stays as it is; the faces' trace is drawn into pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
demo=$build/demo
game=$demo/game
trace=$build/demo-trace.csv # where scripts/demo.txt writes it
pictures=$build/demo-pictures
mkdir -p "$build"

# stage TEXT LOG COMMAND...: runs COMMAND quietly; when it fails, shows the end of LOG and stops.
stage() {
  local text=$1 log=$2
  shift 2
  echo "$text"
  if ! "$@" >"$log" 2>&1; then
    echo "That failed. The end of $log:"
    tail -n 40 "$log"
    exit 1
  fi
}

# play COMMANDS-FILE|-: one start of the game in the demo's game folder; stops the demo when the
# simulator fails.
play() {
  local output
  if ! output=$("$build/wine-run" "$game/SkyrimSE.exe" "$@" 2>&1); then
    echo "$output"
    echo "The simulator failed (above)."
    exit 1
  fi
  echo "$output"
}

# What a player never sees: the lines of commands that only set a scene up or run the game's frames,
# and the simulator's own workings (the ID database it writes for itself, the loader's handles,
# records and listeners). The e2e scenarios check those.
internals='^(vm|dispatch|look|faceset|trace|frames|editor|iddb): |^load: ID database |^plugin [^:]*: (LoadLibrary ok|listener|FreeLibrary|query true)'
# shown: keeps what a player would watch for; a refused query without the loader's record it read.
shown() {
  grep -Ev "$internals" | sed 's/^\(plugin [^:]*: query false\):.*/\1: the plug-in declines to load/'
}

stage "Installing what is missing..." "$build/demo-deps.log" bash scripts/deps.sh
stage "Configuring..." "$build/demo-configure.log" cmake --preset windows
stage "Building (log: $build/demo-build.log)..." "$build/demo-build.log" cmake --build --preset windows
stage "Starting Wine..." "$build/demo-wine.log" "$build/wine-run" --start-server
trap '"$build/wine-run" --stop-server >/dev/null 2>&1' EXIT
# The story shows the plug-in's log: it must be this prefix's own, not one shared with the machine.
source tests/e2e/private-documents.sh
require_private_documents "$build/wine-run"
copy_game() {
  rm -rf "$demo"
  mkdir -p "$demo"
  cp -r "$build/game" "$game"
}
stage "Copying the game folder to $game..." "$build/demo-copy.log" copy_game
ini=$game/Data/SKSE/Plugins/visora.ini
cp "$ini" "$demo/visora.ini.before"
echo

play scripts/demo.txt | shown
# The INI file's lines that the save changed, before and after.
diff <(tr -d '\r' <"$demo/visora.ini.before") <(tr -d '\r' <"$ini") |
  sed -n -e 's/^< /  before: /p' -e 's/^> /  after:  /p' || true

echo
echo "== 6. Two refused starts, each with the plug-in's log"
echo "By the game's editor: the plug-in refuses and says why"
printf 'editor on\nload\nlog\n' | play | shown | sed 's/^/  /'
echo "Without the ID database (Data/SKSE/Plugins/version-1-5-97-0.bin): visora.dll does not load at all, and its log says why"
printf 'iddb omit\nload\nlog\n' | play | shown | sed 's/^/  /'

echo
echo "== 7. The trace and its pictures"
stage "Drawing the trace..." "$build/demo-plot.log" \
  /usr/bin/python3 scripts/plot-trace.py "$trace" "$pictures" Lydia Faendal Ysolda
echo "  every face's outputs, frame by frame: $trace"
echo "  Lydia: her eyes stop at the dashed ±fTrackEyeXY line while her target swings on: $pictures/lydia.png"
echo "  Faendal: his eyes held shut all along, so no blinks and no eye movement: $pictures/faendal.png"
echo "  Ysolda: her eyes wander about straight ahead; her lip-sync and brows at the bottom: $pictures/ysolda.png"
