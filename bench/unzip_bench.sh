#!/usr/bin/env bash
# Archive expansion: our expander against Info-ZIP unzip on the same archives
# in one run (10,000 small files; a few large ones), with wall time and peak
# memory (/usr/bin/time -v), and a check that both wrote the same files.
# Usage: bench/unzip_bench.sh [build folder] [large file size in MiB]   (default 256)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${HAULO_BUILD_DIR:-build}/linux}"
mib="${2:-256}"
cmake --build "$build" --target haulo_unzip_bench >/dev/null
bench="$(cd "$build/bin" && pwd)/haulo_unzip_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

measure() { # label, command...: prints "label  seconds  peak-KiB"
  local label="$1"
  shift
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null
  local secs kib
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time")
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  printf '%-22s %8.2f s %9d KiB\n' "$label" "$secs" "$kib"
}

python3 - "$work/small" "$work/large" "$mib" <<'PY'
import os, random, sys
small, large, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
rnd = random.Random(1)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(500)]
for i in range(10000):
    folder = os.path.join(small, "d%02d" % (i % 50), "e%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    text = b" ".join(rnd.choice(words) for _ in range(rnd.randint(10, 600)))
    open(os.path.join(folder, "f%05d.txt" % i), "wb").write(text)
os.makedirs(large, exist_ok=True)
block = b" ".join(rnd.choice(words) for _ in range(200000))[: 1 << 20]
with open(os.path.join(large, "text.bin"), "wb") as f:   # compressible
    for _ in range(mib): f.write(block)
with open(os.path.join(large, "random.bin"), "wb") as f: # incompressible
    for _ in range(mib): f.write(os.urandom(1 << 20))
with open(os.path.join(large, "zeros.bin"), "wb") as f:
    for _ in range(mib): f.write(bytes(1 << 20))
PY

for set in small large; do
  (cd "$work/$set" && zip -q -r "$work/$set.zip" .)
  echo "== $set: $(unzip -Z1 "$work/$set.zip" | wc -l) entries, $(du -h "$work/$set.zip" | cut -f1) archive"
  mkdir -p "$work/ours-$set" "$work/unzip-$set"
  cp "$work/$set.zip" "$work/ours-$set/archive.zip"
  sync
  measure "haulo expander" "$bench" "$work/ours-$set/archive.zip"
  measure "unzip -o" unzip -q -o "$work/$set.zip" -d "$work/unzip-$set"
  rm "$work/ours-$set/archive.zip"
  diff -r "$work/ours-$set" "$work/unzip-$set" >/dev/null && echo "  same files written" || { echo "  OUTPUTS DIFFER"; exit 1; }
  rm -rf "$work/ours-$set" "$work/unzip-$set"
done
