#!/usr/bin/python3
"""Writes a deterministic product payload for the extraction benchmark.

    make_payload.py FOLDER FILES [MEGABYTES] [--flat]

A few large files (text, binary, incompressible) take 45% of the bytes; the
rest is spread over many small files of mixed kinds, in a folder tree (or all
in one folder with --flat). The same arguments always give the same bytes."""

import os
import random
import sys

args = [a for a in sys.argv[1:] if not a.startswith("--")]
flat = "--flat" in sys.argv
folder, files = args[0], int(args[1])
total = int(args[2] if len(args) > 2 else 200) << 20
rng = random.Random(files * 7919 + total + flat)
WORDS = ("the of and to in is that for it as with was on be by this are from at or an have not which "
         "installer archive folder file setup product version window page button progress copy").split()


def text(n):
    out = []
    size = 0
    while size < n:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]


def binary(n):
    # Structured records: compresses, but not like text.
    out = bytearray()
    record = 0
    while len(out) < n:
        out += record.to_bytes(4, "little") + rng.randbytes(4) + bytes(8) + (record * 31).to_bytes(4, "little")
        record += 1
    return bytes(out[:n])


def incompressible(n):
    return rng.randbytes(n)


KINDS = [text, binary, incompressible]


def folder_of(i):
    if flat:
        return ""
    # Up to three levels, a few dozen folders: bin, lib/<n>, data/<n>/<m>, ...
    top = ["bin", "lib", "data", "docs", "res"][i % 5]
    depth = (i // 5) % 3
    parts = [top]
    if depth >= 1:
        parts.append("group%02d" % ((i // 15) % 12))
    if depth >= 2:
        parts.append("set%d" % ((i // 180) % 4))
    return "/".join(parts)


large = min(4, files)
large_bytes = total * 45 // 100 if files > large else total
sizes = []
for i in range(large):
    sizes.append(large_bytes // large)
small = files - large
if small:
    # Log-uniform sizes between 64 bytes and 256 KiB, scaled to the bytes left.
    raw = [int(64 * 4096 ** rng.random()) for _ in range(small)]
    scale = (total - large_bytes) / sum(raw)
    sizes += [max(0, int(s * scale)) for s in raw]

os.makedirs(folder, exist_ok=True)
for i, size in enumerate(sizes):
    sub = folder_of(i)
    os.makedirs(os.path.join(folder, sub), exist_ok=True)
    kind = KINDS[i % 3]
    name = "%s%05d.%s" % ("large" if i < large else "file", i, ["txt", "bin", "dat"][i % 3])
    with open(os.path.join(folder, sub, name), "wb") as f:
        f.write(kind(size))
