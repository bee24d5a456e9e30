#!/usr/bin/env python3
"""Checks that the Windows programs we build load only DLLs that every Windows
installation has. Wine ships DLLs that Windows does not (zlib1.dll, for
instance), so a program that runs under Wine may still fail to start on a real
machine: this reads the import tables (ordinary and delay-loaded) of every
.exe in a folder and refuses any DLL outside the list below.

    python3 tools/check_imports.py build/win/bin          # every program there
    python3 tools/check_imports.py --objdump OBJDUMP DIR  # also compare with objdump -p
    python3 tools/check_imports.py --self-test            # the reader on made-up programs
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

# Part of every Windows installation from Windows 7 on (the system folder of
# every edition); names compare without regard to case.
SYSTEM_DLLS = frozenset(name.lower() for name in (
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "credui.dll", "crypt32.dll",
    "dnsapi.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
    "mpr.dll", "msimg32.dll", "msvcrt.dll", "ncrypt.dll", "netapi32.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "secur32.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "windowscodecs.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll",
    "wtsapi32.dll",
))


class PeError(Exception):
    pass


class PeFile:
    """The parts of a PE image that name its DLLs."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        sections = self.u16(coff + 2)
        optional_size = self.u16(coff + 16)
        optional = coff + 20
        magic = self.u16(optional)
        if magic == 0x10B:
            self.image_base = self.u32(optional + 28)
            count_at, dirs_at = optional + 92, optional + 96
        elif magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
            count_at, dirs_at = optional + 108, optional + 112
        else:
            raise PeError("unknown optional header 0x%x" % magic)
        count = self.u32(count_at)
        self.directories = [(self.u32(dirs_at + 8 * i), self.u32(dirs_at + 8 * i + 4)) for i in range(min(count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            s = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer, raw_size))

    def u16(self, offset):
        if offset + 2 > len(self.data):
            raise PeError("cut short at 0x%x" % offset)
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        if offset + 4 > len(self.data):
            raise PeError("cut short at 0x%x" % offset)
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for address, size, raw_pointer, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise PeError("address 0x%x lies outside the file" % rva)
                return raw_pointer + rva - address
        raise PeError("address 0x%x lies in no section" % rva)

    def text(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise PeError("name at 0x%x without its end" % rva)
        return self.data[start:end].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imports(self):
        names = []
        rva, _ = self.directory(1)
        if rva:
            at = self.offset(rva)
            while True:
                fields = struct.unpack_from("<IIIII", self.data, at)
                if not any(fields):
                    break
                names.append(self.text(fields[3]))
                at += 20
        return names

    def delay_imports(self):
        names = []
        rva, _ = self.directory(13)
        if rva:
            at = self.offset(rva)
            while True:
                fields = struct.unpack_from("<IIIIIIII", self.data, at)
                if not any(fields):
                    break
                attributes, name = fields[0], fields[1]
                # Without the RVA attribute the old form stores addresses.
                if not attributes & 1:
                    name -= self.image_base
                names.append(self.text(name))
                at += 32
        return names


def dlls_of(path):
    with open(path, "rb") as f:
        pe = PeFile(f.read())
    return pe.imports() + pe.delay_imports()


def objdump_dlls(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return [line.split("DLL Name:", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def check_folder(folder, objdump=None):
    programs = sorted(f for f in os.listdir(folder) if f.lower().endswith(".exe"))
    if not programs:
        print("no .exe in %s" % folder)
        return 1
    failures = 0
    for program in programs:
        path = os.path.join(folder, program)
        try:
            dlls = dlls_of(path)
        except (PeError, struct.error) as e:
            print("%s: unreadable import table: %s" % (program, e))
            failures += 1
            continue
        if not dlls:
            print("%s: no imports read" % program)
            failures += 1
        foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
        for d in foreign:
            print("%s: imports %s, which Windows does not ship" % (program, d))
        failures += len(foreign)
        if objdump:
            theirs = objdump_dlls(objdump, path)
            if sorted(d.lower() for d in theirs) != sorted(d.lower() for d in dlls):
                print("%s: the import table reads %s here, %s in objdump" % (program, dlls, theirs))
                failures += 1
        print("%s: %s" % (program, " ".join(dlls)))
    return 1 if failures else 0


def make_pe(dlls, delayed=(), pe32_plus=False, old_delay_form=False):
    """A minimal image whose import tables name the DLLs, one section at 0x1000."""
    image_base = 0x400000
    section_rva, file_offset = 0x1000, 0x200
    body = bytearray()
    descriptors_at = 0
    body += b"\0" * (20 * (len(dlls) + 1))
    delay_at = len(body)
    body += b"\0" * (32 * (len(delayed) + 1) if delayed else 0)
    for i, name in enumerate(dlls):
        name_rva = section_rva + len(body)
        body += name.encode("ascii") + b"\0"
        struct.pack_into("<IIIII", body, descriptors_at + 20 * i, 0, 0, 0, name_rva, 0)
    for i, name in enumerate(delayed):
        name_rva = section_rva + len(body)
        body += name.encode("ascii") + b"\0"
        stored = name_rva + image_base if old_delay_form else name_rva
        struct.pack_into("<IIIIIIII", body, delay_at + 32 * i, 0 if old_delay_form else 1, stored, 0, 0, 0, 0, 0, 0)
    body += b"\0" * (-len(body) % 0x200)

    optional_size = 240 if pe32_plus else 224
    header = bytearray(0x200)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x80)
    header[0x80:0x84] = b"PE\0\0"
    coff = 0x84
    struct.pack_into("<HHIIIHH", header, coff, 0x8664 if pe32_plus else 0x14C, 1, 0, 0, 0, optional_size, 0x102)
    optional = coff + 20
    if pe32_plus:
        struct.pack_into("<H", header, optional, 0x20B)
        struct.pack_into("<Q", header, optional + 24, image_base)
        count_at, dirs_at = optional + 108, optional + 112
    else:
        struct.pack_into("<H", header, optional, 0x10B)
        struct.pack_into("<I", header, optional + 28, image_base)
        count_at, dirs_at = optional + 92, optional + 96
    struct.pack_into("<I", header, count_at, 16)
    struct.pack_into("<II", header, dirs_at + 8 * 1, section_rva + descriptors_at, 20 * (len(dlls) + 1))
    if delayed:
        struct.pack_into("<II", header, dirs_at + 8 * 13, section_rva + delay_at, 32 * (len(delayed) + 1))
    table = optional + optional_size
    header[table:table + 8] = b".idata\0\0"
    struct.pack_into("<IIII", header, table + 8, len(body), section_rva, len(body), file_offset)
    return bytes(header) + bytes(body)


def self_test():
    cases = [
        ("system DLLs only", make_pe(["KERNEL32.dll", "USER32.dll", "msvcrt.dll"]), 0),
        ("zlib1.dll imported", make_pe(["KERNEL32.dll", "zlib1.dll"]), 1),
        ("foreign DLL loaded late", make_pe(["KERNEL32.dll"], ["libcurl-4.dll"]), 1),
        ("foreign DLL loaded late, old form", make_pe(["KERNEL32.dll"], ["zlib1.dll"], old_delay_form=True), 1),
        ("64-bit image with a foreign DLL", make_pe(["kernel32.dll", "libstdc++-6.dll"], pe32_plus=True), 1),
        ("not a program", b"MZ" + b"\0" * 100, 1),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        for what, image, expected in cases:
            folder = os.path.join(root, str(len(os.listdir(root))))
            os.mkdir(folder)
            with open(os.path.join(folder, "Program.exe"), "wb") as f:
                f.write(image)
            got = check_folder(folder)
            if got != expected:
                print("SELF-TEST FAILED: %s gave %d, expected %d" % (what, got, expected))
                failed += 1
        # The reader gives back exactly the names written, in order.
        image = make_pe(["KERNEL32.dll", "WINHTTP.dll"], ["bcrypt.dll"])
        with open(os.path.join(root, "names.exe"), "wb") as f:
            f.write(image)
        names = dlls_of(os.path.join(root, "names.exe"))
        if names != ["KERNEL32.dll", "WINHTTP.dll", "bcrypt.dll"]:
            print("SELF-TEST FAILED: read %s" % names)
            failed += 1
        empty = os.path.join(root, "empty")
        os.mkdir(empty)
        if check_folder(empty) != 1:
            print("SELF-TEST FAILED: a folder without programs passed")
            failed += 1
    print("self-test %s" % ("failed" if failed else "passed"))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--objdump", help="also compare every table with this objdump's -p output")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.folder:
        parser.error("name the folder of the programs")
    return check_folder(args.folder, args.objdump)


if __name__ == "__main__":
    sys.exit(main())
