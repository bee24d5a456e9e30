#!/usr/bin/env bash
# Builds stripped release builds of both targets and writes one package per
# target into dist/ (git-ignored):
#   dist/Haulo-<version>-win32.zip        Haulgate.exe, Haulkit.exe, Haulpub.exe, README.md,
#                                         COPYRIGHT.txt, docs/ (without the manual pages)
#   dist/haulo-<version>-linux-<arch>.tar.gz   one folder: haulgate, haulkit, haulpub, the
#                                         desktop entry, README.md, COPYRIGHT, docs/ (docs/man too)
#   dist/haulo_<version>_<arch>.deb       haulgate and haulkit in /opt/haulo (the starter's
#                                         folder, where a link's downloader is looked for:
#                                         nothing else goes there), haulpub in /usr/lib/haulo,
#                                         links in /usr/bin, the desktop entry in
#                                         /usr/share/applications, README.md, docs/ and the
#                                         copyright in /usr/share/doc/haulo, the manual pages
#                                         in /usr/share/man/man1
# The desktop entry (the handler of haulo: links) is made only for the servers
# HAULO_LINK_ALLOW names, e.g. HAULO_LINK_ALLOW="https://apps.example.com/".
# The Windows programs are signed (Authenticode, SHA-256, with osslsigncode)
# when HAULO_SIGN_CERT and HAULO_SIGN_KEY name a certificate (PEM, its chain
# after it) and its private key (PEM); the signatures are then checked against
# HAULO_SIGN_CA (default: the system's trusted roots). HAULO_SIGN_PASS_FILE
# names a file holding the key's passphrase, HAULO_SIGN_TIMESTAMP_URL a
# time-stamping server. Without the two the programs stay unsigned, and the
# output says so.
# Checks that the Windows programs import only DLLs that every Windows has,
# that the Linux programs need only libraries of the distribution (the .deb's
# dependencies come from dpkg-shlibdeps), that each package holds what it must
# (tools/check_package.py), runs lintian on the .deb, and prints each
# program's size.
# Usage: [HAULO_LINK_ALLOW="SERVER..."] [HAULO_SIGN_CERT=... HAULO_SIGN_KEY=...]
#        tools/package.sh [linux|win|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
source tools/lib.sh
which="${1:-all}"
build="${HAULO_BUILD_DIR:-build}"
jobs="${HAULO_JOBS:-$(nproc)}"
dist="$root/dist"

# Signing is asked for with both variables or with neither: one alone is a
# mistake that would otherwise ship unsigned programs.
sign=""
if [[ -n "${HAULO_SIGN_CERT:-}" || -n "${HAULO_SIGN_KEY:-}" ]]; then
  for v in HAULO_SIGN_CERT HAULO_SIGN_KEY; do
    if [[ -z "${!v:-}" ]]; then
      echo "HAULO_SIGN_CERT and HAULO_SIGN_KEY go together: $v is not set" >&2
      exit 1
    fi
    if [[ ! -r "${!v}" ]]; then
      echo "$v names no readable file: ${!v}" >&2
      exit 1
    fi
  done
  sign=1
fi

