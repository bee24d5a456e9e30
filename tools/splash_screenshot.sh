#!/usr/bin/env bash
# Shows the splash window for real and saves screenshots of it: under Xvfb
# natively (GTK) and under Wine (Win32), at 60 and at 97 per cent, over the
# test picture and over a dark and a light one (the label must stay readable
# on each).
# Usage: tools/splash_screenshot.sh [linux|win|all]   (default all)
# Output: $HAULO_BUILD_DIR/screenshots/splash_<target>[_dark|_light]_{60,97}.png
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
picture() { # variant: "", _dark or _light
  case "$1" in
    _dark) echo "$root/tests/fixtures/splash/splash_dark_400x300.jpg" ;;
    _light) echo "$root/tests/fixtures/splash/splash_light_400x300.jpg" ;;
    *) echo "$root/tests/fixtures/splash/splash_400x300.gif" ;;
  esac
}
if [[ "$which" == all || "$which" == linux ]]; then
  cmake -S . -B "$build"/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"/linux --target test_loader >/dev/null
  for variant in "" _dark _light; do
    mkdir -p "$work/linux$variant"
    HAULO_SPLASH_DEMO_DIR="$work/linux$variant" HAULO_SPLASH_PICTURE="$(picture "$variant")" \
      shoot "linux$variant" "$work/linux$variant" "$build"/linux/tests/test_loader "${filter[@]}"
  done
fi
if [[ "$which" == all || "$which" == win ]]; then
  cmake -S . -B "$build"/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$build"/win --target test_loader >/dev/null
  wine_environment "$root/$build/wineprefix"
  # A wineserver already serving this prefix (a test run) is used as it is.
  if wineserver -p >/dev/null 2>&1; then wineserver_started=1; fi
  for variant in "" _dark _light; do
    mkdir -p "$work/win$variant"
    HAULO_SPLASH_DEMO_DIR="Z:$work/win$variant" HAULO_SPLASH_PICTURE="Z:$(picture "$variant")" \
      shoot "win$variant" "$work/win$variant" wine "$build"/win/tests/test_loader.exe "${filter[@]}"
  done
fi
