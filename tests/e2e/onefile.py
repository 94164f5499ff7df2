#!/usr/bin/python3
"""Writes a one-file setup as setup/shipment.h describes it, independently of
the product's own packager: setup.exe with the other files of a shipment
folder appended as a ZIP archive that Python's zipfile writes (every entry
stored), the stamp in the DOS header and the CheckSum of the result.

    onefile.py FOLDER OUT [--setup SETUP.EXE]

FOLDER is a shipment as setup.exe expects it beside itself; its setup.exe (or
--setup) becomes the program, every other file below FOLDER an entry."""

import argparse
import io
import os
import struct
import sys
import zipfile
import zlib

STAMP_AT = 0x28


def image_end(exe):
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    sections, symtab, symbols, optsize = struct.unpack_from("<H4xIIH", exe, pe + 6)
    table = pe + 24 + optsize
    end = table + 40 * sections
    for i in range(sections):
        raw, at = struct.unpack_from("<II", exe, table + 40 * i + 16)
        if raw:
            end = max(end, at + raw)
    if symtab:
        strings = symtab + 18 * symbols
        end = max(end, strings + struct.unpack_from("<I", exe, strings)[0])
    return end


def checksum_at(exe):
    return struct.unpack_from("<I", exe, 0x3C)[0] + 24 + 64


def pe_checksum(data, at):
    length = len(data)
    data = bytearray(data)
    data[at:at + 4] = bytes(4)
    if length % 2:
        data.append(0)
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + length) & 0xFFFFFFFF


def one_file(exe, payload):
    """The program's image, stamped for the payload, followed by it."""
    exe = bytearray(exe[:image_end(exe)])
    exe[STAMP_AT:STAMP_AT + 20] = b"TSP1" + struct.pack("<QI", len(payload), zlib.crc32(payload)) + bytes(4)
    at = checksum_at(exe)
    struct.pack_into("<I", exe, at, pe_checksum(exe + payload, at))
    return bytes(exe) + payload


def payload_zip(folder, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as zf:
        for top, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(top, name)
                entry = os.path.relpath(path, folder).replace(os.sep, "/")
                if entry.lower() != "setup.exe":
                    zf.write(path, entry)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out")
    parser.add_argument("--setup")
    args = parser.parse_args()
    with open(args.setup or os.path.join(args.folder, "setup.exe"), "rb") as f:
        exe = f.read()
    archive = io.BytesIO()
    payload_zip(args.folder, archive)
    with open(args.out, "wb") as out:
        out.write(one_file(exe, archive.getvalue()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
