#!/usr/bin/env bash
# Installs the Debian packages the builds need, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format python3
  # The fuzz build links clang's sanitizer and libFuzzer runtime, which clang only recommends.
  libclang-rt-14-dev
  # The cross build: LLVM 16's clang and lld (the DLL's PDB; llvm-pdbutil reads it in a test)
  # against the mingw-w64 g++'s libstdc++ and the mingw-w64 C runtime.
  clang-16 lld-16 llvm-16
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine64 wine
  libxbyak-dev libsimpleini-dev googletest libbenchmark-dev libzydis-dev
  # The demo draws its face trace with it (scripts/plot-trace.py).
  python3-matplotlib
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
