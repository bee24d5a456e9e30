#!/usr/bin/env bash
# Builds the ZIP reader's libFuzzer target with clang (address and undefined-
# behaviour sanitizers) and fuzzes it for a bounded time, seeded with the
# archives of the test fixtures.
# Usage: fuzz/run.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out="${HAULO_BUILD_DIR:-build}/fuzz"
mkdir -p "$out/corpus"
cp -n tests/fixtures/archive/*.zip tests/fixtures/e2e/*.zip "$out/corpus/" 2>/dev/null || true
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc fuzz/zip_reader_fuzzer.cpp src/archive/ZipReader.cpp -lz -o "$out/zip_reader_fuzzer"
"$out/zip_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$out/" "$out/corpus"
