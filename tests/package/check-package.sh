#!/usr/bin/env bash
# Installs the download as a player does and plays every feature of the plug-in from it:
#   check-package.sh CMAKE WINE_RUN SKYRIMSE_EXE PACKAGE_ZIP WORK_DIR SCENARIO.sim [CHECKER]
# CHECKER, the player's checker program as built: its shipped copy must lie beside the package zip,
# and it is run in the game folder after the scenario.
# The zip's listing, the game folder after unpacking the package into the data folder of a game
# folder that held only the simulator and the script extender's stand-ins beside it, the simulator's
# output for SCENARIO (normalised as the end-to-end scenarios' is) and the INI file that a script
# saved are compared with SCENARIO.expected.
set -uo pipefail
cmake=$1 wine_run=$2 simulator=$3 package=$4 work_dir=$5 scenario=$6 checker=${7:-}
expected="${scenario%.sim}.expected"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
game_dir="$work_dir/game"
ini="$game_dir/Data/SKSE/Plugins/visora.ini"
# Counted on the raw bytes: the simulator's own INI listing drops the CRs.
line_ends() {
  local without_cr
  without_cr=$(grep -vc $'\r$' "$1")
  if [ "$without_cr" -eq 0 ]; then echo "every line ends in CR LF"; else echo "$without_cr lines end without CR"; fi
}

# Each line of an INI file after the section it is in, so that a changed line shows its section.
with_sections() { tr -d '\r' < "$1" | awk '/^\[/ { section = $0 } { print section " " $0 }'; }

[ -f "$package" ] || { echo "FAIL: $package is not there (the package.make test makes it)"; exit 1; }
shipped_checker=""
if [ -n "$checker" ]; then
  shipped_checker="$(dirname "$package")/$(basename "$checker")"
  [ -f "$shipped_checker" ] || { echo "FAIL: $(basename "$checker") is not beside $(basename "$package")"; exit 1; }
fi
source "$source_dir/tests/e2e/private-documents.sh"
require_private_documents "$wine_run"
rm -rf "$work_dir"
mkdir -p "$game_dir/Data"
# The script extender's two files, which players install from it, not from the download: here the
# stand-ins that the build puts beside the simulator.
cp "$simulator" "$(dirname "$simulator")/skse64_loader.exe" "$(dirname "$simulator")/skse64_1_5_97.dll" "$game_dir/"
(cd "$game_dir/Data" && "$cmake" -E tar xf "$package") || { echo "FAIL: cannot unpack $package"; exit 1; }
cp "$ini" "$work_dir/shipped.ini"
before=$(cd "$game_dir" && find . -type f | sed 's|^\./|  |' | sort)

scenario_shown="Z:$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")"
"$wine_run" "$game_dir/SkyrimSE.exe" "${scenario_shown//\//\\}" > "$work_dir/output.raw" 2>&1
status=$?

{
  echo "package:"
  "$cmake" -E tar tf "$package" | sed 's/^/  /'
  echo "game folder before the run:"
  echo "$before"
  echo "simulator:"
  bash "$source_dir/tests/e2e/normalise-output.sh" "$game_dir" < "$work_dir/output.raw"
  echo "exit code $status"
  text="the text of dist/visora.ini"
  cmp -s "$source_dir/dist/visora.ini" <(tr -d '\r' < "$work_dir/shipped.ini") || text="NOT $text"
  echo "shipped visora.ini: $(line_ends "$work_dir/shipped.ini"), $text"
  echo "saved visora.ini: $(line_ends "$ini")"
  echo "saved visora.ini against the shipped one:"
  diff --old-line-format='- %L' --new-line-format='+ %L' --unchanged-line-format='' \
    <(with_sections "$work_dir/shipped.ini") <(with_sections "$ini")
  if [ -n "$shipped_checker" ]; then
    # The checker as a player runs it: from the game folder, after the game wrote its ID database.
    echo "$(basename "$shipped_checker") beside the zip, run in the game folder:"
    (cd "$game_dir" && "$wine_run" "$shipped_checker") 2>&1 | tr -d '\r'
    echo "exit code ${PIPESTATUS[0]}"
  fi
} > "$work_dir/output.txt"

if ! diff -u "$expected" "$work_dir/output.txt"; then
  echo "FAIL: $(basename "$scenario") differs from $(basename "$expected") (actual output: $work_dir/output.txt)"
  exit 1
fi
echo "PASS: $(basename "$scenario")"
