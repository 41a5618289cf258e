#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads a Windows program's resources back from its PE file: prints "version a.b.c.d" (the fixed
# file version of its version resource), "ProductVersion <text>" when the resource says it,
# and "icon" when it holds an icon group. Exits 1, saying why, for a file that is not a PE
# file or has no resources. Usage: pe_resources.py <file.exe>
import struct
import sys

RT_GROUP_ICON, RT_VERSION = 14, 16


def fail(why):
    sys.exit(f"{sys.argv[1]}: {why}")


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:2] != b"MZ":
        fail("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)  # PE32+ or PE32
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
    if rsrc_size == 0:
        fail("no resources")

    def offset(rva):
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            if va <= rva < va + max(vsize, raw_size):
                return raw + rva - va
        fail(f"resource address {rva:#x} in no section")

    base = offset(rsrc_rva)

    def entries(table):  # (id, is a table, offset from base) of a resource directory
        named, ids = struct.unpack_from("<HH", data, base + table + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + table + 16 + 8 * i)
            yield name, bool(target & 0x80000000), target & 0x7FFFFFFF

    def first_data(table):  # the bytes of the first leaf under a table
        for _, sub, target in entries(table):
            if sub:
                return first_data(target)
            rva, size = struct.unpack_from("<II", data, base + target)
            return data[offset(rva):offset(rva) + size]
        return b""

    found = {name: target for name, sub, target in entries(0) if sub}
    if RT_VERSION in found:
        info = first_data(found[RT_VERSION])
        at = info.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            fail("a version resource without its fixed file information")
        ms, ls = struct.unpack_from("<II", info, at + 8)
        print(f"version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
        key = "ProductVersion".encode("utf-16-le") + b"\0\0"
        at = info.find(key)
        if at >= 0:
            at += len(key)
            at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
            end = at
            while info[end:end + 2] != b"\0\0":
                end += 2
            print("ProductVersion", info[at:end].decode("utf-16-le"))
    if RT_GROUP_ICON in found:
        print("icon")


if __name__ == "__main__":
    main()
