# Sourced by the scripts that run the simulator and read the plug-in's log.
# require_private_documents WINE_RUN: fails (exit 1) with what to do when the Wine prefix's Documents
# folder is still Wine's link to the user's home. Through the link every prefix on the machine writes
# one visora.log, and a test run would read another's lines.
require_private_documents() {
  local wine_run=$1 prefix folder
  if ! prefix=$("$wine_run" --prefix); then
    echo "FAIL: $wine_run cannot make its Wine prefix"
    exit 1
  fi
  for folder in "$prefix"/drive_c/users/*/Documents "$prefix"/drive_c/users/*/"My Documents"; do
    if [ -L "$folder" ]; then
      echo "FAIL: the Wine prefix $prefix links ${folder#"$prefix"/} to $(readlink "$folder"):"
      echo "  every prefix on this machine would write the same visora.log. Delete the prefix"
      echo "  (rm -rf '$prefix') and run again: the build's wine-run makes it anew with a Documents"
      echo "  folder of its own."
      exit 1
    fi
  done
}
