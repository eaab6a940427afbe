#!/usr/bin/env bash
# Fails when the committed settings page, shipped INI file or menu script is not what the build writes
# from the settings table, shows how they differ and names the command that refreshes them.
#   check-generated-docs.sh SOURCE_DIR GENERATED_DIR BUILD_DIR
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE_DIR GENERATED_DIR BUILD_DIR" >&2
  exit 2
fi
source_dir=$1 generated_dir=$2 build_dir=$3

stale=0
for pair in docs/settings.md:settings.md dist/visora.ini:visora.ini \
  dist/Source/Scripts/Visora_MCM.psc:Visora_MCM.psc; do
  committed=${pair%%:*}
  generated=$generated_dir/${pair#*:}
  if [ ! -f "$generated" ]; then
    echo "$generated is missing: build the target visora_settings_doc first" >&2
    exit 1
  fi
  if ! cmp -s "$source_dir/$committed" "$generated"; then
    echo "$committed is not what the settings table in src/Settings/Settings.h gives:"
    diff -u --label "$committed" --label "$generated" "$source_dir/$committed" "$generated" | head -n 40
    stale=1
  fi
done
if [ "$stale" -ne 0 ]; then
  echo "Refresh them with: cmake --build $build_dir --target visora_settings_doc_refresh"
  exit 1
fi
echo "docs/settings.md, dist/visora.ini and dist/Source/Scripts/Visora_MCM.psc are what the settings table gives"
