# Shared by the scripts in tools/; sourced, not run.

# Starts a private Xvfb on the first free display from number $1, with the
# screen $2 (WxHxD); exports DISPLAY and sets xvfb_pid for the caller's cleanup.
start_xvfb() {
  local first="$1" screen="$2" n
  for n in $(seq "$first" $((first + 40))); do
    if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then
      Xvfb ":$n" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 100); do
    [[ -e "/tmp/.X11-unix/X${DISPLAY#:}" ]] && break
    sleep 0.1
  done
}

# The Wine environment of the tests for the prefix $1, created when missing:
# quiet, no .NET or HTML engine prompts, and the Japanese code page 932.
wine_environment() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ja_JP.UTF-8
  [[ -f "$WINEPREFIX/system.reg" ]] || wineboot -i >/dev/null 2>&1 || true
}
