#!/usr/bin/env bash
# Installs and updates with the real downloader (haulkit, a generated
# document, nginx on loopback) against the tools a user would otherwise
# script, on the same data from the same nginx in one run:
#   first install, 1,000 small files with hashes   curl (one process, keep-alive) + sha256sum -c
#   first install, one large file (1 GiB)           curl + sha256sum -c
#   first install, an archive of 10,000 entries     curl + sha256sum -c + unzip
#   unchanged start, 1,000 files                    curl -z for every file (one process, keep-alive)
#   update, 10 % of the 1,000 files changed         curl -z for every file + sha256sum -c of the changed
# The peers also fetch the document, as we do. Every case runs HAULO_BENCH_RUNS
# times, ours and theirs in turn; the table shows the medians of wall time,
# the ratio ours / theirs and the largest peak RSS (/usr/bin/time -v: the
# largest single process of the command). The Windows build runs under Wine
# against the same Linux peers; there the table also shows the peak of the
# whole Wine process tree (the program, wineserver and Wine's service
# processes of the prefix, summed as PSS from /proc every 10 ms) and the
# floor of Wine itself: the same requests and a download's file work as a
# loop of plain WinHTTP, file and BCrypt calls (bench/winhttp_loop.cpp), and
# Wine's SHA-256 alone.
#
# Usage: bench/download_bench.sh [linux|win] [build folder]
#   build folder: default ${HAULO_BUILD_DIR:-build}/<target>; any build of this
#   tree (an older commit's too) whose bin/ holds haulkit or Haulkit.exe.
# Environment: HAULO_BENCH_RUNS (3), HAULO_BENCH_FILES (1000),
#   HAULO_BENCH_LARGE_MIB (1024), HAULO_BENCH_ENTRIES (10000).
# Data lives in a folder under bench/out/ that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
source tools/lib.sh
target="${1:-linux}"
[[ "$target" == linux || "$target" == win ]] || { echo "usage: $0 [linux|win] [build folder]" >&2; exit 2; }
build="$(cd "${2:-${HAULO_BUILD_DIR:-build}/$target}" && pwd)"
own_build="$root/${HAULO_BUILD_DIR:-build}/$target"
runs="${HAULO_BENCH_RUNS:-3}"
files="${HAULO_BENCH_FILES:-1000}"
mib="${HAULO_BENCH_LARGE_MIB:-1024}"
entries="${HAULO_BENCH_ENTRIES:-10000}"
changed=$((files / 10))

cmake --build "$build" --target haulkit >/dev/null
if [[ "$target" == win ]]; then
  haulkit="$build/bin/Haulkit.exe"
  cmake --build "$own_build" --target haulo_winhttp_loop haulo_crypto_bench >/dev/null
else
  haulkit="$build/bin/haulkit"
fi
[[ -x "$haulkit" || -f "$haulkit" ]] || { echo "no program at $haulkit" >&2; exit 2; }

