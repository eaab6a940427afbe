#!/usr/bin/env bash
# Checks visora.pdb against the visora.dll it ships beside, as a debugger or crash logger reads them:
# the DLL's CodeView debug record names the PDB by file name alone and carries the PDB's own GUID and
# age; the PDB names every function and datum the DLL exports and the face update; and it holds no
# folder of the build machine.
#   check-pdb.sh PDBUTIL READOBJ OBJDUMP DLL PDB SOURCE_DIR BINARY_DIR
set -uo pipefail
pdbutil=$1 readobj=$2 objdump=$3 dll=$4 pdb=$5 source_dir=$6 binary_dir=$7
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The record as the DLL holds it: "PDBGUID: (28 85 03 E7 ...)", "PDBAge: 1", "PDBFileName: visora.pdb".
record=$("$readobj" --coff-debug-directory "$dll")
field() { sed -n "s/^ *$1: //p" <<<"$record"; }
[ "$(grep -c 'Type: CodeView' <<<"$record")" -eq 1 ] || fail "the DLL has no single CodeView debug record: $record"
[ "$(field PDBFileName)" = "visora.pdb" ] || fail "the debug record names '$(field PDBFileName)', expected just visora.pdb"
read -r -a b <<<"$(field PDBGUID | tr -d '()')"
[ ${#b[@]} -eq 16 ] || fail "the debug record's GUID is '$(field PDBGUID)'"
# A GUID's first three fields are little-endian in the record, as Windows writes GUIDs.
record_guid="{${b[3]}${b[2]}${b[1]}${b[0]}-${b[5]}${b[4]}-${b[7]}${b[6]}-${b[8]}${b[9]}-${b[10]}${b[11]}${b[12]}${b[13]}${b[14]}${b[15]}}"

summary=$("$pdbutil" dump -summary "$pdb") || fail "llvm-pdbutil cannot read $pdb"
pdb_guid=$(sed -n 's/^ *GUID: //p' <<<"$summary")
pdb_age=$(sed -n 's/^ *Age: //p' <<<"$summary")
[ "$record_guid" = "$pdb_guid" ] || fail "the DLL's record has GUID $record_guid, the PDB $pdb_guid"
[ "$(field PDBAge)" = "$pdb_age" ] || fail "the DLL's record has age $(field PDBAge), the PDB $pdb_age"

exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\]/ {print $NF}' | grep -v Table)
[ -n "$exports" ] || fail "the DLL exports nothing"
publics=$("$pdbutil" dump -publics "$pdb" | sed -n 's/.*S_PUB32 .*`\(.*\)`$/\1/p')
procedures=$("$pdbutil" dump -globals "$pdb" | sed -n 's/.*S_PROCREF .*`\(.*\)`$/\1/p')
for name in $exports; do
  grep -qxF -- "$name" <<<"$publics" || fail "the PDB has no public symbol for the export $name"
done
for name in SKSEPlugin_Query SKSEPlugin_Load Visora::UpdateFaceAnimation; do
  grep -qxF -- "$name" <<<"$procedures" || fail "the PDB names no function $name"
done

for path in "$source_dir" "$binary_dir"; do
  hits=$(strings -a "$pdb" | grep -F -- "$path" | head -3)
  [ -z "$hits" ] || fail "the PDB holds the build folder '$path': $hits"
done

[ $failed -eq 0 ] && echo "visora.pdb: GUID $pdb_guid age $pdb_age as the DLL records it;" \
  "exports $(echo $exports) and Visora::UpdateFaceAnimation named; no build folders"
exit $failed
