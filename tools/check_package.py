#!/usr/bin/env python3
"""Checks that a release package holds what it must: the programs where they
belong, the README and docs/ as the source tree has them, the copyright file
and the manual pages. tools/package.sh runs it on each package it writes and
fails when it finds anything.

    python3 tools/check_package.py --source . dist/haulo_1.0.0_amd64.deb
    python3 tools/check_package.py --source . dist/haulo-1.0.0-linux-amd64.tar.gz
    python3 tools/check_package.py --source . dist/Haulo-1.0.0-win32.zip
    python3 tools/check_package.py --self-test    # complete and broken made-up packages
    python3 tools/check_package.py --man-pages    # docs/man/*.1 render without a warning

The kind of package comes from its name. What each must hold:
  .deb     /opt/haulo: haulgate and haulkit and nothing else (the folder where a
           link's downloader is looked for); haulpub in /usr/lib/haulo; the
           three linked from /usr/bin; /usr/share/doc/haulo: README.md, docs/
           (without the manual pages) and copyright in Debian's machine-readable
           format; /usr/share/man/man1: the three pages, gzipped.
  .tar.gz  one top folder: the three programs, README.md, COPYRIGHT, docs/ with
           docs/man.
  .zip     Haulgate.exe, Haulkit.exe (Haulpub.exe when built), README.md,
           COPYRIGHT.txt (the project's copyright first), docs/ without the
           manual pages.
"""
import argparse
import gzip
import io
import lzma
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

PROGRAMS = ("haulgate", "haulkit", "haulpub")
MAN_PAGES = tuple("docs/man/%s.1" % p for p in PROGRAMS)
DEP5_FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


class Member:
    def __init__(self, data=None, link=None, mode=0o644):
        self.data = data
        self.link = link
        self.mode = mode


