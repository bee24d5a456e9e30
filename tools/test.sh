#!/usr/bin/env bash
# Installs, builds both targets and runs every test suite on both:
# natively on Linux, and under Wine for the Windows build.
# Usage: tools/test.sh [linux|win|all]   (default all); extra ctest arguments after it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
# HAULO_BUILD_DIR lets several builds of one tree live side by side.
build="${HAULO_BUILD_DIR:-build}"
root="$PWD"
which="${1:-all}"
shift || true
HAULO_BUILD_DIR="$build" bash tools/build.sh "$which"
# HAULO_JOBS caps the parallel jobs on a shared machine.
jobs="${HAULO_JOBS:-$(nproc)}"
# A test runs once: one that fails counts as failed. The tests that show real
# windows run one at a time (label "desktop", see tests/CMakeLists.txt).
retry=()

# One private X display for the run: GUI tests and Wine's window driver use it.
xvfb_pid=""
wineserver_started=""
cleanup() {
  if [[ -n "$wineserver_started" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
start_xvfb 90 1280x1024x24

status=0
if [[ "$which" == all || "$which" == linux ]]; then
  echo "== Linux tests"
  ctest --test-dir "$build"/linux --output-on-failure -j "$jobs" "${retry[@]}" "$@" || status=1
fi

if [[ "$which" == all || "$which" == win ]]; then
  echo "== Windows tests (Wine)"
  wine_environment "$root/$build/wineprefix"
  # One wineserver for the whole run. The one wineboot (or an earlier run)
  # left behind would exit after its linger time, so replace it.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1
  wineserver_started=1
  # Start Wine's own background processes now, with their output away from
  # ctest's pipes: started by a test, they would hold its pipe open.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  ctest --test-dir "$build"/win --output-on-failure -j "$jobs" "${retry[@]}" "$@" || status=1
fi
exit "$status"
