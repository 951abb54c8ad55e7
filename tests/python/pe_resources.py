"""Reads the resources of a Windows executable (PE32 or PE32+), as Windows'
loader finds them: type, then name or id, then language, then the bytes.

    resources(path) -> {(type, name): {language: bytes}}

Types and names are ints for numbered entries and str for named ones.
Standard library only, so it runs wherever the tests run.

Layout walked (all little-endian):
    0x3C            u32  offset of the "PE\\0\\0" signature
    PE+4            COFF header, 20 bytes: +2 u16 sections, +16 u16 optional header size
    PE+24           optional header: u16 magic 0x10B (PE32) or 0x20B (PE32+);
                    data directory 2 (resources) at +96+16 (PE32) or +112+16 (PE32+): u32 RVA, u32 size
    sections        40 bytes each: +8 virtual size, +12 RVA, +16 raw size, +20 raw offset
    directory       16 bytes: +12 u16 named entries, +14 u16 id entries; then 8-byte entries:
                    u32 name (high bit: offset of a counted UTF-16 name), u32 data
                    (high bit: offset of a subdirectory), offsets from the resource section's start
    data entry      u32 RVA of the bytes, u32 size
"""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeError(ValueError):
    pass


def _u16(data, offset):
    if offset < 0 or offset + 2 > len(data):
        raise PeError("read past the end at %d" % offset)
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    if offset < 0 or offset + 4 > len(data):
        raise PeError("read past the end at %d" % offset)
    return struct.unpack_from("<I", data, offset)[0]


def _image(path):
    """The file's bytes and the offset of its PE signature."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise PeError("%s: not an executable" % path)
    pe = _u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("%s: no PE signature" % path)
    return data, pe


def _directory_rva(data, pe, index):
    """The RVA of data directory `index` (1 imports, 2 resources), 0 if absent."""
    optional = pe + 24
    magic = _u16(data, optional)
    if magic == 0x20B:
        directories = optional + 112
    elif magic == 0x10B:
        directories = optional + 96
    else:
        raise PeError("unknown optional header magic %#x" % magic)
    return _u32(data, directories + index * 8)


def _sections(data, pe):
    count = _u16(data, pe + 6)
    optional_size = _u16(data, pe + 20)
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        at = table + 40 * i
        sections.append((_u32(data, at + 12), max(_u32(data, at + 8), _u32(data, at + 16)),
                         _u32(data, at + 20)))
    return _directory_rva(data, pe, 2), sections


def _file_offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + (rva - start)
    raise PeError("RVA %#x lies in no section" % rva)


def resources(path):
    data, pe = _image(path)
    resource_rva, sections = _sections(data, pe)
    if resource_rva == 0:
        return {}
    base = _file_offset(sections, resource_rva)

    def entries(directory):
        named = _u16(data, base + directory + 12)
        ids = _u16(data, base + directory + 14)
        for i in range(named + ids):
            at = base + directory + 16 + 8 * i
            name, target = _u32(data, at), _u32(data, at + 4)
            if name & 0x80000000:
                where = base + (name & 0x7FFFFFFF)
                length = _u16(data, where)
                key = data[where + 2:where + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name
            yield key, target

    out = {}
    for rtype, type_dir in entries(0):
        if not type_dir & 0x80000000:
            raise PeError("type %r is not a directory" % (rtype,))
        for name, name_dir in entries(type_dir & 0x7FFFFFFF):
            if not name_dir & 0x80000000:
                raise PeError("name %r is not a directory" % (name,))
            for language, leaf in entries(name_dir & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise PeError("language entry is a directory")
                rva, size = _u32(data, base + leaf), _u32(data, base + leaf + 4)
                start = _file_offset(sections, rva)
                if start + size > len(data):
                    raise PeError("resource bytes past the end of the file")
                out.setdefault((rtype, name), {})[language] = data[start:start + size]
    return out
