#!/usr/bin/env python3
"""docs/ERRORS.md against the source: the page cannot drift from the programs.

  - Every text in backticks in a "message" column of the page's tables is a
    piece of a string literal of src/ (escapes read, adjacent literals joined).
    "…" in such a text stands for what the program puts in (a path, a number),
    so the pieces between the "…" are looked for one by one.
  - Every error code the source raises (EAppException(..., 6003), the codes
    named k...ErrorCode, the INI errors' 9000) appears in the page.

Usage: check_error_texts.py [--root DIR]   exit 1 and one line per problem
       check_error_texts.py --self-test    shows the check failing on a text
                                           the source does not hold
"""
import os
import re
import sys
import tempfile

import checkrun

SOURCE_SUFFIXES = (".h", ".cpp")
ELLIPSIS = "\u2026"

SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def string_literals(text):
    """The string literals of a C++ source, unescaped, adjacent ones joined."""
    literals = []
    i, n = 0, len(text)
    joined = None  # the literal being built, while only blanks and comments follow it

    def flush():
        nonlocal joined
        if joined is not None:
            literals.append(joined)
            joined = None

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c in " \t\r\n":
            i += 1
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:])
        if raw:
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = text.find(close, start)
            end = n if end < 0 else end
            joined = (joined or "") + text[start:end]
            i = end + len(close)
            continue
        prefixed = re.match(r'(?:u8|u|U|L)?"', text[i:])
        if prefixed and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            i += prefixed.end()
            value = []
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    e = text[i + 1]
                    if e == "x":
                        m = re.match(r"[0-9A-Fa-f]+", text[i + 2:])
                        digits = m.group(0) if m else ""
                        value.append(chr(int(digits, 16)) if digits else "x")
                        i += 2 + len(digits)
                        continue
                    if e in "01234567":
                        m = re.match(r"[0-7]{1,3}", text[i + 1:])
                        value.append(chr(int(m.group(0), 8)))
                        i += 1 + len(m.group(0))
                        continue
                    value.append(SIMPLE_ESCAPES.get(e, e))
                    i += 2
                    continue
                value.append(text[i])
                i += 1
            i += 1
            joined = (joined or "") + "".join(value)
            continue
        if c == "'":
            # A character literal; its quote is no string.
            end = i + 1
            while end < n and text[end] != "'":
                end += 2 if text[end] == "\\" else 1
            i = end + 1
            flush()
            continue
        flush()
        i += 1
    flush()
    return literals


def utf8_bytes_as_text(literal):
    """Literals written as "\\xE3\\x81..." hold UTF-8 bytes: read them as such."""
    try:
        return literal.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return literal


def source_texts(root):
    texts = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    body = f.read()
                for literal in string_literals(body):
                    texts.append(literal)
                    decoded = utf8_bytes_as_text(literal)
                    if decoded != literal:
                        texts.append(decoded)
    return texts


def source_codes(root):
    """The error codes the source raises, with where."""
    codes = {}
    patterns = [
        re.compile(r"EAppException\((?:[^;]|\n)*?,\s*(\d{3,4})\)"),
        re.compile(r"\bk\w*ErrorCode\s*=\s*(\d{3,4})\b"),
        re.compile(r"EssIniError\([^;]*?,\s*(\d{3,4})\)"),
    ]
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                body = f.read()
            for pattern in patterns:
                for m in pattern.finditer(body):
                    line = body.count("\n", 0, m.start()) + 1
                    codes.setdefault(m.group(1), "%s:%d" % (os.path.relpath(path, root), line))
    return codes


def table_messages(page):
    """(line, text) of every backticked text in a "message" column."""
    found = []
    columns = None
    for number, line in enumerate(page.splitlines(), 1):
        stripped = line.strip()
        if not stripped.startswith("|"):
            columns = None
            continue
        # A "|" inside a cell is written "\|".
        cells = [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", stripped.strip("|"))]
        if columns is None:
            columns = [i for i, cell in enumerate(cells) if cell.lower().startswith("message")]
            continue
        if all(set(cell) <= set("-: ") for cell in cells):
            continue
        for i in columns:
            if i < len(cells):
                for text in re.findall(r"`([^`]+)`", cells[i]):
                    found.append((number, text))
    return found


def check(root):
    problems = []
    page_path = os.path.join(root, "docs", "ERRORS.md")
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    texts = source_texts(root)
    messages = table_messages(page)
    if not messages:
        problems.append("docs/ERRORS.md: no message in backticks in any table's message column")
    for number, message in messages:
        for piece in message.split(ELLIPSIS):
            piece = piece.strip(" ")
            if piece and not any(piece in text for text in texts):
                problems.append('docs/ERRORS.md:%d: "%s" is in no string of src/' % (number, piece))
    for code, where in sorted(source_codes(root).items()):
        if not re.search(r"(?<!\d)%s(?!\d)" % code, page):
            problems.append("docs/ERRORS.md: the code %s (%s) is not on the page" % (code, where))
    return problems


def self_test():
    source = ('// "ignored in a comment"\n'
              'throw EAppException("接続に失敗しました。\\r\\n\\r\\n" + url, 6101);\n'
              'const char *k = "joined " /* a comment */ "over two"\n  " literals";\n'
              'const char *r = R"x(raw "text")x";\n'
              "char q = '\"'; const char *after = \"after a quote\";\n"
              'const char *b = "\\xE3\\x81\\x82 in bytes";\n'
              'throw Exception("\'" + text + "\' is no number");\n'
              'constexpr int32_t kOtherErrorCode = 6102;\n')
    good = ("| code | message | what to do |\n|---|---|---|\n"
            "| 6101 | `接続に失敗しました。` and the address | x |\n"
            "| 6102 | `joined over two literals`, `raw \"text\"`, `after a quote`, `あ in bytes` | x |\n"
            "| 6102 | `'…' is no number` | x |\n")
    bad = {
        "a text only in a comment": "| 6101 | `in a comment` | x |\n",
        "a text the source words otherwise": "| 6101 | `接続に失敗しました。x` | x |\n",
        "a piece after … the source lacks": "| 6101 | `over two literals…missing` | x |\n",
    }
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "x"))
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "src", "x", "a.cpp"), "w", encoding="utf-8") as f:
            f.write(source)

        def run(page):
            with open(os.path.join(root, "docs", "ERRORS.md"), "w", encoding="utf-8") as f:
                f.write(page)
            return check(root)

        problems = run(good)
        if problems:
            print("self-test: a page that matches its source was refused:", *problems, sep="\n  ")
            return 1
        failed = False
        for name, line in bad.items():
            problems = run(good + line)
            print("self-test: %s: %s" % (name, problems))
            failed |= not any(":6:" in p for p in problems)
        problems = run(good.replace("6102", "61"))
        print("self-test: a code the page lacks: %s" % problems)
        failed |= not any("the code 6102" in p for p in problems)
        if failed:
            print("self-test: not every fault was caught")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(checkrun.run(sys.argv[1:], check, self_test))
