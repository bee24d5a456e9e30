#!/usr/bin/env bash
# SHA-256 and AES-256-CBC of large files: our classes against openssl on the
# same data in one run, with wall time and peak memory (/usr/bin/time -v).
# Usage: bench/crypto_bench.sh [build folder] [sizes in MiB...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${HAULO_BUILD_DIR:-build}/linux}"
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(16 256 1024)
cmake --build "$build" --target haulo_crypto_bench >/dev/null
bench="$build/bin/haulo_crypto_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
iv=000102030405060708090a0b0c0d0e0f

measure() { # label, command...: prints "label  seconds  peak-KiB"
  local label="$1"
  shift
  /usr/bin/time -v -o "$work/time" "$@" >"$work/stdout"
  local secs kib
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time")
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  printf '%-28s %8.2f s %9d KiB\n' "$label" "$secs" "$kib"
}

for mib in "${sizes[@]}"; do
  echo "== ${mib} MiB"
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/data"
  measure "sha256 haulo" "$bench" sha256 "$work/data"
  ours=$(cat "$work/stdout")
  measure "sha256 openssl dgst" openssl dgst -sha256 -r "$work/data"
  theirs=$(cut -d' ' -f1 "$work/stdout")
  [[ "$ours" == "$theirs" ]] && echo "  digests agree" || { echo "  DIGESTS DIFFER"; exit 1; }
  measure "aes-256-cbc enc haulo" "$bench" aes-enc "$work/data" "$work/ours.enc" "$key" "$iv"
  measure "aes-256-cbc enc openssl" openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/data" -out "$work/theirs.enc"
  cmp -s "$work/ours.enc" "$work/theirs.enc" && echo "  ciphertexts agree" || { echo "  CIPHERTEXTS DIFFER"; exit 1; }
  measure "aes-256-cbc dec haulo" "$bench" aes-dec "$work/ours.enc" "$work/back" "$key" "$iv"
  measure "aes-256-cbc dec openssl" openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/theirs.enc" -out "$work/back2"
  cmp -s "$work/back" "$work/data" && cmp -s "$work/back2" "$work/data" && echo "  plaintexts restored" || { echo "  PLAINTEXT DIFFERS"; exit 1; }
  rm -f "$work"/*.enc "$work/back" "$work/back2"
done
