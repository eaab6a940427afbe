#!/usr/bin/env bash
# Checks the shipped visora.dll: exactly the two entry points exported, only DLLs that every Windows
# has imported, no absolute path of the build machine inside, and a version resource that names the
# plug-in and its version, as Windows reads it (VERSION_INFO under WINE_RUN).
#   check-dll.sh OBJDUMP DLL SOURCE_DIR BINARY_DIR WINE_RUN VERSION_INFO VERSION
set -uo pipefail
objdump=$1 dll=$2 source_dir=$3 binary_dir=$4 wine_run=$5 version_info=$6 version=$7
failed=0
fail() { echo "FAIL: $*"; failed=1; }

exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\]/ {print $NF}' | grep -v Table | sort | tr '\n' ' ')
[ "$exports" = "SKSEPlugin_Load SKSEPlugin_Query " ] || fail "exports are '$exports', expected exactly SKSEPlugin_Load and SKSEPlugin_Query"

system_dlls=" advapi32.dll bcrypt.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll shell32.dll user32.dll version.dll ws2_32.dll "
while read -r name; do
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  case "$system_dlls" in
    *" $lower "*) ;;
    *) fail "imports $name, which not every Windows has" ;;
  esac
done < <("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}')

for path in "$source_dir" "$binary_dir" /usr/ /build/ /home/ /root/ /tmp/ /opt/ '\usr\' 'Z:\' 'z:\' 'C:\' 'c:\' 'Z:/' 'C:/'; do
  hits=$(strings -a "$dll" | grep -F -- "$path" | head -3)
  [ -z "$hits" ] || fail "holds the build machine path '$path': $hits"
done

dll_shown="Z:$(cd "$(dirname "$dll")" && pwd)/$(basename "$dll")"
resource=$("$wine_run" "$version_info" "${dll_shown//\//\\}" | tr -d '\r')
echo "$resource"
for expected in "ProductName: Visora" "ProductVersion: $version" "FileVersion: $version" \
  "OriginalFilename: visora.dll"; do
  grep -qxF -- "$expected" <<<"$resource" || fail "the version resource lacks '$expected'"
done
numbers="${version//./\\.}(\\.0)*"
grep -qE "^fixed: file $numbers, product $numbers\$" <<<"$resource" ||
  fail "the version resource's fixed numbers are not $version"

[ $failed -eq 0 ] && echo "visora.dll: 2 exports, system imports only, no build paths, version $version"
exit $failed
