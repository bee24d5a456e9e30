#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers over the whole tree) and fuzzes one target, or each in turn, for
# a bounded time, seeded with the fixtures the tests already have.
# Usage: fuzz/run.sh [SECONDS [TARGET]]   (default 60 seconds, every target)
#   TARGET: zip_reader starter_argument encrypted_text http_date release_statement ...
# A crash leaves its input as build/fuzz/<target>-crash-*; it becomes a test
# case in the suite of the code it broke.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
only="${2:-}"
bash tools/setup.sh
out="${HAULO_BUILD_DIR:-build}/fuzz"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAULO_TESTS=OFF -DHAULO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for f in fuzz/*_fuzzer.cpp; do
  name="$(basename "$f" _fuzzer.cpp)"
  [[ -z "$only" || "$only" == "$name" ]] && targets+=("$name")
done
((${#targets[@]})) || { echo "no fuzz target named $only" >&2; exit 2; }
cmake --build "$out" -j "${HAULO_JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzzer}"

# Seeds: the test fixtures, and the hand-written inputs of fuzz/seeds/<target>/.
seed() {
  local name="$1" corpus="$out/corpus/$1"
  mkdir -p "$corpus"
  case "$name" in
    zip_reader) cp -n tests/fixtures/archive/*.zip tests/fixtures/e2e/*.zip "$corpus/" 2>/dev/null || true ;;
    config_document) cp -n tests/fixtures/config/*.xml "$corpus/" 2>/dev/null || true ;;
    release_statement) cp -n tests/fixtures/signing/*.sig tests/fixtures/signing/*.pub tests/fixtures/signing/*.key "$corpus/" 2>/dev/null || true ;;
  esac
  if [[ -d "fuzz/seeds/$name" ]]; then cp -n "fuzz/seeds/$name"/* "$corpus/" 2>/dev/null || true; fi
  echo "$corpus"
}

status=0
for name in "${targets[@]}"; do
  echo "== $name ($seconds s)"
  corpus="$(seed "$name")"
  # UTC keeps the date target about parsing: a local wall-clock time in the
  # hour a clock change repeats has two instants.
  TZ=UTC LANG=C.UTF-8 "$out/bin/${name}_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$out/$name-" "$corpus" 2>&1 |
    grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY|Test unit written|==[0-9]+==" || true
  if ls "$out/$name"-crash-* "$out/$name"-leak-* "$out/$name"-oom-* "$out/$name"-timeout-* >/dev/null 2>&1; then
    echo "!! $name: findings in $out/$name-*"
    status=1
  fi
done
exit "$status"
