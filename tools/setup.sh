#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine.
# Idempotent: when every package is already there it only checks and returns.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config googletest libgtest-dev
  zlib1g-dev libcurl4-openssl-dev libssl-dev libpcre2-dev libxml2-dev libgtk-3-dev libx11-dev
  libproxy-dev libproxy1-plugin-webkit
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386
  nginx-light squid apache2-utils openssl
  xvfb xauth x11-utils imagemagick xdotool fonts-noto-cjk
  zip unzip 7zip python3 clang libclang-rt-14-dev
  locales time xdg-utils dpkg-dev lintian osslsigncode
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Japanese locale: Wine reports the ANSI code page 932 under it, as on users' machines.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

# nginx and squid from Debian start system services on install; the tests run their own.
for svc in nginx squid; do
  if command -v systemctl >/dev/null 2>&1; then systemctl stop "$svc" >/dev/null 2>&1 || true; fi
  if [ -x "/etc/init.d/$svc" ]; then "/etc/init.d/$svc" stop >/dev/null 2>&1 || true; fi
done
exit 0
