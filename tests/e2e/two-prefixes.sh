#!/usr/bin/env bash
# Two runs of the simulator at the same time, each in a Wine prefix of its own, each see only their
# own log: neither prefix shares its Documents folder (and so visora.log) with the other, nor with
# the user's home.
#   two-prefixes.sh WINE_RUN OTHER_WINE_RUN GAME_DIR WORK_DIR
# Each run loads the plug-in and asks it, many times over, for a setting in a section named after
# the run: every such question is a line of the log that names the run.
set -uo pipefail
wine_run=$1 other_wine_run=$2 game_dir=$3 work_dir=$4
source "$(cd "$(dirname "$0")" && pwd)/private-documents.sh"
require_private_documents "$wine_run"
require_private_documents "$other_wine_run"
"$other_wine_run" --start-server
trap '"$other_wine_run" --stop-server' EXIT

questions=300
rm -rf "$work_dir"
for run in RunAlpha RunBravo; do
  mkdir -p "$work_dir/$run"
  cp -r "$game_dir/." "$work_dir/$run/"
  {
    printf "vm atload\nload\n"
    for ((i = 0; i < questions; i++)); do echo "script Visora_Settings.GetSettingFloat \"$run\" \"fKey\""; done
    echo "log"
  } > "$work_dir/$run/commands.txt"
done

play() {
  local runner=$1 run=$2
  local script="Z:$(cd "$work_dir/$run" && pwd)/commands.txt"
  "$runner" "$work_dir/$run/SkyrimSE.exe" "${script//\//\\}" 2>&1 | tr -d '\r' > "$work_dir/$run/output.txt"
}
play "$wine_run" RunAlpha &
alpha=$!
play "$other_wine_run" RunBravo &
bravo=$!
wait "$alpha" "$bravo"

failed=0
check() {
  local run=$1 other=$2
  local output="$work_dir/$run/output.txt" own foreign
  own=$(grep -c "^log| .*$run" "$output")
  foreign=$(grep -c "^log| .*$other" "$output")
  if [ "$own" -ne "$questions" ] || [ "$foreign" -ne 0 ]; then
    echo "FAIL: $run's log holds $own of its $questions lines and $foreign of $other's (output: $output)"
    failed=1
  else
    echo "$run: its log holds its $questions lines and none of $other's"
  fi
}
check RunAlpha RunBravo
check RunBravo RunAlpha
exit $failed
