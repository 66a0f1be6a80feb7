#!/usr/bin/env python3
"""Checks the version record of each shipped Windows binary, read from its .rsrc section.

Each binary must carry one VS_VERSION_INFO whose fixed part says version 1.0 of file and
product, the operating system VOS__WINDOWS32 (it runs on the 95 family and the NT family
alike) and the file type (a DLL for a .gau, an application for an .exe), and whose strings say
FileVersion and ProductVersion "1.0", ProductName "Tandemix 2004" and the file's own name.
Each must also be stripped: no symbol table in its file header.

    check_version_records.py BINARY...

Prints one line per fault and exits 1 if there is any.
"""
import os
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
VOS__WINDOWS32 = 0x00000004
VFT_APP, VFT_DLL = 1, 2
VERSION_1_0 = (0x00010000, 0)


def sections(image):
    """[(virtual address, virtual size, raw offset, raw size)] and the resource directory RVA."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        raise ValueError("not a 32-bit image")
    resource_rva = struct.unpack_from("<I", image, optional + 96 + 2 * 8)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        va_size, va, raw_size, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        found.append((va, max(va_size, raw_size), raw, raw_size))
    return found, resource_rva


def at(image, sections_, rva):
    for va, size, raw, _ in sections_:
        if va <= rva < va + size:
            return raw + rva - va
    raise ValueError("RVA 0x%x in no section" % rva)


def version_resource(image):
    """The bytes of the first RT_VERSION resource, or None."""
    sections_, root_rva = sections(image)
    if not root_rva:
        return None
    root = at(image, sections_, root_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, directory + 12)
        for i in range(named + numbered):
            name, offset = struct.unpack_from("<II", image, directory + 16 + 8 * i)
            yield name, offset

    def first_leaf(offset):
        while offset & 0x80000000:
            directory = root + (offset & 0x7FFFFFFF)
            offset = next(entries(directory))[1]
        data_rva, size = struct.unpack_from("<II", image, root + offset)
        start = at(image, sections_, data_rva)
        return image[start:start + size]

    for name, offset in entries(root):
        if name == RT_VERSION:
            return first_leaf(offset)
    return None


def parse_block(data, start=0):
    """One block of a version record: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    end = start + length
    pos = start + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos + 6 <= end:
        child = parse_block(data, pos)
        if child[3] <= pos:
            break
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def strings_of(root):
    found = {}
    for key, _, tables, _ in root[2]:
        if key != "StringFileInfo":
            continue
        for _, _, entries, _ in tables:
            for name, value, _, _ in entries:
                found[name] = value.decode("utf-16-le").rstrip("\0")
    return found


def symbol_count(image):
    """NumberOfSymbols of the COFF file header: 0 in a stripped image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    return struct.unpack_from("<I", image, pe + 4 + 12)[0]


def check_record(name, data):
    """Faults of one version record's bytes, for the binary of file name `name`."""
    if data is None:
        return ["%s: no version record" % name]
    root = parse_block(data)
    faults = []
    if root[0] != "VS_VERSION_INFO" or len(root[1]) < 52:
        return ["%s: the version record has no fixed part" % name]
    fixed = struct.unpack_from("<13I", root[1])
    if fixed[0] != FIXED_SIGNATURE:
        faults.append("%s: the fixed part's signature is 0x%08x" % (name, fixed[0]))
    if (fixed[2], fixed[3]) != VERSION_1_0 or (fixed[4], fixed[5]) != VERSION_1_0:
        faults.append("%s: file or product version is not 1.0" % name)
    if fixed[8] != VOS__WINDOWS32:
        faults.append("%s: FILEOS is 0x%08x, not VOS__WINDOWS32 (0x4)" % (name, fixed[8]))
    wanted_type = VFT_APP if name.lower().endswith(".exe") else VFT_DLL
    if fixed[9] != wanted_type:
        faults.append("%s: FILETYPE is %d, not %d" % (name, fixed[9], wanted_type))
    strings = strings_of(root)
    wanted = {"FileVersion": "1.0", "ProductVersion": "1.0", "ProductName": "Tandemix 2004",
              "OriginalFilename": name}
    for key, value in wanted.items():
        if strings.get(key) != value:
            faults.append("%s: %s is %r, not %r" % (name, key, strings.get(key), value))
    return faults


def main():
    faults = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            image = f.read()
        try:
            found = check_record(os.path.basename(path), version_resource(image))
            if symbol_count(image):
                found.append("%s: not stripped (%d symbols)" % (path, symbol_count(image)))
        except (ValueError, struct.error, StopIteration) as error:
            found = ["%s: unreadable resources: %s" % (path, error)]
        faults += found
        if not found:
            print("%s: version 1.0, VOS__WINDOWS32" % path)
    for fault in faults:
        print(fault)
    return 1 if faults or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
