#!/usr/bin/env bash
# The main job in one command, on a fresh Debian machine and a fresh clone:
# installs what the build needs, builds the Linux programs, publishes the
# sample application (samples/sample, with haulpub) into a local server
# folder, serves it with nginx on 127.0.0.1, and runs haulgate with a real
# link argument: the splash window shows when a display is there, the files
# arrive, and the sample starts and says so. Run again, it starts at once
# with every file answered "not modified" (304). Idempotent: everything lives
# under build/demo/. Exits non-zero when the sample did not start (.ci/run
# runs it so on every change).
# Usage: tools/demo.sh            HAULO_UNATTENDED=1 shows no window at all
#        HAULO_DEMO_RATE=100k     serve slowly, to watch the splash window
#        HAULO_DEMO_DIR=DIR       keep the demo's folders there (default build/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${HAULO_BUILD_DIR:-build}"
bin="$root/$build/linux/bin"

# A fresh clone has no build folder yet: the log goes there from the start.
mkdir -p "$root/$build"
log_build="$root/$build/demo-build.log"
echo "== installing and building the Linux programs (log: $log_build)"
# The packages as tools/build.sh installs them, then only the four programs
# the demo runs: the test suites are tools/test.sh's.
{
  bash tools/setup.sh &&
    cmake -S . -B "$build"/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build"/linux -j "${HAULO_JOBS:-$(nproc)}" --target haulgate haulkit haulpub haulo_sample
} >"$log_build" 2>&1 || { tail -n 30 "$log_build" >&2; exit 1; }
echo "   $bin/{haulgate,haulkit,haulpub,sample}"

demo="${HAULO_DEMO_DIR:-$root/$build/demo}"
mkdir -p "$demo/programs" "$demo/appsource/data" "$demo/www" "$demo/home" "$demo/tmp" "$demo/run" "$demo/logs"
chmod 700 "$demo/tmp" "$demo/run"
# nginx's workers read the server folder as another user.
chmod 755 "$demo" "$demo/www"
export HAULO_DEMO_HOME="$demo/home" TMPDIR="$demo/tmp" XDG_RUNTIME_DIR="$demo/run"
# The programs as a workstation has them: the starter and the downloader side
# by side. Copied only when the build changed, so that the copies keep their
# times (the downloader compares them with the server's new builds).
for p in haulgate haulkit; do
  cmp -s "$bin/$p" "$demo/programs/$p" 2>/dev/null || cp "$bin/$p" "$demo/programs/$p"
done

# The application folder of the release: the built sample and its files.
# Files are copied only when their bytes changed, and haulpub keeps the time
# of every file it published before unchanged: a second run serves the
# same files with the same times.
sync_file() { cmp -s "$1" "$2" 2>/dev/null || cp "$1" "$2"; }
sync_file "$bin/sample" "$demo/appsource/sample"
sync_file samples/sample/readme.txt "$demo/appsource/readme.txt"
for f in samples/sample/data/*; do sync_file "$f" "$demo/appsource/data/$(basename "$f")"; done

echo "== publishing: haulpub publish samples/sample/release.ini --app $demo/appsource --out $demo/www"
"$bin/haulpub" publish samples/sample/release.ini --app "$demo/appsource" --out "$demo/www" | sed 's/^/   /'

# nginx on a free port of 127.0.0.1, stopped when the demo ends.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
rate=""
[[ -n "${HAULO_DEMO_RATE:-}" ]] && rate="limit_rate ${HAULO_DEMO_RATE};"
cat > "$demo/nginx.conf" <<CONF
daemon on;
pid $demo/nginx.pid;
error_log $demo/logs/error.log;
events {}
http {
  types { application/xml xml; image/jpeg jpg; application/zip zip; text/plain txt; }
  default_type application/octet-stream;
  access_log $demo/logs/access.log;
  client_body_temp_path $demo/tmp/body;
  proxy_temp_path $demo/tmp/proxy;
  fastcgi_temp_path $demo/tmp/fastcgi;
  uwsgi_temp_path $demo/tmp/uwsgi;
  scgi_temp_path $demo/tmp/scgi;
  server { listen 127.0.0.1:$port; root $demo/www; $rate }
}
CONF
: > "$demo/logs/access.log"
nginx -p "$demo" -c "$demo/nginx.conf"
trap 'kill "$(cat "$demo/nginx.pid" 2>/dev/null)" 2>/dev/null || true' EXIT
echo "== serving $demo/www on http://127.0.0.1:$port/"

link="haulo:?url=http://127.0.0.1:$port/&loader=haulkit&config=app.xml&appargs=--demo"
log="$demo/home/app/sample.log"
before=$( [[ -f "$log" ]] && wc -l <"$log" || echo 0)
echo "== starting: haulgate '$link'"
set +e
"$demo/programs/haulgate" "$link"
code=$?
set -e
echo "   haulgate ended with exit code $code"
# The starter ends once it has started the sample; the sample says so on
# standard output and in sample.log beside itself.
for _ in $(seq 1 100); do
  [[ -f "$log" && $(wc -l <"$log") -gt $before ]] && break
  sleep 0.1
done
echo "== installed in $HAULO_DEMO_HOME/app:"
(cd "$demo/home/app" && find . -type f ! -name sample.log | sort | sed 's/^/   /')
echo "   recorded release: $(grep -h '^Version' "$demo/home/sample.ini" 2>/dev/null || echo none)"
echo "== the sample said:"
if [[ -f "$log" && $(wc -l <"$log") -gt $before ]]; then
  tail -n 1 "$log" | sed 's/^/   /'
else
  echo "   nothing: it did not start" >&2
  exit 1
fi
echo "== what the server answered:"
awk '{print "   " substr($6, 2), $7, $9}' "$demo/logs/access.log"
exit "$code"
