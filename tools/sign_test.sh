#!/usr/bin/env bash
# Tests the Authenticode signing of tools/package.sh (sign_windows_program in
# tools/lib.sh) on a built Windows program, with certificates made for the
# test in a temporary folder: no time-stamping server, no network.
#   - a program signed with a code-signing certificate verifies, names its
#     signer, and (under Wine, when there is one) still runs;
#   - refused: a key that does not belong to the certificate, a certificate
#     the verifying side does not trust, one without the code-signing purpose,
#     a signed program changed afterwards, an unsigned one;
#   - package.sh refuses HAULO_SIGN_CERT without HAULO_SIGN_KEY.
# Usage: tools/sign_test.sh PROGRAM.exe   (the Windows build's Haulgate.exe, say)
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
program="${1:?usage: tools/sign_test.sh PROGRAM.exe}"
[[ -f "$program" ]] || { echo "no such program: $program" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "osslsigncode is not installed (tools/setup.sh)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok    $1"; }
fail() { echo "FAIL  $1" >&2; failures=$((failures + 1)); }

certificate() { # name, subject, extended key usage
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$2" -addext "extendedKeyUsage=$3" \
    -addext keyUsage=digitalSignature -keyout "$work/$1.key" -out "$work/$1.pem" >/dev/null 2>&1
}
certificate signer "/CN=Haulo test signing" codeSigning
certificate stranger "/CN=Someone else" codeSigning
certificate server "/CN=Haulo test server" serverAuth

# A signed program verifies against its certificate and names its signer.
# Under its own name: the program names itself in what it prints.
mkdir -p "$work/signed"
signed="$work/signed/$(basename "$program")"
if sign_windows_program "$program" "$signed" "$work/signer.pem" "$work/signer.key" "$work/signer.pem" 2>"$work/err"; then
  if osslsigncode verify -in "$signed" -CAfile "$work/signer.pem" 2>&1 | grep -q "Subject: /CN=Haulo test signing"; then
    pass "a signed program verifies and names its signer"
  else
    fail "the signed program does not name its signer"
  fi
else
  fail "signing with a code-signing certificate failed: $(cat "$work/err")"
fi

# The signature is added, nothing else: the program still starts (under Wine).
if [[ -f "$signed" && -n "${WINEPREFIX:-}" ]] && command -v wine >/dev/null; then
  expected="$(WINEDEBUG=-all wine "$program" --version 2>/dev/null | tr -d '\r')"
  actual="$(WINEDEBUG=-all wine "$signed" --version 2>/dev/null | tr -d '\r')"
  if [[ -n "$expected" && "$actual" == "$expected" ]]; then
    pass "the signed program runs as before ($actual)"
  else
    fail "the signed program runs differently: '$actual', unsigned '$expected'"
  fi
fi

refused() { # what, command...
  local what="$1"
  shift
  if "$@" >"$work/out" 2>&1; then fail "not refused: $what"; else pass "refused: $what"; fi
}
refused "a key that is not the certificate's" \
  sign_windows_program "$program" "$work/mismatch.exe" "$work/signer.pem" "$work/stranger.key" "$work/signer.pem"
[[ ! -e "$work/mismatch.exe" ]] || fail "a refused signing left its output behind"
refused "a certificate the verifying side does not trust" \
  sign_windows_program "$program" "$work/untrusted.exe" "$work/signer.pem" "$work/signer.key" "$work/stranger.pem"
[[ ! -e "$work/untrusted.exe" ]] || fail "a refused check left its output behind"
refused "a certificate without the code-signing purpose" \
  sign_windows_program "$program" "$work/server.exe" "$work/server.pem" "$work/server.key" "$work/server.pem"
refused "a program that is not signed" osslsigncode verify -in "$program" -CAfile "$work/signer.pem"
if [[ -f "$signed" ]]; then
  cp "$signed" "$work/changed.exe"
  # One byte of the code, well inside the part the signature covers.
  printf '\x90' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
  refused "a signed program changed afterwards" osslsigncode verify -in "$work/changed.exe" -CAfile "$work/signer.pem"
fi

# package.sh itself: one of the two variables without the other is an error,
# before anything is built.
if HAULO_SIGN_CERT="$work/signer.pem" HAULO_SIGN_KEY= bash tools/package.sh win >"$work/out" 2>&1; then
  fail "package.sh signed (or built) with a certificate but no key"
elif grep -q "HAULO_SIGN_KEY" "$work/out"; then
  pass "package.sh refuses a certificate without a key"
else
  fail "package.sh failed without naming HAULO_SIGN_KEY: $(cat "$work/out")"
fi

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"