mkdir -p bench/out
work="$(mktemp -d "$root/bench/out/download.XXXXXX")"
nginx_pid=""
wineserver_started=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  if [[ -n "$wineserver_started" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the published data ------------------------------------------------------
www="$work/www"
echo "generating data in $work ..."
python3 - "$www" "$files" "$entries" <<'PY'
import os, random, sys
www, files, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
for i in range(files):
    folder = os.path.join(www, "small", "d%d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(rnd.randint(1024, 16384)))
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(500)]
tree = os.path.join(www, "tree")
for i in range(entries):
    folder = os.path.join(tree, "app", "d%02d" % (i % 50), "e%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
        f.write(b" ".join(rnd.choice(words) for _ in range(rnd.randint(10, 600))))
PY
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$www/large.bin"
(cd "$www/tree" && zip -q -r "$www/archive.zip" app)
rm -rf "$www/tree"
# Whole seconds, as HTTP dates carry them.
find "$www" -type f -exec touch -d '2024-01-02 03:04:05 UTC' {} +
(cd "$www" && find small -type f | sort) >"$work/small.list"

# ---- documents and peer settings ---------------------------------------------
native() { # a path as the program under test names it
  if [[ "$target" == win ]]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}
ours="$work/ours"
theirs="$work/theirs"
mkdir -p "$ours" "$theirs"

# document <name> <app folder> <start app> <entry lines "url localpath unzip">
document() {
  local name="$1" app="$2" start="$3" list="$4"
  python3 - "$www" "$name" "$(native "$app")" "$(native "$ours/work")" "$start" "$list" <<'PY'
import base64, hashlib, os, sys
www, name, app, work, start, listfile = sys.argv[1:7]
entries, size = [], 0
for line in open(listfile):
    url, local, unzip = line.split()
    data = open(os.path.join(www, url), "rb").read()
    size += len(data)
    digest = base64.b64encode(hashlib.sha256(data).digest()).decode()
    entries.append("  <Files><URL>%s</URL><LocalPath>%s</LocalPath><UpdateOnly>1</UpdateOnly>"
                   "<UnzipMode>%s</UnzipMode><Hash>%s</Hash></Files>\n" % (url, local, unzip, digest))
settings = [("StartApp", start), ("AppFolder", app), ("WorkFolder", work), ("AppSize", str(size)),
            ("ShowSplash", "OnUpdate")]
with open(os.path.join(www, name), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Application>\n')
    for key, value in settings:
        f.write("  <AppInfo><Key>%s</Key><Value>%s</Value></AppInfo>\n" % (key, value))
    f.writelines(entries)
    f.write("</Application>\n")
PY
}
awk '{p=$1; l=p; gsub("/", "\\", l); print p, l, 0}' "$work/small.list" >"$work/small.entries"
echo "large.bin large.bin 0" >"$work/large.entries"
echo "archive.zip archive.zip 1" >"$work/archive.entries"
document small.xml "$ours/small" 'small\d0\f0000.bin' "$work/small.entries"
document large.xml "$ours/large" large.bin "$work/large.entries"
document archive.xml "$ours/archive" 'app\d00\e0\f00000.txt' "$work/archive.entries"

# sha256sum lists, relative to the peer's application folder.
hexlist() { # <list of paths> -> "<hex>  <path>" lines
  (cd "$www" && xargs sha256sum <"$1")
}
hexlist "$work/small.list" >"$work/small.sha256"
hexlist <(echo large.bin) >"$work/large.sha256"
hexlist <(echo archive.zip) >"$work/archive.sha256"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

# curl_config <document> <list of paths> <peer folder> [conditional]: one
# operation per address, the document first.
curl_config() {
  local doc="$1" list="$2" folder="$3" cond="${4:-}"
  printf 'url = "%s/%s"\noutput = "%s/%s"\nsilent\nshow-error\nfail\n' "$base" "$doc" "$theirs" "$doc"
  while read -r path; do
    printf 'next\nurl = "%s/%s"\noutput = "%s/%s"\ncreate-dirs\nremote-time\nsilent\nshow-error\nfail\n' \
      "$base" "$path" "$folder" "$path"
    if [[ -n "$cond" ]]; then printf 'time-cond = "%s/%s"\n' "$folder" "$path"; fi
  done <"$list"
}
curl_config small.xml "$work/small.list" "$theirs/small" >"$work/small.curl"
curl_config small.xml "$work/small.list" "$theirs/small" cond >"$work/small-cond.curl"
curl_config large.xml <(echo large.bin) "$theirs/large" >"$work/large.curl"
curl_config archive.xml <(echo archive.zip) "$theirs/archive" >"$work/archive.curl"

# ---- nginx -------------------------------------------------------------------
mkdir -p "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
$([[ "$(id -u)" == 0 ]] && echo "user root root;")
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
  server { listen 127.0.0.1:$port; root $www; location / { } }
}
EOF
/usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" </dev/null >/dev/null 2>&1 &
nginx_pid=$!
for _ in $(seq 1 200); do
  [[ -s "$work/nginx/nginx.pid" ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

# ---- the program's environment -----------------------------------------------
mkdir -p "$work/tmp" "$work/run"
chmod 700 "$work/tmp" "$work/run"
export HAULO_UNATTENDED=1 TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
prefix=""
if [[ "$target" == win ]]; then
  prefix="$root/${HAULO_BUILD_DIR:-build}/wineprefix"
  wine_environment "$prefix"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1
  wineserver_started=1
  # Wine's background processes start now, not inside the first measurement.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  cat >"$work/tree_pss.py" <<'PY'
# Samples the summed PSS of every process of one Wine prefix every 10 ms
# (new processes are looked for every 100 ms) until a stop file appears (at
# least once), then writes the peak in KiB.
import os, sys, time
prefix, ready, stop, out = sys.argv[1:5]
needle = b"\0WINEPREFIX=" + prefix.encode() + b"\0"
pids, peak, tick = set(), 0, 0
def scan():
    found = set()
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if needle in b"\0" + open("/proc/%s/environ" % pid, "rb").read():
                    found.add(pid)
            except OSError:
                pass
    return found
pids = scan()
open(ready, "w").close()
while True:
    if tick % 10 == 0:
        pids |= scan()
    total = 0
    for pid in list(pids):
        try:
            for line in open("/proc/%s/smaps_rollup" % pid):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pids.discard(pid)
    peak = max(peak, total)
    tick += 1
    if os.path.exists(stop):
        break
    time.sleep(0.01)
open(out, "w").write(str(peak))
PY
fi

# Every measured command runs under $T, which writes what it measured to
# $work/time: the program directly, the peers' chains through sh.
T="/usr/bin/time -v -o $work/time"
run_haulkit() { # <document>
  if [[ "$target" == win ]]; then
    $T wine "$haulkit" "$base/" "$1" ""
  else
    $T "$haulkit" "$base/" "$1" ""
  fi
}

# ---- measuring ---------------------------------------------------------------
# timed <function>: runs it and sets t_wall (s), t_rss (KiB) and, under
# Wine, t_tree (KiB).
timed() {
  local sampler=""
  t_tree=0
  if [[ -n "$prefix" ]]; then
    rm -f "$work/ready" "$work/stop" "$work/peak"
    python3 "$work/tree_pss.py" "$prefix" "$work/ready" "$work/stop" "$work/peak" &
    sampler=$!
    while [[ ! -e "$work/ready" ]]; do sleep 0.01; done
  fi
  local t0=$EPOCHREALTIME rc=0
  "$1" >"$work/out" 2>&1 || rc=$?
  local t1=$EPOCHREALTIME
  if [[ -n "$sampler" ]]; then
    touch "$work/stop"
    wait "$sampler"
    t_tree=$(cat "$work/peak")
  fi
  if ((rc != 0)); then
    echo "FAILED ($rc): $*" >&2
    cat "$work/out" >&2
    exit 1
  fi
  t_wall=$(python3 -c "print(f'{$t1 - $t0:.3f}')")
  t_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
mb() { python3 -c "print(f'{$1 / 1024:.1f}')"; }

printf '\n%s build: %s (%s runs a case, medians)\n' "$target" "$haulkit" "$runs"
printf 'data: %d small files (1-16 KiB), a %d MiB file, an archive of %d entries (%s); nginx on %s\n' \
  "$files" "$mib" "$entries" "$(du -h "$www/archive.zip" | cut -f1)" "$base"
if [[ -n "$prefix" ]]; then
  # The tree's PSS with nothing running: wineserver and Wine's services.
  sleep 1
  touch "$work/stop"
  python3 "$work/tree_pss.py" "$prefix" "$work/ready" "$work/stop" "$work/peak" 2>/dev/null || true
  rm -f "$work/stop"
  printf 'Wine process tree at rest (wineserver and Wine'"'"'s services of the prefix): %s MB PSS\n' "$(mb "$(cat "$work/peak")")"
  printf '%-44s %8s %8s %6s %7s %10s %10s %10s\n' case "ours s" "peer s" ratio target "ours RSS" "peer RSS" "Wine tree"
else
  printf '%-44s %8s %8s %6s %7s %10s %10s\n' case "ours s" "peer s" ratio target "ours RSS" "peer RSS"
fi

# bench_case <label> <target ratio> <reset function> <ours function> <theirs function>
# The reset function gets the side's folder ($ours or $theirs).
bench_case() {
  local label="$1" goal="$2" reset="$3" our="$4" their="$5"
  local -a ow=() orss=() otree=() tw=() trss=()
  # Each side is reset just before it runs, and the disk has written back
  # what earlier runs left, so neither side pays for the other.
  for ((i = 0; i < runs; i++)); do
    "$reset" "$ours"
    sync
    timed "$our"
    cp "$work/out" "$work/ours.out"
    ow+=("$t_wall") orss+=("$t_rss") otree+=("$t_tree")
    "$reset" "$theirs"
    sync
    timed "$their"
    tw+=("$t_wall") trss+=("$t_rss")
  done
  local o t
  o=$(median "${ow[@]}")
  t=$(median "${tw[@]}")
  local ratio
  ratio=$(python3 -c "print(f'{$o / $t:.2f}')")
  if [[ -n "$prefix" ]]; then
    printf '%-44s %8.3f %8.3f %6s %7s %7s MB %7s MB %7s MB\n' "$label" "$o" "$t" "$ratio" "$goal" \
      "$(mb "$(maximum "${orss[@]}")")" "$(mb "$(maximum "${trss[@]}")")" "$(mb "$(maximum "${otree[@]}")")"
  else
    printf '%-44s %8.3f %8.3f %6s %7s %7s MB %7s MB\n' "$label" "$o" "$t" "$ratio" "$goal" \
      "$(mb "$(maximum "${orss[@]}")")" "$(mb "$(maximum "${trss[@]}")")"
  fi
}

# statuses <from line>: what nginx answered since then, e.g. "200 x 101, 304 x 900"
statuses() {
  tail -n +"$1" "$work/nginx/access.log" | awk '{print $3}' | sort | uniq -c | awk '{printf "%s%s x %s", sep, $2, $1; sep=", "}'
}
log_lines() { wc -l <"$work/nginx/access.log"; }
check() { # <what> <command...>
  if "${@:2}" >/dev/null 2>&1; then echo "  check: $1"; else echo "  CHECK FAILED: $1" >&2; exit 1; fi
}
no_work_files() { [[ -z "$(find "$ours" -name '*.tmp' -o -name '*.part')" ]]; }

# first install of the small files
reset_small() { rm -rf "$1/small" "$1/work"; }
ours_small() { run_haulkit small.xml; }
# curl, then sha256sum in the folder of the files: <curl config> <folder> <sha256 list>
fetch_and_check() { $T sh -c 'curl -K "$1" && cd "$2" && sha256sum --quiet --strict -c "$3"' sh "$@"; }
theirs_small() { fetch_and_check "$work/small.curl" "$theirs/small" "$work/small.sha256"; }
bench_case "first install, $files small files + hashes" "<=1.25" reset_small ours_small theirs_small
check "both hold the published files" diff -r "$www/small" "$ours/small/small"
check "the peer too" diff -r "$www/small" "$theirs/small/small"
check "no work file left" no_work_files
if [[ -n "$prefix" ]]; then
  # Wine's floor for the same install: the GETs and a download's file work
  # (write, hash read-back through BCrypt, file time, move) as plain calls.
  loop="$own_build/bin/haulo_winhttp_loop.exe"
  reset_place() { rm -rf "$work/place"; mkdir -p "$work/place"; }
  ours_place() { $T wine "$loop" 127.0.0.1 "$port" "$work/small.list" "place=$(native "$work/place")"; }
  bench_case "  Wine alone: plain calls, same install" "-" reset_place ours_place theirs_small
  echo "  the loop: $(grep -o '[0-9.]* ms a request' "$work/ours.out")"
  rm -rf "$work/place"
fi

# unchanged start: every file answered 304
noop() { :; }
ours_unchanged() { run_haulkit small.xml; }
theirs_unchanged() { $T curl -K "$work/small-cond.curl"; }
from=$(($(log_lines) + 1))
bench_case "unchanged start, $files files" "<=1.2" noop ours_unchanged theirs_unchanged
echo "  server's answers to both: $(statuses "$from")"
if [[ -n "$prefix" ]]; then
  # Wine's floor: the same conditional requests (all answered 304) from plain
  # WinHTTP calls in one loop, without any of our code.
  ours_loop() { $T wine "$loop" 127.0.0.1 "$port" "$work/small.list" "ims=Tue, 02 Jan 2024 03:04:05 GMT"; }
  from=$(($(log_lines) + 1))
  bench_case "  Wine alone: plain WinHTTP loop, $files GETs" "-" noop ours_loop theirs_unchanged
  echo "  server's answers to both: $(statuses "$from"); the loop: $(grep -o '[0-9.]* ms a request' "$work/ours.out")"
fi

# an update in which every tenth file changed
mkdir -p "$work/v1"
awk -v n="$changed" 'NR % 10 == 1 && c < n {print; c++}' "$work/small.list" >"$work/changed.list"
(cd "$www" && xargs -a "$work/changed.list" cp --parents -p -t "$work/v1")
python3 - "$www" "$work/changed.list" <<'PY'
import os, sys
www, listfile = sys.argv[1:3]
for path in open(listfile).read().split():
    full = os.path.join(www, path)
    size = os.path.getsize(full)
    with open(full, "wb") as f:
        f.write(os.urandom(size + 100))
PY
xargs -a "$work/changed.list" -I{} touch -d '2024-02-03 04:05:06 UTC' "$www/{}"
document update.xml "$ours/small" 'small\d0\f0000.bin' "$work/small.entries"
hexlist "$work/changed.list" >"$work/changed.sha256"
curl_config update.xml "$work/small.list" "$theirs/small" cond >"$work/update.curl"
reset_update() { # the changed files back to their old copies, with their old times
  (cd "$work/v1" && xargs -a "$work/changed.list" cp --parents -p -t "$1/small")
}
ours_update() { run_haulkit update.xml; }
theirs_update() { fetch_and_check "$work/update.curl" "$theirs/small" "$work/changed.sha256"; }
from=$(($(log_lines) + 1))
bench_case "update, $changed of $files files changed" "-" reset_update ours_update theirs_update
echo "  server's answers to both: $(statuses "$from")"
check "both hold the new release" diff -r "$www/small" "$ours/small/small"
check "the peer too" diff -r "$www/small" "$theirs/small/small"
check "no work file left" no_work_files

# first install of the large file
reset_large() { rm -rf "$1/large" "$1/work"; }
ours_large() { run_haulkit large.xml; }
theirs_large() { fetch_and_check "$work/large.curl" "$theirs/large" "$work/large.sha256"; }
bench_case "first install, one $mib MiB file + hash" "<=1.0" reset_large ours_large theirs_large
check "both hold the published file" cmp "$www/large.bin" "$ours/large/large.bin"
check "no work file left" no_work_files
rm -rf "$ours/large" "$theirs/large"
if [[ -n "$prefix" ]]; then
  # Wine's floor for the same file: the GET into a file, the hash read back
  # through BCrypt, the time and the move, as plain calls.
  echo large.bin >"$work/large.only"
  ours_place_large() { $T wine "$loop" 127.0.0.1 "$port" "$work/large.only" "buffer=256" "place=$(native "$work/place")"; }
  bench_case "  Wine alone: plain calls, same file" "-" reset_place ours_place_large theirs_large
  rm -rf "$work/place" "$theirs/large"
fi

# first install of the archive
reset_archive() { rm -rf "$1/archive" "$1/work"; }
ours_archive() { run_haulkit archive.xml; }
theirs_archive() {
  $T sh -c 'curl -K "$1" && cd "$2" && sha256sum --quiet --strict -c "$3" && unzip -q -o archive.zip' sh \
    "$work/archive.curl" "$theirs/archive" "$work/archive.sha256"
}
bench_case "first install, archive of $entries entries" "<=1.0" reset_archive ours_archive theirs_archive
check "both expanded the same files" diff -r "$ours/archive" "$theirs/archive"
check "no work file left" no_work_files
rm -rf "$ours/archive" "$theirs/archive"

if [[ -n "$prefix" ]]; then
  # Wine's SHA-256 (BCrypt) alone, through our hash class, against sha256sum.
  sha_ours() { $T wine "$own_build/bin/haulo_crypto_bench.exe" sha256 "$(native "$www/large.bin")"; }
  sha_theirs() { $T sha256sum "$www/large.bin"; }
  bench_case "  Wine alone: SHA-256 of $mib MiB" "-" noop sha_ours sha_theirs
fi
