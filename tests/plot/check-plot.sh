#!/usr/bin/env bash
# The demo's pictures: a trace the simulator writes with the plug-in loaded is drawn by
# scripts/plot-trace.py into PNG files, the figure shows what the faces did (check_pictures.py), and
# a CSV that is not such a trace is refused by name. The INI lowers the eye-turn limits, so that a
# limit line drawn at the defaults shows as wrong.
#   check-plot.sh WINE_RUN GAME_DIR WORK_DIR
set -uo pipefail
wine_run=$1 game_dir=$2 work_dir=$3
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
plot="$source_dir/scripts/plot-trace.py"
# Debian's python3, the one scripts/deps.sh installs python3-matplotlib for.
python=/usr/bin/python3

if ! "$python" -c "import matplotlib" 2>/dev/null; then
  echo "SKIPPED: python3-matplotlib is not installed (scripts/deps.sh installs it)"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work_dir"
mkdir -p "$work_dir"
cp -r "$game_dir/." "$work_dir/"
heading_limit=15 pitch_limit=10
sed -e "s/^fTrackEyeXY = .*/fTrackEyeXY = $heading_limit/" -e "s/^fTrackEyeZ = .*/fTrackEyeZ = $pitch_limit/" \
  "$source_dir/dist/visora.ini" >"$work_dir/Data/SKSE/Plugins/visora.ini"
(cd "$work_dir" && printf '%s\n' 'vm atload' load 'dispatch 8' 'look Lydia at Player' 'faceset Faendal hold on' \
  'faceset Ysolda talk on' 'faceset Ysolda brows on' 'trace trace.csv' 'frames 240' 'trace off' |
  "$wine_run" ./SkyrimSE.exe) \
  > "$work_dir/simulator.txt" 2>&1 || fail "the simulator failed (its output: $work_dir/simulator.txt)"

# A PNG: its signature, a width and height (IHDR, big-endian) of a readable picture, and a file
# size that only a compressed one has.
check_png() {
  local png=$1
  [ -f "$png" ] || fail "$png was not written"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  local width height size
  width=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  height=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  size=$(stat -c %s "$png")
  { [ "$width" -ge 600 ] && [ "$width" -le 4000 ] && [ "$height" -ge 400 ] && [ "$height" -le 2000 ]; } ||
    fail "$png is ${width}x${height} pixels"
  { [ "$size" -ge 10000 ] && [ "$size" -lt $((width * height)) ]; } ||
    fail "$png holds $size bytes for ${width}x${height} pixels"
  echo "ok: $png, ${width}x${height}, $size bytes"
}

"$python" "$plot" "$work_dir/trace.csv" "$work_dir/pictures" Lydia Faendal || fail "drawing into a folder failed"
check_png "$work_dir/pictures/lydia.png"
check_png "$work_dir/pictures/faendal.png"
"$python" "$plot" "$work_dir/trace.csv" "$work_dir/both.png" Lydia Faendal || fail "drawing into one file failed"
check_png "$work_dir/both.png"
"$python" "$source_dir/tests/plot/check_pictures.py" "$plot" "$work_dir/trace.csv" "$heading_limit" "$pitch_limit" ||
  fail "the pictures do not show what the trace holds (above)"

# A trace from before the held eyes and the eye-turn limits were written, and an actor the trace
# does not hold.
cut -d, -f1-4,6-14,17- "$work_dir/trace.csv" >"$work_dir/old-trace.csv"
refused() {
  local expected=$1
  shift
  local message status
  message=$("$python" "$plot" "$@" 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "plot-trace.py $* exited with $status, not 1: $message"
  [ "$message" = "$expected" ] || fail "plot-trace.py $* said \"$message\", not \"$expected\""
  [ ! -e "$work_dir/refused.png" ] || fail "plot-trace.py $* wrote a picture anyway"
  echo "ok: refused: $message"
}
refused "plot-trace.py: $work_dir/old-trace.csv is not a face trace of this simulator: it lacks the column(s) holdEyesClosed, fTrackEyeXY, fTrackEyeZ (the \`trace FILE\` command writes them)" \
  "$work_dir/old-trace.csv" "$work_dir/refused.png" Lydia
refused "plot-trace.py: $work_dir/trace.csv holds fewer than two frames of Mudcrab (actors in it: Faendal, Lydia, Player, Ysolda)" \
  "$work_dir/trace.csv" "$work_dir/refused.png" Mudcrab
echo "PASS: plot-trace.py"
