#!/usr/bin/env bash
# Start-up as a whole: the real visora.dll in the simulator once per fault of start-up's failure
# table, each run with the same probe after load. Each run becomes one row of what stayed in place,
# followed by its log lines; the rows and the order of the load under `debug on` are compared with
# startup.expected.
#   run-startup.sh WINE_RUN GAME_DIR WORK_DIR
# The game folder's INI sets fTrackSpeed to 4.25 (shipped: 5.0, host: 3.0), so that value seen in
# the host's settings or through a script shows that start-up loaded the settings.
set -uo pipefail
wine_run=$1 game_dir=$2 work_dir=$3
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../../.." && pwd)"
expected="$here/startup.expected"
source "$source_dir/tests/e2e/private-documents.sh"
require_private_documents "$wine_run"
# The table's columns: row, load, the module after load, then what stayed in place.
columns="%-42s %-15s %-9s %-8s %-8s %-10s %-7s %-9s %-11s %-12s %-9s %s"

# name | what is done before load (commands joined by ;)
rows=(
  "no failure|"
  "no failure, script VM at load|vm atload"
  "INI file gone once the listener registers|removeini atlistener"
  "listener refused|listeners refuse"
  "no trampoline block|nearmemory exhaust"
  "listener refused, no trampoline block|listeners refuse; nearmemory exhaust"
  "trampoline out of the face node's reach|nearmemory far"
  "face update's first instruction unmovable|faceupdate unhookable"
  "face update held by another plug-in|faceupdate held"
  "natives refused, the first|papyrus refuse"
  "natives refused, the second|papyrus refuse 2"
  "loaded in the editor|editor on"
  "an interface withheld|withhold 5"
  "no ID database|iddb omit"
  "ID database of another version|iddb version 1.6.640.0"
  "ID database without an ID|iddb drop 25983"
)

# After load: the listener gets data-loaded, a script VM takes the kept registrations, then every
# piece of start-up is looked at from the host's side.
probe_after_load() {
  local vm_at_load=$1
  cat <<'PROBE'
debug off
hostcode
dispatch 8
hostsettings
PROBE
  if [ "$vm_at_load" = no ]; then echo "vm create"; fi
  cat <<'PROBE'
natives
script Visora_Settings.GetSettingFloat "EyesMovement" "fTrackSpeed"
patches
trampoline
frames 1
items
select Lydia
console mfg info
log
PROBE
}

# One run's output becomes its row: the load's result, what stayed, then the log lines.
condense() {
  local name=$1 output=$2
  awk -v name="$name" -v columns="$columns" '
    function yes(flag) { return flag ? "yes" : "no" }
    # An address in a log line (%p: 16 hex digits) changes with the build.
    BEGIN { for (i = 0; i < 16; i++) address = address "[0-9A-Fa-f]" }
    /^plugin visora.dll: load true$/ { load = "true"; module = "mapped" }
    /^plugin visora.dll: load false; / { load = "false" }
    /^plugin visora.dll: query false/ { load = "query refused" }
    /^plugin visora.dll: LoadLibrary failed/ { load = "library refused"; module = "-" }
    /^plugin visora.dll: (load false; )?FreeLibrary: unmapped$/ { module = "unmapped" }
    /^plugin visora.dll: load false; FreeLibrary: the module stays mapped/ { module = "pinned" }
    /^dispatch: message 8 \(DataLoaded\) from SKSE to visora.dll$/ { listener = 1 }
    /^  slot +[0-9]+ \+0x[0-9A-F]+ fTrackSpeed / { hostTrack = $5 }
    /^script: Visora_Settings.GetSettingFloat\(.*\) = .* \(Float\)$/ { scriptTrack = $(NF - 1) }
    /^natives: [0-9]+ bound$/ { inNatives = 1; next }
    inNatives && /^  [A-Za-z_]+\./ {
      split($1, part, ".")
      if (!(part[1] in seen)) { seen[part[1]] = 1; natives = natives (natives == "" ? "" : ", ") part[1] }
      next
    }
    { inNatives = 0 }
    /^  26417\+0x139: EB 47$/ { bytePatches++ }
    /^  25979\+0x52: 90 90$/ { bytePatches++ }
    /^  26407\+0x2E3: FF 25 / { faceNodePatch = 1 }
    /^  block: .* 1024 bytes committed$/ { trampoline = 1 }
    /^  25963 +function final face update step, [1-9][0-9]* calls?$/ { updateHook = 1 }
    /^console: #\tExpression/ { consoleHook = 1 }
    /^debug: off$/ { probing = 1 }
    probing && /^hostcode: / && hostCode == "" {
      places = substr($0, 11); total = split(places, place, ", "); hostCode = ""; changed = 0
      for (i = 1; i <= total; i++) {
        if (place[i] ~ / changed$/) {
          changed++
          hostCode = hostCode (hostCode == "" ? "" : ", ") substr(place[i], 1, length(place[i]) - 8)
        }
      }
      hostCode = changed == 0 ? "none" : changed == total ? "all" : hostCode
    }
    /^log\| / {
      line = substr($0, 6)
      sub(/\([0-9]+\): /, ": ", line)
      gsub(address, "<address>", line)
      logLines[++logCount] = line == "" ? "(an empty line)" : line
    }
    END {
      if (hostTrack == "4.2500" || scriptTrack == "4.2500") settings = "yes"
      else if (listener || scriptTrack != "") settings = "no"
      else settings = "-"
      if (natives == "") natives = "none"
      if (hostCode == "") hostCode = "-"
      printf columns "\n", name, load, module, settings, yes(listener), yes(trampoline),
             bytePatches == 2 ? "yes" : bytePatches == 0 ? "no" : "partly", yes(faceNodePatch),
             yes(updateHook), yes(consoleHook), hostCode, natives
      for (i = 1; i <= logCount; i++) printf "    log %s\n", logLines[i]
    }' "$output"
}

