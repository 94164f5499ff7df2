#!/usr/bin/env python3
"""Lays the sample product out as its maker ships it, in a fresh folder:
setup.exe and the language libraries, setup.cfg, the advertisement file, the
licence texts, and the product's files packed into setup.fil (product/ and
the program) and custom.fil (custom/).

    layout.py SOURCE DIST PROGRAM OUT [--version VERSION]

SOURCE is this folder, DIST the build's dist folder, PROGRAM the built
notes.exe. --version ships another version of the product: AppVersion in
setup.cfg and "@VERSION@" in the product's texts.

The texts are kept in UTF-8 here. Shipped, each is in the Windows code page
of its language, lines ending in CR LF: a setup.cfg or advertisement line
whose key ends in ".HUN" in code page 1250, everything else in 1252. A
character the code page cannot show stops the layout.
"""
import argparse
import os
import re
import shutil
import sys
import zipfile

TEXT_SUFFIXES = (".txt", ".ini", ".tmp", ".cfg")
LIBRARIES = ("setupenglish.dll", "setupgerman.dll", "setupfrench.dll", "setuphungarian.dll")
LICENCES = ("LICENSE.TXT", "LIZENZ.TXT", "LICENSEFR.TXT")
# Archive entries get one fixed time, so that the same sources give the same archives.
ENTRY_TIME = (2026, 1, 1, 12, 0, 0)


def windows_text(text, codepage="cp1252"):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode(codepage)


def table_text(text, version):
    """A key/value file, each line in the code page of its key's language."""
    out = b""
    for line in text.replace("\r\n", "\n").splitlines():
        key = line.split("=", 1)[0]
        if version and key == "AppVersion":
            line = "AppVersion=" + version
        codepage = "cp1250" if key.upper().endswith(".HUN") else "cp1252"
        out += line.encode(codepage) + b"\r\n"
    return out


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def pack(archive, folder, version, extra=()):
    """Zips folder's tree (folders as entries of their own) plus extra
    (name, path) files, in name order."""
    entries = []
    for top, dirs, files in os.walk(folder):
        rel = os.path.relpath(top, folder).replace(os.sep, "/")
        prefix = "" if rel == "." else rel + "/"
        if prefix:
            entries.append((prefix, None))
        entries += [(prefix + name, os.path.join(top, name)) for name in files]
    entries += list(extra)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, path in sorted(entries):
            info = zipfile.ZipInfo(name, ENTRY_TIME)
            if path is None:
                info.external_attr = 0x10  # MS-DOS directory attribute
                zf.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_DEFLATED
            if name.lower().endswith(TEXT_SUFFIXES):
                data = windows_text(read(path).replace("@VERSION@", version))
            else:
                with open(path, "rb") as f:
                    data = f.read()
            zf.writestr(info, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("dist")
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--version")
    args = parser.parse_args()

    config = read(os.path.join(args.source, "setup.cfg"))
    version = args.version or re.search(r"^AppVersion=(.*)$", config, re.M).group(1)

    out = args.out
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for name in ("setup.exe",) + LIBRARIES:
        shutil.copy2(os.path.join(args.dist, name), os.path.join(out, name))
    write(os.path.join(out, "setup.cfg"), table_text(config, args.version))
    write(os.path.join(out, "advert.cfg"), table_text(read(os.path.join(args.source, "advert.cfg")), None))
    for name in LICENCES:
        write(os.path.join(out, name), windows_text(read(os.path.join(args.source, name))))
    pack(os.path.join(out, "setup.fil"), os.path.join(args.source, "product"), version,
         [("notes.exe", args.program)])
    pack(os.path.join(out, "custom.fil"), os.path.join(args.source, "custom"), version)
    return 0


if __name__ == "__main__":
    sys.exit(main())
