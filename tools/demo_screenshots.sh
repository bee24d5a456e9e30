#!/usr/bin/env bash
# Screenshots of what the user of tools/demo.sh sees, under Xvfb: the splash
# window while the files arrive (served slowly), and the sample application's
# window once the starter has started it.
# Output: docs/screenshots/demo_splash_linux.png, docs/screenshots/demo_sample_linux.png
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
root="$PWD"
out="$root/docs/screenshots"
mkdir -p "$out"
work="$(mktemp -d)"
chmod 755 "$work"
xvfb_pid=""
demo_pid=""
cleanup() {
  if [[ -n "$demo_pid" ]]; then kill "$demo_pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 170 1024x640x24
unset HAULO_UNATTENDED

# Waits for a visible window whose WM class or name matches; prints its id.
wait_window() { # class-or-name pattern, what
  for _ in $(seq 1 600); do
    local id
    id=$(xdotool search --onlyvisible --classname "$1" 2>/dev/null | head -n 1 || true)
    [[ -z "$id" ]] && id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    kill -0 "$demo_pid" 2>/dev/null || [[ "$2" == sample ]] || { echo "the demo ended before the $2 showed" >&2; return 1; }
    sleep 0.1
  done
  echo "timed out waiting for the $2" >&2
  return 1
}

# A first install in a demo folder of its own, served slowly enough to see it.
HAULO_DEMO_DIR="$work/demo" HAULO_DEMO_RATE=48k bash tools/demo.sh >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_window haulkit "splash window" >/dev/null
sleep 3 # some of the files have arrived
import -window root "$out/demo_splash_linux.png"
echo "saved $out/demo_splash_linux.png"
id=$(wait_window "^Haulo sample$" sample)
sleep 1
import -window root "$out/demo_sample_linux.png"
echo "saved $out/demo_sample_linux.png"
xdotool windowfocus --sync "$id" key Return 2>/dev/null || true
wait "$demo_pid" || { cat "$work/demo.log" >&2; exit 1; }
demo_pid=""
sed 's/^/   /' "$work/demo.log"
