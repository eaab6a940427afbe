#!/usr/bin/env bash
# Under Wine (Proton, the Steam Deck) mod managers link visora.ini into the game folder with a Unix
# symbolic or hard link, which Wine shows as a plain file. A script's save writes the file the link
# leads to, and the link stays a link.
#   save-through-unix-links.sh WINE_RUN GAME_DIR WORK_DIR
set -uo pipefail
wine_run=$1 game_dir=$2 work_dir=$3
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
source "$source_dir/tests/e2e/private-documents.sh"
require_private_documents "$wine_run"

failed=0
fail() {
  echo "FAIL: $kind link: $*"
  failed=1
  kind_failed=1
}

# The shipped file with the value the script sets, without line ends (Windows writes CR LF).
expected=$(tr -d '\r' < "$source_dir/dist/visora.ini" |
  sed 's/^fBlinkDownTime = 0\.040000$/fBlinkDownTime = 0.250000/')
content_of() { tr -d '\r' < "$1"; }

for kind in symbolic hard; do
  kind_failed=0
  game="$work_dir/$kind/game"
  plugins="$game/Data/SKSE/Plugins"
  staged="$work_dir/$kind/mods/Visora/visora.ini" # the mod manager's own copy, outside the game
  rm -rf "$work_dir/$kind"
  mkdir -p "$game" "$(dirname "$staged")"
  cp -r "$game_dir/." "$game/"
  cp "$source_dir/dist/visora.ini" "$staged"
  rm -f "$plugins/visora.ini"
  if [ $kind = symbolic ]; then
    ln -s "$staged" "$plugins/visora.ini"
  else
    ln "$staged" "$plugins/visora.ini"
  fi
  inode=$(stat -c %i "$staged")
  printf '%s\n' 'vm atload' 'load' \
    'script Visora_Settings.SetSettingFloat "Blinking" "fBlinkDownTime" 0.25' \
    'script Visora_Settings.SaveSettings' 'log' > "$work_dir/$kind/commands.txt"

  script="Z:$(cd "$work_dir/$kind" && pwd)/commands.txt"
  "$wine_run" "$game/SkyrimSE.exe" "${script//\//\\}" 2>&1 | tr -d '\r' > "$work_dir/$kind/output.txt"

  if ! grep -q '^log: .*visora\.log, 0 lines$' "$work_dir/$kind/output.txt"; then
    fail "the plug-in logged something or did not run (output: $work_dir/$kind/output.txt)"
  fi
  if [ "$(content_of "$staged")" != "$expected" ]; then
    fail "the linked file $staged does not hold the saved values"
  fi
  beside=$(cd "$plugins" && ls -A | grep -v '^visora\.ini$' | grep '^visora\.ini')
  if [ -n "$beside" ]; then
    fail "the save left files beside the link: $beside"
  fi
  if [ $kind = symbolic ]; then
    if [ ! -L "$plugins/visora.ini" ] || [ "$(readlink "$plugins/visora.ini")" != "$staged" ]; then
      fail "visora.ini is no longer the link to $staged"
    fi
  elif [ "$(stat -c %i "$plugins/visora.ini")" != "$inode" ] || [ "$(stat -c %h "$staged")" != 2 ]; then
    fail "visora.ini is no longer a second name of $staged"
  fi
  [ $kind_failed = 0 ] && echo "$kind link: the save wrote $staged, and visora.ini is still the link"
done
exit $failed
