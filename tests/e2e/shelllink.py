#!/usr/bin/env python3
"""Prints what a shell link (.lnk) or Internet shortcut (.url) file holds,
one "field=value" line each, read by the file format alone:

    shelllink.py FILE

.lnk: target, arguments, workdir, icon, iconindex, description.
.url: url.
"""
import struct
import sys

HAS_IDLIST, HAS_LINKINFO, HAS_NAME, HAS_RELPATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKDIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def read_lnk(data):
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    fields = {"iconindex": str(struct.unpack_from("<i", data, 56)[0])}
    pos = 76
    target = ""
    if flags & HAS_IDLIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & HAS_LINKINFO:
        size, header, info_flags = struct.unpack_from("<III", data, pos)
        base_offset = struct.unpack_from("<I", data, pos + 16)[0]
        if info_flags & 1 and base_offset:
            target = data[pos + base_offset:].split(b"\0", 1)[0].decode("cp1252")
        pos += size
    fields["target"] = target
    unicode = flags & IS_UNICODE
    for flag, name in ((HAS_NAME, "description"), (HAS_RELPATH, "relativepath"),
                       (HAS_WORKDIR, "workdir"), (HAS_ARGUMENTS, "arguments"), (HAS_ICON, "icon")):
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if unicode else 1
        raw = data[pos:pos + count * width]
        pos += count * width
        text = raw.decode("utf-16-le" if unicode else "cp1252")
        fields[name] = text.rstrip("\0")  # Wine counts the terminating zero
    return fields


def read_url(data):
    for line in data.decode("cp1252").splitlines():
        if line.lower().startswith("url="):
            return {"url": line[4:]}
    return {}


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    fields = read_url(data) if sys.argv[1].lower().endswith(".url") else read_lnk(data)
    for key in sorted(fields):
        print(f"{key}={fields[key]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
