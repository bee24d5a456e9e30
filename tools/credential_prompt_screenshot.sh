#!/usr/bin/env bash
# Shows the Linux credential prompt for real under Xvfb and saves a
# screenshot of it, pre-filled with a user name as on a second prompt.
# Usage: tools/credential_prompt_screenshot.sh
# Output: $HAULO_BUILD_DIR/screenshots/credential_prompt_linux.png
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
build="${HAULO_BUILD_DIR:-build}"
out="$PWD/$build/screenshots"
mkdir -p "$out"
xvfb_pid=""
child=""
cleanup() {
  if [[ -n "$child" ]]; then kill "$child" >/dev/null 2>&1 || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
start_xvfb 160 800x600x24
unset HAULO_UNATTENDED
cmake -S . -B "$build"/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"/linux --target test_platform >/dev/null
HAULO_TEST_CHILD=1 HAULO_PROMPT_USER=alice LANG=ja_JP.UTF-8 \
  "$build"/linux/tests/test_platform --gtest_filter=CredentialPromptChild.Interactive >/dev/null 2>&1 &
child=$!
window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --onlyvisible --pid "$child" 2>/dev/null | head -1 || true)"
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "the prompt did not appear" >&2; exit 1; }
sleep 1 # let it paint
import -window "$window" "$out/credential_prompt_linux.png"
xdotool key --window "$window" Escape 2>/dev/null || true
wait "$child" || true
child=""
echo "saved $out/credential_prompt_linux.png"
