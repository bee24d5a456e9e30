#!/usr/bin/env bash
# Builds stripped release builds of both targets and writes one package per
# target into dist/ (git-ignored):
#   dist/Haulo-<version>-win32.zip        Haulgate.exe, Haulkit.exe (Haulpub.exe)
#   dist/haulo-<version>-linux-<arch>.tar.gz   haulgate, haulkit, haulpub, the desktop entry
#   dist/haulo_<version>_<arch>.deb       the same under /opt/haulo, links in /usr/bin,
#                                         the desktop entry in /usr/share/applications
# The desktop entry (the handler of haulo: links) is made only for the servers
# HAULO_LINK_ALLOW names, e.g. HAULO_LINK_ALLOW="https://apps.example.com/".
# Checks that the Windows programs import only DLLs that every Windows has and
# that the Linux programs need only libraries of the distribution (the .deb's
# dependencies come from dpkg-shlibdeps), and prints each program's size.
# Usage: [HAULO_LINK_ALLOW="SERVER..."] tools/package.sh [linux|win|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
which="${1:-all}"
build="${HAULO_BUILD_DIR:-build}"
jobs="${HAULO_JOBS:-$(nproc)}"
dist="$root/dist"
bash tools/setup.sh
version=$(sed -n 's/^project(Haulo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$dist"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The DLLs of every Windows installation from Windows 7 on: the programs may
# import these and nothing else (no runtime DLL of the compiler, no zlib).
WINDOWS_DLLS="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll
comctl32.dll comdlg32.dll msvcrt.dll winhttp.dll bcrypt.dll crypt32.dll credui.dll windowscodecs.dll
version.dll ws2_32.dll secur32.dll"

size_line() { # file
  printf '  %-14s %9d bytes\n' "$(basename "$1")" "$(stat -c %s "$1")"
}

# A release build: optimised for size, no debug information, no tests, and
# the code nothing calls left out at the link.
release_build() { # dir, extra cmake args...
  local dir="$1"
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DHAULO_TESTS=OFF \
    -DCMAKE_C_FLAGS_MINSIZEREL="-Os -DNDEBUG -ffunction-sections -fdata-sections" \
    -DCMAKE_CXX_FLAGS_MINSIZEREL="-Os -DNDEBUG -ffunction-sections -fdata-sections" \
    -DCMAKE_EXE_LINKER_FLAGS_MINSIZEREL="-Wl,--gc-sections" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

if [[ "$which" == all || "$which" == win ]]; then
  release_build "$build/release-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  stage="$work/win"
  mkdir -p "$stage"
  programs=()
  for p in Haulgate Haulkit Haulpub; do
    [[ -f "$build/release-win/bin/$p.exe" ]] || continue
    i686-w64-mingw32-strip --strip-all -o "$stage/$p.exe" "$build/release-win/bin/$p.exe"
    programs+=("$p.exe")
  done
  for p in "${programs[@]}"; do
    bad=""
    for dll in $(i686-w64-mingw32-objdump -p "$stage/$p" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
      grep -qw -- "$dll" <<<"$WINDOWS_DLLS" || bad="$bad $dll"
    done
    if [[ -n "$bad" ]]; then
      echo "$p imports DLLs that not every Windows has:$bad" >&2
      exit 1
    fi
  done
  zip="$dist/Haulo-$version-win32.zip"
  rm -f "$zip"
  (cd "$stage" && zip -q -X -9 "$zip" "${programs[@]}")
  echo "Windows (32-bit) programs, stripped:"
  for p in "${programs[@]}"; do size_line "$stage/$p"; done
  echo "  imports: only DLLs of every Windows ($(i686-w64-mingw32-objdump -p "$stage/Haulkit.exe" |
    sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' '))"
  echo "wrote $(realpath --relative-to="$root" "$zip") ($(stat -c %s "$zip") bytes)"
fi

if [[ "$which" == all || "$which" == linux ]]; then
  release_build "$build/release-linux"
  arch=$(dpkg --print-architecture)
  name="haulo-$version-linux-$arch"
  stage="$work/$name"
  mkdir -p "$stage"
  programs=()
  for p in haulgate haulkit haulpub; do
    [[ -f "$build/release-linux/bin/$p" ]] || continue
    strip --strip-all -o "$stage/$p" "$build/release-linux/bin/$p"
    chmod 755 "$stage/$p"
    programs+=("$p")
  done
  # The handler of haulo: links for programs installed in /opt/haulo, for the
  # servers HAULO_LINK_ALLOW names (blank-separated): a link may update only
  # from those. Without them the package registers no handler; each user (or
  # the administrator) runs "haulgate --register --allow=https://server/path/".
  allow=()
  for server in ${HAULO_LINK_ALLOW:-}; do allow+=("--allow=$server"); done
  entry=""
  if ((${#allow[@]})); then
    entry="$stage/haulgate-haulo.desktop"
    "$stage/haulgate" --register-file="$entry" --program=/opt/haulo/haulgate "${allow[@]}" >/dev/null
  fi

  # The packages the programs' libraries come from, with the versions their
  # symbols need; a library of no package fails here.
  deb="$work/deb"
  mkdir -p "$deb/DEBIAN" "$deb/opt/haulo" "$deb/usr/bin" "$deb/usr/share/applications" \
    "$deb/usr/share/doc/haulo" "$work/shlibs/debian"
  for p in "${programs[@]}"; do
    install -m 755 "$stage/$p" "$deb/opt/haulo/$p"
    ln -s "/opt/haulo/$p" "$deb/usr/bin/$p"
  done
  [[ -z "$entry" ]] || install -m 644 "$entry" "$deb/usr/share/applications/haulgate-haulo.desktop"
  install -m 644 README.md "$deb/usr/share/doc/haulo/README.md"
  printf 'Source: haulo\n\nPackage: haulo\nArchitecture: any\n' > "$work/shlibs/debian/control"
  depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/$deb/opt/haulo/}" 2>"$work/shlibdeps.err" |
    sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.err" >&2; exit 1; }
  [[ -n "$depends" ]] || { echo "dpkg-shlibdeps found no dependencies" >&2; cat "$work/shlibdeps.err" >&2; exit 1; }
  # Linking a haulo: link to the starter and registering it per user.
  depends="$depends, xdg-utils"
  installed=$(du -sk "$deb" | cut -f1)
  cat > "$deb/DEBIAN/control" <<CONTROL
Package: haulo
Version: $version
Architecture: $arch
Maintainer: The Haulo developers <haulo@localhost>
Installed-Size: $installed
Depends: $depends
Section: utils
Priority: optional
Homepage: https://localhost/haulo
Description: keeps a desktop application up to date from a web server and starts it
 haulgate (the starter, what a shortcut or a haulo: link runs) runs haulkit (the
 downloader), which fetches the application's configuration document, downloads
 what changed with conditional GETs, verifies SHA-256 values, expands ZIP
 archives under version rules and updates both programs; haulpub publishes an
 application folder for the web server.
CONTROL
  debfile="$dist/haulo_${version}_$arch.deb"
  dpkg-deb --root-owner-group -Zxz --build "$deb" "$debfile" >/dev/null

  tarball="$dist/$name.tar.gz"
  cp README.md "$stage/README.md"
  tar -C "$work" --owner=0 --group=0 -czf "$tarball" "$name"

  echo "Linux ($arch) programs, stripped:"
  for p in "${programs[@]}"; do size_line "$stage/$p"; done
  echo "  depends: $depends"
  echo "wrote $(realpath --relative-to="$root" "$tarball") ($(stat -c %s "$tarball") bytes)"
  echo "wrote $(realpath --relative-to="$root" "$debfile") ($(stat -c %s "$debfile") bytes)"
fi
