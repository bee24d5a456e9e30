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

# Signs the Windows program $1 into $2 with Authenticode (SHA-256) under the
# certificate (PEM, with its chain after it) $3 and the private key (PEM) $4,
# then checks the signature with osslsigncode verify against the trusted
# certificates in $5 (default: the system's roots). Fails, saying why, when
# signing or the check fails; $2 is then removed. A passphrase of the key is
# read from the file HAULO_SIGN_PASS_FILE names, never from the command line;
# HAULO_SIGN_TIMESTAMP_URL, when set, has a time-stamping server countersign,
# so that the signature outlives the certificate.
sign_windows_program() {
  local in="$1" out="$2" cert="$3" key="$4" trusted="${5:-/etc/ssl/certs/ca-certificates.crt}"
  local log
  log="$(mktemp)"
  local args=(sign -certs "$cert" -key "$key" -h sha256 -n Haulo -in "$in" -out "$out")
  [[ -z "${HAULO_SIGN_PASS_FILE:-}" ]] || args+=(-readpass "$HAULO_SIGN_PASS_FILE")
  [[ -z "${HAULO_SIGN_TIMESTAMP_URL:-}" ]] || args+=(-ts "$HAULO_SIGN_TIMESTAMP_URL")
  rm -f "$out"
  if ! osslsigncode "${args[@]}" >"$log" 2>&1; then
    echo "signing $(basename "$in") failed:" >&2
    cat "$log" >&2
    rm -f "$out" "$log"
    return 1
  fi
  if ! osslsigncode verify -in "$out" -CAfile "$trusted" >"$log" 2>&1; then
    echo "the signature of $(basename "$in") does not verify against $trusted:" >&2
    cat "$log" >&2
    rm -f "$out" "$log"
    return 1
  fi
  rm -f "$log"
}
