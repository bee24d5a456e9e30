#!/usr/bin/env bash
# Builds the Linux programs, publishes a small application on a local nginx
# and runs haulkit against it twice: a first install, then a run in which
# nothing changed (answered 304). Prints what it did and what the server saw.
# Usage: tools/demo.sh            (HAULO_UNATTENDED=0 to see the splash window)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
HAULO_BUILD_DIR="${HAULO_BUILD_DIR:-build}" bash tools/build.sh linux >/dev/null
export HAULO_UNATTENDED="${HAULO_UNATTENDED:-1}"

demo="$(mktemp -d /tmp/haulo-demo.XXXXXX)"
chmod 755 "$demo"
mkdir -p "$demo/www" "$demo/tmp" "$demo/logs"
chmod 700 "$demo/tmp"
cp tests/fixtures/e2e/app.zip tests/fixtures/e2e/readme.txt tests/fixtures/e2e/splash.bmp "$demo/www/"
hash() { openssl dgst -sha256 -binary "$1" | base64; }
size=$(( $(stat -c %s "$demo/www/app.zip") + $(stat -c %s "$demo/www/readme.txt") ))
cat > "$demo/www/app.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Application>
  <AppInfo><Key>StartApp</Key><Value>Sample.exe</Value></AppInfo>
  <AppInfo><Key>AppFolder</Key><Value>$demo/app</Value></AppInfo>
  <AppInfo><Key>WorkFolder</Key><Value>$demo/work</Value></AppInfo>
  <AppInfo><Key>AppSize</Key><Value>$size</Value></AppInfo>
  <AppInfo><Key>ShowSplash</Key><Value>Always</Value></AppInfo>
  <AppInfo><Key>ImageURL</Key><Value>splash.bmp</Value></AppInfo>
  <Files><URL>app.zip</URL><LocalPath>app.zip</LocalPath><UpdateOnly>1</UpdateOnly><UnzipMode>1</UnzipMode><Hash>$(hash "$demo/www/app.zip")</Hash></Files>
  <Files><URL>readme.txt</URL><LocalPath>doc\\readme.txt</LocalPath><UpdateOnly>1</UpdateOnly><UnzipMode>0</UnzipMode><Hash>$(hash "$demo/www/readme.txt")</Hash></Files>
</Application>
XML

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$demo/nginx.conf" <<CONF
daemon on;
pid $demo/nginx.pid;
error_log $demo/logs/error.log;
events {}
http {
  access_log $demo/logs/access.log;
  client_body_temp_path $demo/tmp/body;
  proxy_temp_path $demo/tmp/proxy;
  fastcgi_temp_path $demo/tmp/fastcgi;
  uwsgi_temp_path $demo/tmp/uwsgi;
  scgi_temp_path $demo/tmp/scgi;
  server { listen 127.0.0.1:$port; root $demo/www; }
}
CONF
nginx -p "$demo" -c "$demo/nginx.conf"
trap 'kill "$(cat "$demo/nginx.pid")" 2>/dev/null || true' EXIT

run() {
  echo "\$ haulkit http://127.0.0.1:$port/ app.xml ''"
  set +e
  TMPDIR="$demo/tmp" "$root/${HAULO_BUILD_DIR:-build}/linux/bin/haulkit" "http://127.0.0.1:$port/" app.xml ""
  echo "exit code: $?"
  set -e
}
echo "== first run (install)"; run
(cd "$demo/app" && find . -type f | sort)
echo "== second run (nothing changed)"; run
echo "== third run (the server's readme.txt no longer matches the document's hash)"
printf 'tampered\n' > "$demo/www/readme.txt"
touch -d '+1 minute' "$demo/www/readme.txt"
run
echo "doc/readme.txt still reads: $(cat "$demo/app/doc/readme.txt")"
echo "== what the server saw"
awk '{print substr($6, 2), $7, $9}' "$demo/logs/access.log"
echo "(demo files in $demo)"
