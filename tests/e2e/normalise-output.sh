#!/usr/bin/env bash
# Normalises what the simulator printed, so that it compares with a golden file on any machine:
#   normalise-output.sh GAME_DIR [DATA_DIR] < RAW > TEXT
# Windows line ends lose their CR. Line numbers of log lines change with every edit of the source,
# and the game folder and the build's data lie wherever the build is (shown in Windows form): they
# become (N), GAME and @SCENARIO_DATA@; the rest stays as it was.
set -uo pipefail
game_dir=$1 data_dir=${2:-}

windows_form() { local shown="Z:$(cd "$1" && pwd)"; echo "${shown//\//\\}"; }
game_shown=$(windows_form "$game_dir")
data_shown=""
if [ -n "$data_dir" ]; then data_shown=$(windows_form "$data_dir"); fi

tr -d '\r' \
  | sed -E 's#([A-Za-z0-9_./-]+\.(cpp|h))\([0-9]+\): #\1(N): #g' \
  | GAME_SHOWN="$game_shown" DATA_SHOWN="$data_shown" awk '
      function hide(what, as) {
        if (what == "") return
        while ((at = index($0, what)) > 0) $0 = substr($0, 1, at - 1) as substr($0, at + length(what))
      }
      { hide(ENVIRON["GAME_SHOWN"], "GAME"); hide(ENVIRON["DATA_SHOWN"], "@SCENARIO_DATA@"); print }'