def source_docs(source):
    """README.md and every file below docs/, as paths relative to the source."""
    found = ["README.md"]
    for folder, dirs, files in os.walk(os.path.join(source, "docs")):
        dirs.sort()
        for name in sorted(files):
            found.append(os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/"))
    return found


def read_source(source, path):
    with open(os.path.join(source, path), "rb") as f:
        return f.read()


def tar_members(fileobj, mode):
    members = {}
    with tarfile.open(fileobj=fileobj, mode=mode) as tar:
        for info in tar.getmembers():
            name = info.name[2:] if info.name.startswith("./") else info.name
            name = name.rstrip("/")
            if not name or info.isdir():
                continue
            if info.issym():
                members[name] = Member(link=info.linkname, mode=info.mode)
            elif info.isfile():
                members[name] = Member(data=tar.extractfile(info).read(), mode=info.mode)
    return members


def deb_members(path):
    """The data archive of a .deb (an ar archive) as {path: Member}."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not a Debian package (no ar archive)")
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode("ascii", "replace").strip().rstrip("/")
        size = int(header[48:58].decode("ascii").strip())
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name.startswith("data.tar"):
            if name.endswith(".xz"):
                return tar_members(io.BytesIO(lzma.decompress(body)), "r:")
            if name.endswith(".gz"):
                return tar_members(io.BytesIO(body), "r:gz")
            if name == "data.tar":
                return tar_members(io.BytesIO(body), "r:")
            raise ValueError("data archive %s cannot be read here" % name)
    raise ValueError("no data archive in the package")


def zip_members(path):
    members = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if not info.is_dir():
                members[info.filename] = Member(data=z.read(info), mode=(info.external_attr >> 16) & 0o777)
    return members


def check_copyright(text, problems, where, dep5):
    if not re.search(r"^Copyright: (\d{4}(-\d{4})? )?The Haulo developers$", text, re.M) or \
            "All rights reserved." not in text:
        problems.append("%s does not state the copyright of The Haulo developers, all rights reserved" % where)
    if dep5 and not text.startswith(DEP5_FORMAT + "\n"):
        problems.append("%s is not in Debian's machine-readable format (first line %r)" % (where, DEP5_FORMAT))


def expect_same(members, name, expected, problems, what=None):
    member = members.get(name)
    if member is None or member.data is None:
        problems.append("missing: %s" % (what or name))
    elif member.data != expected:
        problems.append("differs from the source tree: %s" % name)


def check_deb(path, source):
    problems = []
    members = deb_members(path)
    in_opt = sorted(n for n in members if n.startswith("opt/haulo/"))
    if in_opt != ["opt/haulo/haulgate", "opt/haulo/haulkit"]:
        problems.append("/opt/haulo must hold haulgate and haulkit alone, holds: %s" % ", ".join(in_opt))
    # The links in /usr/bin: absolute across top folders, relative within /usr.
    places = {"haulgate": ("/opt/haulo/haulgate", "/opt/haulo/haulgate"),
              "haulkit": ("/opt/haulo/haulkit", "/opt/haulo/haulkit"),
              "haulpub": ("/usr/lib/haulo/haulpub", "../lib/haulo/haulpub")}
    for program, (target, link_text) in places.items():
        member = members.get(target[1:])
        if member is None or member.data is None:
            problems.append("missing: %s" % target)
        elif member.mode & 0o111 != 0o111:
            problems.append("not executable: %s" % target)
        link = members.get("usr/bin/" + program)
        if link is None or link.link != link_text:
            problems.append("/usr/bin/%s is no link to %s" % (program, target))
    doc = "usr/share/doc/haulo/"
    for name in source_docs(source):
        if name.startswith("docs/man/"):
            if doc + name in members:
                problems.append("a manual page among the documents: /%s" % (doc + name))
            continue
        expect_same(members, doc + name, read_source(source, name), problems, "/" + doc + name)
    copyright_member = members.get(doc + "copyright")
    if copyright_member is None or copyright_member.data is None:
        problems.append("missing: /%scopyright" % doc)
    else:
        check_copyright(copyright_member.data.decode("utf-8", "replace"), problems, "/%scopyright" % doc, True)
    for page in MAN_PAGES:
        name = "usr/share/man/man1/%s.gz" % os.path.basename(page)
        member = members.get(name)
        if member is None or member.data is None:
            problems.append("missing: /%s" % name)
            continue
        try:
            text = gzip.decompress(member.data)
        except OSError:
            problems.append("not gzipped: /%s" % name)
            continue
        if text != read_source(source, page):
            problems.append("differs from the source tree: /%s" % name)
    return problems


def check_tarball(path, source):
    problems = []
    with open(path, "rb") as f:
        members = tar_members(f, "r:gz")
    tops = sorted({n.split("/", 1)[0] for n in members})
    if len(tops) != 1:
        return ["the tarball must have one top folder, has: %s" % ", ".join(tops)]
    top = tops[0] + "/"
    for program in PROGRAMS:
        member = members.get(top + program)
        if member is None or member.data is None:
            problems.append("missing: %s" % (top + program))
        elif member.mode & 0o111 != 0o111:
            problems.append("not executable: %s" % (top + program))
    for name in source_docs(source):
        expect_same(members, top + name, read_source(source, name), problems)
    expect_same(members, top + "COPYRIGHT", read_source(source, "COPYRIGHT"), problems)
    if top + "COPYRIGHT" in members:
        check_copyright(members[top + "COPYRIGHT"].data.decode("utf-8", "replace"), problems, top + "COPYRIGHT", True)
    return problems


def check_zip(path, source):
    problems = []
    members = zip_members(path)
    for program in ("Haulgate.exe", "Haulkit.exe"):
        if program not in members:
            problems.append("missing: %s" % program)
    for name in source_docs(source):
        if name.startswith("docs/man/"):
            if name in members:
                problems.append("a manual page in the Windows package: %s" % name)
            continue
        expect_same(members, name, read_source(source, name), problems)
    notice = members.get("COPYRIGHT.txt")
    if notice is None:
        problems.append("missing: COPYRIGHT.txt")
    else:
        text = notice.data.decode("utf-8", "replace")
        check_copyright(text, problems, "COPYRIGHT.txt", False)
        own = read_source(source, "COPYRIGHT").decode("utf-8")
        if not text.replace("\r\n", "\n").startswith(own):
            problems.append("COPYRIGHT.txt does not begin with the project's COPYRIGHT")
    return problems


def check_man_pages(source):
    """The manual pages render with no warning from man (groff)."""
    problems = []
    man = shutil.which("man")
    if man is None:
        return ["man is not installed: the manual pages cannot be checked"]
    for page in MAN_PAGES:
        result = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", os.path.join(source, page)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        warnings = result.stderr.decode("utf-8", "replace").strip()
        if result.returncode != 0 or warnings:
            problems.append("%s: %s" % (page, warnings or "man failed"))
    return problems


def check(path, source):
    try:
        if path.endswith(".deb"):
            return check_deb(path, source)
        if path.endswith(".tar.gz"):
            return check_tarball(path, source)
        if path.endswith(".zip"):
            return check_zip(path, source)
    except (OSError, ValueError, tarfile.TarError, zipfile.BadZipFile, lzma.LZMAError) as e:
        return ["cannot be read: %s" % e]
    return ["unknown kind of package: %s" % path]


# The self-test: a made-up source tree, complete packages built from it, and
# packages that each lack one thing or hold one thing too many.

def make_source(root):
    files = {
        "README.md": "# Haulo\n\nHAULO_LINK_ALLOW names the servers.\n",
        "COPYRIGHT": DEP5_FORMAT + "\n\nFiles: *\nCopyright: 2026 The Haulo developers\nLicense: proprietary\n"
                     " All rights reserved.\n",
        "docs/FORMAT.md": "# The configuration document\n",
        "docs/screenshots/splash.png": "\x89PNG made up",
    }
    for page in MAN_PAGES:
        files[page] = ".TH %s 1\n" % os.path.basename(page)[:-2].upper()
    for name, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)) or root, exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)


def add(tree, name, data=b"", mode=0o644):
    path = os.path.join(tree, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def deb_tree(tree, source, drop=(), extra=()):
    for target in ("opt/haulo/haulgate", "opt/haulo/haulkit", "usr/lib/haulo/haulpub"):
        add(tree, target, b"\x7fELF", 0o755)
    os.makedirs(os.path.join(tree, "usr/bin"), exist_ok=True)
    for program, target in (("haulgate", "/opt/haulo/haulgate"), ("haulkit", "/opt/haulo/haulkit"),
                            ("haulpub", "../lib/haulo/haulpub")):
        os.symlink(target, os.path.join(tree, "usr/bin", program))
    for name in source_docs(source):
        if name.startswith("docs/man/"):
            add(tree, "usr/share/man/man1/%s.gz" % os.path.basename(name),
                gzip.compress(read_source(source, name), mtime=0))
        else:
            add(tree, "usr/share/doc/haulo/" + name, read_source(source, name))
    add(tree, "usr/share/doc/haulo/copyright", read_source(source, "COPYRIGHT"))
    for name in drop:
        os.remove(os.path.join(tree, name))
    for name, data, mode in extra:
        add(tree, name, data, mode)
    add(tree, "DEBIAN/control",
        b"Package: haulo\nVersion: 1.0.0\nArchitecture: all\nMaintainer: test <t@localhost>\nDescription: test\n")


def build_deb(work, source, name, **changes):
    tree = os.path.join(work, name + ".tree")
    deb_tree(tree, source, **changes)
    out = os.path.join(work, name + ".deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, out], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def build_tarball(work, source, name, drop=(), extra=()):
    out = os.path.join(work, name + ".tar.gz")
    with tarfile.open(out, "w:gz") as tar:
        def put(path, data, mode=0o644):
            info = tarfile.TarInfo("haulo-1.0.0-linux-amd64/" + path)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
        for program in PROGRAMS:
            if program not in drop:
                put(program, b"\x7fELF", 0o755)
        for path in source_docs(source) + ["COPYRIGHT"]:
            if path not in drop:
                put(path, read_source(source, path))
        for path, data, mode in extra:
            put(path, data, mode)
    return out


def build_zip(work, source, name, drop=(), extra=()):
    out = os.path.join(work, name + ".zip")
    with zipfile.ZipFile(out, "w") as z:
        for program in ("Haulgate.exe", "Haulkit.exe"):
            if program not in drop:
                z.writestr(program, b"MZ")
        for path in source_docs(source):
            if not path.startswith("docs/man/") and path not in drop:
                z.writestr(path, read_source(source, path))
        if "COPYRIGHT.txt" not in drop:
            z.writestr("COPYRIGHT.txt", read_source(source, "COPYRIGHT") + b"\nzlib: made up notice\n")
        for path, data, _ in extra:
            z.writestr(path, data)
    return out


def self_test():
    work = tempfile.mkdtemp(prefix="check-package-")
    failures = []
    try:
        source = os.path.join(work, "source")
        make_source(source)
        page = "docs/man/haulkit.1"
        cases = []  # (name, path, the problem it must report; None: none)
        if shutil.which("dpkg-deb"):
            doc = "usr/share/doc/haulo/"
            cases += [
                ("deb complete", build_deb(work, source, "complete"), None),
                ("deb without README", build_deb(work, source, "noreadme", drop=[doc + "README.md"]), "README.md"),
                ("deb without copyright", build_deb(work, source, "nocopyright", drop=[doc + "copyright"]),
                 "copyright"),
                ("deb without a manual page",
                 build_deb(work, source, "noman", drop=["usr/share/man/man1/haulkit.1.gz"]), "haulkit.1.gz"),
                ("deb with haulpub in /opt/haulo",
                 build_deb(work, source, "pubinopt", extra=[("opt/haulo/haulpub", b"\x7fELF", 0o755)]), "/opt/haulo"),
                ("deb with a changed document",
                 build_deb(work, source, "changed", drop=[doc + "docs/FORMAT.md"],
                           extra=[(doc + "docs/FORMAT.md", b"other", 0o644)]), "FORMAT.md"),
                ("deb with a copyright of no format",
                 build_deb(work, source, "plaincopyright", drop=[doc + "copyright"],
                           extra=[(doc + "copyright", b"Copyright: 2026 The Haulo developers\nAll rights reserved.\n",
                                   0o644)]), "machine-readable"),
                ("deb with another's copyright",
                 build_deb(work, source, "othercopyright", drop=[doc + "copyright"],
                           extra=[(doc + "copyright", (DEP5_FORMAT + "\n\nFiles: *\nCopyright: 2026 Someone\n"
                                                       "License: proprietary\n All rights reserved.\n").encode(),
                                   0o644)]), "does not state"),
                ("deb with a manual page not gzipped",
                 build_deb(work, source, "plainman", drop=["usr/share/man/man1/haulgate.1.gz"],
                           extra=[("usr/share/man/man1/haulgate.1.gz", b".TH HAULGATE 1\n", 0o644)]),
                 "not gzipped"),
            ]
        else:
            print("check_package self-test: dpkg-deb is missing; the .deb cases are left out")
        cases += [
            ("tarball complete", build_tarball(work, source, "complete"), None),
            ("tarball without README", build_tarball(work, source, "noreadme", drop=["README.md"]), "README.md"),
            ("tarball without COPYRIGHT", build_tarball(work, source, "nocopyright", drop=["COPYRIGHT"]),
             "COPYRIGHT"),
            ("tarball without a manual page", build_tarball(work, source, "noman", drop=[page]), page),
            ("tarball without haulpub", build_tarball(work, source, "nopub", drop=["haulpub"]), "haulpub"),
            ("zip complete", build_zip(work, source, "complete"), None),
            ("zip without README", build_zip(work, source, "noreadme", drop=["README.md"]), "README.md"),
            ("zip without COPYRIGHT.txt", build_zip(work, source, "nocopyright", drop=["COPYRIGHT.txt"]),
             "COPYRIGHT.txt"),
            ("zip without the docs", build_zip(work, source, "nodocs", drop=["docs/FORMAT.md"]), "FORMAT.md"),
            ("zip without Haulkit.exe", build_zip(work, source, "nokit", drop=["Haulkit.exe"]), "Haulkit.exe"),
            ("zip with a manual page", build_zip(work, source, "withman", extra=[(page, b".TH", 0)]), "manual page"),
        ]
        for name, path, expected in cases:
            problems = check(path, source)
            if expected is None and problems:
                failures.append("%s: refused: %s" % (name, "; ".join(problems)))
            elif expected is not None and not any(expected in p for p in problems):
                failures.append("%s: not refused for %r (problems: %s)" % (name, expected, "; ".join(problems) or "none"))
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAIL " + f)
    print("check_package self-test: %d cases, %d failed" % (len(cases), len(failures)))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the source tree the package was made from (default: this tree)")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--man-pages", action="store_true", help="check that the manual pages render cleanly")
    parser.add_argument("packages", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    status = 0
    if args.man_pages:
        problems = check_man_pages(args.source)
        for p in problems:
            print(p, file=sys.stderr)
        status = 1 if problems else 0
        if not problems:
            print("manual pages: no warnings")
    elif not args.packages:
        parser.error("no package named")
    for path in args.packages:
        problems = check(path, args.source)
        for p in problems:
            print("%s: %s" % (path, p), file=sys.stderr)
        if problems:
            status = 1
        else:
            print("%s: complete" % os.path.basename(path))
    return status


if __name__ == "__main__":
    sys.exit(main())