# The load of one row from its debug trace: the loader's lines from the query to the load's result,
# the host code after each registration, and the VM's bindings (those of one class on one line).
condense_order() {
  awk '
    /^debug: on$/ { on = 1; next }
    /^debug: off$/ { on = 0 }
    !on { next }
    /^plugin visora.dll: (query|load|listener|Papyrus)/ { flush(); print "  " substr($0, 20); next }
    /^hostcode: / { flush(); print "    " $0; next }
    /^vm: slot 0x18 BindNativeMethod\(/ {
      split(substr($0, 32), part, ".")
      if (part[1] != class) { flush(); class = part[1] }
      functions = functions (functions == "" ? "" : ", ") substr(part[2], 1, length(part[2]) - 1)
    }
    function flush() {
      if (class != "") print "  natives bound: " class "." "{" functions "}"
      class = ""; functions = ""
    }
    END { flush() }'
}

rm -rf "$work_dir"
mkdir -p "$work_dir"
actual="$work_dir/startup.txt"
{
  printf "$columns\n" row load module settings listener trampoline byte "face node" "face update" \
    "face command" "host code" natives
  printf "$columns\n" "" "" "" "" "" "" patches patch hook hook changed ""
} | sed 's/ *$//' > "$actual"
order_rows=("no failure" "no failure, script VM at load")
for row in "${rows[@]}"; do
  name=${row%%|*} setup=${row#*|}
  run="$work_dir/${name//[^A-Za-z0-9]/-}"
  mkdir -p "$run"
  cp -r "$game_dir/." "$run/"
  sed 's/^fTrackSpeed = .*/fTrackSpeed = 4.250000/' "$source_dir/dist/visora.ini" \
    > "$run/Data/SKSE/Plugins/visora.ini"
  vm_at_load=no
  {
    IFS=';' read -ra commands <<< "$setup"
    for command in "${commands[@]}"; do
      command=$(echo "$command" | sed 's/^ *//; s/ *$//')
      [ -n "$command" ] && echo "$command"
      [ "$command" = "vm atload" ] && vm_at_load=yes
    done
    echo "hostcode watch"
    echo "debug on"
    echo "load"
    probe_after_load "$vm_at_load"
  } > "$run/probe.txt"
  script="Z:$(cd "$run" && pwd)/probe.txt"
  "$wine_run" "$run/SkyrimSE.exe" "${script//\//\\}" 2>&1 | tr -d '\r' > "$run/output.txt"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "FAIL: the simulator stopped with exit code $status in row \"$name\" (output: $run/output.txt)"
    exit 1
  fi
  condense "$name" "$run/output.txt" >> "$actual"
done
for name in "${order_rows[@]}"; do
  {
    echo
    echo "order of the load, $name:"
    condense_order < "$work_dir/${name//[^A-Za-z0-9]/-}/output.txt"
  } >> "$actual"
done

# Lines of startup.expected that start with # explain the table; they are not compared.
if ! grep -v '^#' "$expected" | diff -u - "$actual"; then
  echo "FAIL: start-up differs from startup.expected (actual: $actual)"
  exit 1
fi
echo "PASS: start-up"
