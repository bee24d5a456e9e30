#!/usr/bin/env python3
"""The floor plan of the tree, checked from its #include lines.

  floor 0  src/base/                       no operating-system code
  floor 1  src/platform/                   the platform services
  floor 2  src/common/ src/Utils/ src/config/
  floor 3  src/transfer/ src/archive/ src/starter/ src/publish/
  floor 4  src/loader/
  floor 5  apps/

A file includes only its own floor and those below. Besides:
  - platform/posix/ and platform/win32/ are included only from their own side;
  - outside the platform floor only standard headers (and zlib in archive/)
    are included in angle brackets: the OS stays behind the platform layer;
  - the starter includes nothing of the downloader's own folders;
  - tests include product headers from src/ and their helpers as "support/...".
The one exception: the downloader's error type loader/EAppExceptionU.h, which
transfer/ and archive/ raise below the loader floor that shows it.

Usage: check_layers.py [--root DIR]     exit 1 and one line per problem
       check_layers.py --self-test      shows the check failing on a wrong include
"""
import os
import re
import sys
import tempfile

import checkrun

FLOORS = {
    "base": 0,
    "platform": 1,
    "common": 2,
    "Utils": 2,
    "config": 2,
    "transfer": 3,
    "archive": 3,
    "starter": 3,
    "publish": 3,
    "loader": 4,
}
APPS_FLOOR = 5
EXCEPTIONS = {("loader/EAppExceptionU.h", "transfer"), ("loader/EAppExceptionU.h", "archive")}
STARTER_FORBIDDEN = ("transfer/", "archive/", "loader/", "common/", "Utils/Util.SecurityU.h", "Utils/Util.CryptoU.h",
                     "Utils/ReleaseSigning.h")

STANDARD_HEADERS = set(
    """algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits clocale
    cmath codecvt compare complex concepts condition_variable cstddef cstdint cstdio cstdlib cstring ctime cwchar
    cwctype deque exception filesystem format forward_list fstream functional future initializer_list iomanip ios
    iosfwd iostream istream iterator limits list locale map memory memory_resource mutex new numbers numeric
    optional ostream queue random ranges ratio regex scoped_allocator set shared_mutex source_location span sstream
    stack stdexcept streambuf string string_view system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version""".split()
)
EXTRA_ALLOWED = {"archive": {"zlib.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def floor_of(folder):
    return FLOORS.get(folder)


def check_product_file(rel, lines):
    """rel: path below src/ or 'apps/...'."""
    problems = []
    parts = rel.split("/")
    if parts[0] == "apps":
        own_floor, own_folder, side = APPS_FLOOR, "apps", None
    else:
        own_folder = parts[0]
        own_floor = floor_of(own_folder)
        if own_floor is None:
            return [(0, f"folder {own_folder}/ has no floor in the plan")]
        side = parts[1] if own_folder == "platform" and len(parts) > 2 else None
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        kind, target = m.groups()
        if kind == "<":
            if own_floor == 1:
                continue  # the platform layer is where the OS headers belong
            if target in STANDARD_HEADERS or target in EXTRA_ALLOWED.get(own_folder, set()):
                continue
            problems.append((number, f"<{target}> outside the platform floor: reach the system through platform/"))
            continue
        head = target.split("/")[0]
        target_floor = floor_of(head)
        if target_floor is None:
            problems.append((number, f'"{target}" names no folder of the plan'))
            continue
        if target.startswith(("platform/posix/", "platform/win32/")):
            wanted = target.split("/")[1]
            if side != wanted:
                problems.append((number, f'"{target}" is the {wanted} side of the platform layer'))
                continue
        if target_floor > own_floor and (target, own_folder) not in EXCEPTIONS:
            problems.append((number, f'"{target}" is on floor {target_floor}, above this file\'s floor {own_floor}'))
            continue
        if own_folder == "starter" and target.startswith(STARTER_FORBIDDEN):
            problems.append((number, f'"{target}" belongs to the downloader; the starter does not carry it'))
    return problems


def check_test_file(root, rel, lines):
    problems = []
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m or m.group(1) != '"':
            continue
        target = m.group(2)
        if target.startswith("support/"):
            if not os.path.exists(os.path.join(root, "tests", target)):
                problems.append((number, f'"{target}" is no helper of tests/support/'))
            continue
        if os.path.exists(os.path.join(root, "src", target)):
            continue
        problems.append((number, f'"{target}" is neither a product header of src/ nor a helper in tests/support/'))
    return problems


def walk(base):
    for folder, _, files in os.walk(base):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def check(root):
    problems = []
    for top in ("src", "apps"):
        for path in walk(os.path.join(root, top)):
            rel = os.path.relpath(path, os.path.join(root, "src")) if top == "src" else os.path.relpath(path, root)
            rel = rel.replace(os.sep, "/")
            for number, text in check_product_file(rel, read_lines(path)):
                problems.append(f"{os.path.relpath(path, root)}:{number}: {text}")
    tests = os.path.join(root, "tests")
    if os.path.isdir(tests):
        for path in walk(tests):
            if os.sep + "fixtures" + os.sep in path:
                continue
            for number, text in check_test_file(root, os.path.relpath(path, tests), read_lines(path)):
                problems.append(f"{os.path.relpath(path, root)}:{number}: {text}")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

        write("src/base/Good.h", '#pragma once\n#include <string>\n')
        write("src/platform/Service.h", '#pragma once\n#include "base/Good.h"\n')
        write("src/config/Reader.cpp", '#include "platform/Service.h"\n#include <vector>\n')
        if check(root):
            print("self-test: a tree without faults was refused:", *check(root), sep="\n  ")
            return 1
        faults = {
            "src/base/Wrong.h": '#include "platform/Service.h"\n',
            "src/config/Os.cpp": "#include <unistd.h>\n",
            "src/base/Os.cpp": "#include <windows.h>\n",
            "src/starter/Start.cpp": '#include "transfer/FileDownLoaderU.h"\n',
            "src/Utils/Side.cpp": '#include "platform/win32/win32.h"\n',
            "tests/config/T.cpp": '#include "config/Helper.h"\n',
        }
        for rel, text in faults.items():
            write(rel, text)
        found = check(root)
        print("self-test: the check refuses these lines:", *found, sep="\n  ")
        missed = [rel for rel in faults if not any(p.startswith(rel + ":") for p in found)]
        if missed:
            print("self-test: not caught:", *missed, sep="\n  ")
            return 1
        return 0


def report(problems):
    if problems:
        print(f"layer check: {len(problems)} include(s) break the floor plan (docs/ARCHITECTURE.md)")
        return 1
    print("layer check: every include keeps to the floor plan")
    return 0


if __name__ == "__main__":
    sys.exit(checkrun.run(sys.argv[1:], check, self_test, report))
