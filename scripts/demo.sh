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

# The lines of commands that only set a scene up.
setup_lines='^(vm|dispatch|look|faceset|trace|editor|iddb): '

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

play scripts/demo.txt | grep -Ev "$setup_lines"
# The INI file's lines that the save changed, before and after.
diff <(tr -d '\r' <"$demo/visora.ini.before") <(tr -d '\r' <"$ini") |
  sed -n -e 's/^< /  before: /p' -e 's/^> /  after:  /p' || true

echo
echo "== 6. Two refused starts, each with the plug-in's log"
echo "By the game's editor: the plug-in refuses and says why"
printf 'editor on\nload\nlog\n' | play | grep -Ev "$setup_lines" | sed 's/^/  /'
echo "Without the ID database: the library refuses to load at all"
printf 'iddb omit\nload\nlog\n' | play | grep -Ev "$setup_lines" | sed 's/^/  /'

echo
echo "== 7. The trace and its pictures"
stage "Drawing the trace..." "$build/demo-plot.log" \
  /usr/bin/python3 scripts/plot-trace.py "$trace" "$pictures" Lydia Faendal Ysolda
echo "  every face's outputs, frame by frame: $trace"
for actor in Lydia Faendal Ysolda; do
  echo "  $actor's blinks and eyes: $pictures/${actor,,}.png"
done