bash tools/setup.sh
python3 tools/check_package.py --man-pages >/dev/null
version=$(sed -n 's/^project(Haulo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$dist"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Every file the packages take has the same time: the newest commit's.
stamp="$(git log -1 --format=%ct 2>/dev/null || date +%s)"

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

# The README and docs/ (without docs/man when $2 is "noman") into the folder
# $1, files 0644 and folders 0755 whatever the umask.
install_docs() { # target folder, [noman]
  local target="$1" skip="${2:-}" f
  install -d -m 755 "$target"
  install -m 644 README.md "$target/README.md"
  while IFS= read -r -d '' f; do
    [[ "$skip" == noman && "$f" == docs/man/* ]] && continue
    install -D -m 644 "$f" "$target/$f"
  done < <(find docs -type f -print0 | sort -z)
}

# Fails the run when the package lacks anything it must hold.
check_package() { # package
  python3 tools/check_package.py --source "$root" "$1"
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
  # Signed last: any change to a program after it would break the signature.
  if [[ -n "$sign" ]]; then
    for p in "${programs[@]}"; do
      sign_windows_program "$stage/$p" "$work/$p.signed" "$HAULO_SIGN_CERT" "$HAULO_SIGN_KEY" "${HAULO_SIGN_CA:-}"
      mv "$work/$p.signed" "$stage/$p"
    done
    signer="$(openssl x509 -in "$HAULO_SIGN_CERT" -noout -subject -nameopt oneline 2>/dev/null | sed 's/^subject= *//')"
    signed_line="  signed (Authenticode, SHA-256) by $signer; the signatures verify"
  else
    signed_line="  not signed: HAULO_SIGN_CERT and HAULO_SIGN_KEY are not set"
  fi
  install_docs "$stage" noman
  # The project's copyright, then the notices of the libraries the programs
  # carry inside (linked statically), as Debian ships them. The GCC runtime
  # (libstdc++, libgcc) comes under its runtime library exception, which asks
  # for no notice.
  {
    cat COPYRIGHT
    printf '\nThe Windows programs carry these libraries inside them; their notices follow.\n'
    for pkg in libz-mingw-w64-dev mingw-w64-i686-dev; do
      printf '\n==== %s (/usr/share/doc/%s/copyright) ====\n\n' "$pkg" "$pkg"
      cat "/usr/share/doc/$pkg/copyright"
    done
  } > "$stage/COPYRIGHT.txt"
  chmod 644 "$stage/COPYRIGHT.txt"
  find "$stage" -exec touch -h -d "@$stamp" {} +
  zip="$dist/Haulo-$version-win32.zip"
  rm -f "$zip"
  (cd "$stage" && { printf '%s\n' "${programs[@]}" README.md COPYRIGHT.txt; find docs | LC_ALL=C sort; } |
    zip -q -X -9 "$zip" -@)
  check_package "$zip"
  echo "Windows (32-bit) programs, stripped:"
  for p in "${programs[@]}"; do size_line "$stage/$p"; done
  echo "  imports: only DLLs of every Windows ($(i686-w64-mingw32-objdump -p "$stage/Haulkit.exe" |
    sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' '))"
  echo "$signed_line"
  echo "wrote $(realpath --relative-to="$root" "$zip") ($(stat -c %s "$zip") bytes)"
fi

if [[ "$which" == all || "$which" == linux ]]; then
  # Debian's hardening of programs: checked buffers, a stack guard, and the
  # program's relocations read-only before it runs.
  release_build "$build/release-linux" \
    -DCMAKE_C_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now"
  arch=$(dpkg --print-architecture)
  name="haulo-$version-linux-$arch"
  stage="$work/$name"
  mkdir -p "$stage"
  programs=()
  for p in haulgate haulkit haulpub; do
    [[ -f "$build/release-linux/bin/$p" ]] || continue
    strip --strip-all --remove-section=.comment --remove-section=.note -o "$stage/$p" "$build/release-linux/bin/$p"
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
    chmod 644 "$entry"
  fi

  # The .deb. /opt/haulo is the starter's folder, where a link's downloader
  # is looked for: it holds the starter and the downloader alone, and the
  # publishing tool lives in /usr/lib/haulo.
  deb="$work/deb"
  doc="$deb/usr/share/doc/haulo"
  # Who answers for the package: HAULO_MAINTAINER, "Name <address>". The
  # default is a placeholder, which lintian is told to let pass.
  maintainer="${HAULO_MAINTAINER:-The Haulo developers <haulo@localhost>}"
  [[ "$maintainer" =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
    { echo "HAULO_MAINTAINER must read \"Name <address>\": $maintainer" >&2; exit 1; }
  install -d -m 755 "$deb/DEBIAN" "$deb/opt/haulo" "$deb/usr/bin" "$deb/usr/lib/haulo" \
    "$deb/usr/share/man/man1" "$work/shlibs/debian"
  installed_programs=()
  for p in "${programs[@]}"; do
    # Debian's rule for links: absolute across top folders, relative within one.
    place="/opt/haulo/$p" link="/opt/haulo/$p"
    [[ "$p" == haulpub ]] && place="/usr/lib/haulo/$p" link="../lib/haulo/$p"
    install -m 755 "$stage/$p" "$deb$place"
    ln -s "$link" "$deb/usr/bin/$p"
    installed_programs+=("$deb$place")
  done
  if [[ -n "$entry" ]]; then
    install -d -m 755 "$deb/usr/share/applications"
    install -m 644 "$entry" "$deb/usr/share/applications/haulgate-haulo.desktop"
  fi
  install_docs "$doc" noman
  install -m 644 COPYRIGHT "$doc/copyright"
  install -D -m 644 tools/haulo.lintian-overrides "$deb/usr/share/lintian/overrides/haulo"
  # Debian's changelog of the package (its policy asks every package for one).
  printf 'haulo (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$maintainer" "$(LC_ALL=C date -R -u -d "@$stamp")" | gzip -9n > "$doc/changelog.gz"
  chmod 644 "$doc/changelog.gz"
  for page in docs/man/*.1; do
    gzip -9n < "$page" > "$deb/usr/share/man/man1/$(basename "$page").gz"
    chmod 644 "$deb/usr/share/man/man1/$(basename "$page").gz"
  done
  # The packages the programs' libraries come from, with the versions their
  # symbols need; a library of no package fails here.
  printf 'Source: haulo\n\nPackage: haulo\nArchitecture: any\n' > "$work/shlibs/debian/control"
  depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${installed_programs[@]}" 2>"$work/shlibdeps.err" |
    sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.err" >&2; exit 1; }
  [[ -n "$depends" ]] || { echo "dpkg-shlibdeps found no dependencies" >&2; cat "$work/shlibdeps.err" >&2; exit 1; }
  # Linking a haulo: link to the starter and registering it per user.
  depends="$depends, xdg-utils"
  find "$deb" -path "$deb/DEBIAN" -prune -o -exec touch -h -d "@$stamp" {} +
  (cd "$deb" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    > "$deb/DEBIAN/md5sums"
  chmod 644 "$deb/DEBIAN/md5sums"
  installed=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
  cat > "$deb/DEBIAN/control" <<CONTROL
Package: haulo
Version: $version
Architecture: $arch
Maintainer: $maintainer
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
  check_package "$debfile"
  # Debian's own checks of a package: an error fails the run. The tags that
  # the layout brings on purpose are overridden in the package itself
  # (tools/lintian-overrides, installed for lintian to read).
  lintian_lines=("  lintian: not installed")
  if command -v lintian >/dev/null; then
    placeholder=()
    [[ -n "${HAULO_MAINTAINER:-}" ]] || placeholder=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
    # lintian warns that it runs as root, on standard error: kept apart.
    lintian --fail-on error --display-info "${placeholder[@]}" "$debfile" \
      >"$work/lintian.out" 2>"$work/lintian.err" || {
      cat "$work/lintian.err" >&2
      cat "$work/lintian.out" >&2
      echo "lintian found errors in $(basename "$debfile")" >&2
      exit 1
    }
    lintian_lines=("  lintian: no errors")
    ((${#placeholder[@]})) && lintian_lines+=("    (the maintainer is the placeholder haulo@localhost: set HAULO_MAINTAINER)")
    while IFS= read -r line; do lintian_lines+=("    $line"); done <"$work/lintian.out"
  fi

  tarball="$dist/$name.tar.gz"
  install_docs "$stage"
  install -m 644 COPYRIGHT "$stage/COPYRIGHT"
  find "$stage" -exec touch -h -d "@$stamp" {} +
  tar -C "$work" --owner=0 --group=0 --numeric-owner --sort=name -czf "$tarball" "$name"
  check_package "$tarball"

  echo "Linux ($arch) programs, stripped:"
  for p in "${programs[@]}"; do size_line "$stage/$p"; done
  echo "  depends: $depends"
  printf '%s\n' "${lintian_lines[@]}"
  echo "wrote $(realpath --relative-to="$root" "$tarball") ($(stat -c %s "$tarball") bytes)"
  echo "wrote $(realpath --relative-to="$root" "$debfile") ($(stat -c %s "$debfile") bytes)"
fi
