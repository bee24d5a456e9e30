#!/usr/bin/env bash
# Downloads from nginx on loopback: our downloader against curl (one process
# for all addresses) on the same data in one run, with wall time and peak
# memory (/usr/bin/time -v): 1,000 small files fresh, the same 1,000 unchanged
# (conditional requests answered 304; curl with --time-cond), and one large
# file (with the SHA-256 check for us, sha256sum after curl).
# Usage: bench/download_bench.sh [build folder] [large file size in MiB]   (default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${HAULO_BUILD_DIR:-build}/linux}"
mib="${2:-1024}"
cmake --build "$build" --target haulo_download_bench >/dev/null
bench="$(cd "$build/bin" && pwd)/haulo_download_bench"
work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

measure() { # label, command...: prints "label  seconds  peak-KiB"
  local label="$1"
  shift
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  local secs kib
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time")
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  printf '%-34s %8.2f s %9d KiB   %s\n' "$label" "$secs" "$kib" "$(head -c 80 "$work/out" | tr '\n' ' ')"
}

# The published files: 1,000 small ones (1 to 16 KiB) in 10 folders, one large one.
root="$work/root"
python3 - "$root" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
for i in range(1000):
    folder = os.path.join(root, "small", "d%d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "f%04d.bin" % i), "wb").write(os.urandom(rnd.randint(1024, 16384)))
PY
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$root/large.bin"
(cd "$root" && find small -type f | sort) >"$work/small.list"
echo "large.bin $(sha256sum "$root/large.bin" | cut -d' ' -f1 | xxd -r -p | base64 -w0)" >"$work/large.list"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
user root root;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  log_format bench '\$request_method \$request_uri \$status "\$http_if_modified_since"';
  access_log $work/nginx/access.log bench;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $root; location / { } }
}
EOF
/usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" </dev/null >/dev/null 2>&1 &
nginx_pid=$!
for _ in $(seq 1 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
base="http://127.0.0.1:$port"

# curl's per-address settings, one process for every address.
curl_config() { # list, target folder, extra option lines
  local list="$1" target="$2" extra="${3:-}" first=1
  while read -r path _; do
    if ((first)); then first=0; else printf 'next\n'; fi
    printf 'url = "%s/%s"\noutput = "%s/%s"\nremote-time\nsilent\nshow-error\nfail\n' "$base" "$path" "$target" "$path"
    if [[ -n "$extra" ]]; then printf '%s\n' "${extra//@/$target/$path}"; fi
  done <"$list"
}

ours="$work/ours"
theirs="$work/curl"
for d in "$ours" "$theirs"; do
  for i in $(seq 0 9); do mkdir -p "$d/small/d$i"; done
done
curl_config "$work/small.list" "$theirs" >"$work/small.curl"
curl_config "$work/small.list" "$theirs" 'time-cond = "@"' >"$work/small-cond.curl"

echo "nginx on $base; small files: $(wc -l <"$work/small.list"), large file: $mib MiB"
printf '%-34s %10s %13s\n' "case" "wall" "peak RSS"
measure "haulo: 1,000 small, fresh" "$bench" "$base" "$work/small.list" "$ours"
measure "curl:  1,000 small, fresh" curl -K "$work/small.curl"
before=$(wc -l <"$work/nginx/access.log")
measure "haulo: 1,000 small, unchanged" "$bench" "$base" "$work/small.list" "$ours" update-only
measure "curl:  1,000 small, unchanged (-z)" curl -K "$work/small-cond.curl"
tail -n +"$((before + 1))" "$work/nginx/access.log" | awk '{print $3}' | sort | uniq -c |
  awk '{printf "  statuses of the unchanged runs: %s x %s\n", $1, $2}'
measure "haulo: large file + SHA-256" "$bench" "$base" "$work/large.list" "$ours" hash
measure "curl:  large file + sha256sum" sh -c "curl -sS --fail --remote-time -o '$theirs/large.bin' '$base/large.bin' && sha256sum '$theirs/large.bin'"
measure "haulo: large file, unchanged" "$bench" "$base" "$work/large.list" "$ours" update-only

# Both sides hold the same bytes and times, and no work file is left.
if diff -r "$ours" "$theirs" >/dev/null; then echo "contents: identical"; else echo "contents: DIFFER"; exit 1; fi
if [[ -z "$(find "$ours" -name '*.tmp')" ]]; then echo "work files left: none"; else echo "work files left: SOME"; exit 1; fi
mismatch=$(cd "$ours" && find . -type f | while read -r f; do
  [[ "$(stat -c %Y "$f")" == "$(stat -c %Y "$root/$f")" ]] || echo "$f"; done | wc -l)
echo "files whose time differs from the server's: $mismatch"
