#!/usr/bin/env bash
# Shows the splash window for real and saves screenshots of it: under Xvfb
# natively (GTK) and under Wine (Win32), at 60 and at 97 per cent.
# Usage: tools/splash_screenshot.sh [linux|win|all]   (default all)
# Output: $HAULO_BUILD_DIR/screenshots/splash_<target>_{60,97}.png
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
build="${HAULO_BUILD_DIR:-build}"
root="$PWD"
which="${1:-all}"
out="$root/$build/screenshots"
mkdir -p "$out"

xvfb_pid=""
wineserver_started=""
work="$(mktemp -d)"
cleanup() {
  if [[ -n "$wineserver_started" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 140 1024x768x24
unset HAULO_UNATTENDED

wait_for() { # file, pid
  for _ in $(seq 1 600); do
    [[ -e "$1" ]] && return 0
    kill -0 "$2" 2>/dev/null || { echo "the demo ended early" >&2; return 1; }
    sleep 0.1
  done
  echo "timed out waiting for $1" >&2
  return 1
}

# Runs the demo command in the background and shoots each step.
shoot() { # name, demo dir, command...
  local name="$1" dir="$2"
  shift 2
  "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  for step in 1 2; do
    wait_for "$dir/ready$step" "$pid" || { cat "$work/$name.log" >&2; return 1; }
    sleep 1 # let the window paint after its last message
    local pct=60
    [[ $step == 2 ]] && pct=97
    import -window root "$out/splash_${name}_$pct.png"
    touch "$dir/done$step"
  done
  wait "$pid" || { cat "$work/$name.log" >&2; return 1; }
  echo "saved $out/splash_${name}_60.png and $out/splash_${name}_97.png"
}

filter=(--gtest_also_run_disabled_tests --gtest_filter=SplashDemo.*)
if [[ "$which" == all || "$which" == linux ]]; then
  cmake -S . -B "$build"/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"/linux --target test_splash >/dev/null
  mkdir -p "$work/linux"
  HAULO_SPLASH_DEMO_DIR="$work/linux" shoot linux "$work/linux" "$build"/linux/tests/test_splash "${filter[@]}"
fi
if [[ "$which" == all || "$which" == win ]]; then
  cmake -S . -B "$build"/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$build"/win --target test_splash >/dev/null
  wine_environment "$root/$build/wineprefix"
  # A wineserver already serving this prefix (a test run) is used as it is.
  if wineserver -p >/dev/null 2>&1; then wineserver_started=1; fi
  mkdir -p "$work/win"
  HAULO_SPLASH_DEMO_DIR="Z:$work/win" shoot win "$work/win" wine "$build"/win/tests/test_splash.exe "${filter[@]}"
fi
