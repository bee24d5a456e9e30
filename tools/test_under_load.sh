#!/usr/bin/env bash
# Runs tools/test.sh N times in a row (default 5) with a busy loop on every
# core beside it (stress-ng), and says how each run ended. The suites must
# pass on a machine that is this busy: a test that fails here waits on a
# condition it does not check, or on a time that a slow machine misses.
# Usage: tools/test_under_load.sh [RUNS] [linux|win|all] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
shift || true
if ! command -v stress-ng >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends stress-ng >/dev/null
fi
mkdir -p build
stress-ng --cpu "$(nproc)" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
status=0
for run in $(seq 1 "$runs"); do
  log="build/test_under_load.$run.log"
  if bash tools/test.sh "$@" >"$log" 2>&1; then
    echo "run $run: passed ($(grep -h 'tests passed' "$log" | tr '\n' ' '))"
  else
    echo "run $run: FAILED, see $log"
    grep -h -E '^\s*[0-9]+ - |tests failed' "$log" || true
    status=1
  fi
done
exit "$status"
