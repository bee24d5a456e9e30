#!/usr/bin/env bash
# Installs what the build needs, then builds both targets:
#   build/linux/bin/{haulkit,haulgate}   and   build/win/bin/{Haulkit,Haulgate}.exe
# Usage: tools/build.sh [linux|win|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
# HAULO_BUILD_DIR lets several builds of one tree live side by side.
build="${HAULO_BUILD_DIR:-build}"
which="${1:-all}"
bash tools/setup.sh
# HAULO_JOBS caps the parallel jobs on a shared machine.
jobs="${HAULO_JOBS:-$(nproc)}"
if [[ "$which" == all || "$which" == linux ]]; then
  cmake -S . -B "$build"/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"/linux -j "$jobs"
fi
if [[ "$which" == all || "$which" == win ]]; then
  cmake -S . -B "$build"/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$build"/win -j "$jobs"
fi
