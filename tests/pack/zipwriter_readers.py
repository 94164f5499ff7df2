#!/usr/bin/python3
"""Archives of the packager's ZIP writer read by three independent readers
(Python's zipfile, Info-ZIP's unzip, 7-Zip) and by the installer's reader.

    zipwriter_readers.py SOURCE BUILD CASE

CASE is one of:
  mixed  a tree of every kind of entry (nested and empty folders, UTF-8 names,
         read-only and hidden files, files in several chunks, times with
         fractions of a second, before 1980 and after 2038), written once with
         the files' times and once with a fixed time; every reader extracts it
         to the same bytes, names, times and attributes. Written in Zstandard
         blocks, every reader lists it with the same names, sizes, CRCs, times
         and attributes, and the installer's reader extracts it
  many   70,000 entries (the ZIP64 end of the central directory)
  huge   an entry above 4 GiB and entries and a central directory at offsets
         above 4 GiB, from sparse files; checked by CRC without extracting,
         and the writer's memory stays bounded; deflated and in Zstandard blocks

The driver program (zipdriver.exe) writes the archives under Wine and lists
them through the installer's reader. Everything is made below BUILD and
deleted afterwards."""

import os
import shutil
import stat
import subprocess
import sys
import time
import zipfile
import zlib

SOURCE, BUILD, CASE = sys.argv[1:4]
WORK = os.path.join(BUILD, "pack-readers", CASE)
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")
FIXED = 1700000000  # 2023-11-14 22:13:20 UTC
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        if len(failures) <= 40:
            print("FAIL:", text)


def windows(path):
    return "Z:" + path.replace("/", "\\")


def driver(*args):
    run = subprocess.run([os.path.join(SOURCE, "scripts/wine-run"), BUILD, os.path.join(BUILD, "tests/zipdriver.exe")]
                         + list(args), capture_output=True)
    if run.returncode != 0:
        sys.exit("zipdriver %s failed (%d): %s %s" % (args[0], run.returncode, run.stdout.decode(errors="replace"),
                                                      run.stderr.decode(errors="replace")))
    return run.stdout


def tool(*args):
    run = subprocess.run(list(args), capture_output=True, env=UTF8)
    check(run.returncode == 0, "%s exited with %d: %s" % (" ".join(args[:2]), run.returncode,
                                                         (run.stdout + run.stderr).decode(errors="replace")[-2000:]))
    return run.stdout.decode(errors="replace")


# --- the trees


def text(size, seed=0):
    line = ("line %d of a text that deflate makes much smaller\n" % seed).encode()
    return (line * (size // len(line) + 1))[:size]


def noise(size, seed):
    import random
    return random.Random(seed).randbytes(size)


def put(path, data, mtime_ns=None, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime_ns is not None:
        os.utime(path, ns=(mtime_ns, mtime_ns))
    if mode is not None:
        os.chmod(path, mode)


def make_mixed(root):
    ns = 1614834367123456700  # 2021-03-04 05:06:07.1234567 UTC; Windows keeps 100 ns
    files = {
        "docs/readme.txt": (text(3000), ns, None),
        "docs/empty.txt": (b"", ns + 100, None),
        "docs/locked.txt": (text(500, 1), ns + 200, 0o444),
        "docs/.hidden": (b"seen by nobody", ns + 300, None),  # Wine: a dot file is hidden
        "bin/noise.bin": (noise(7000, 1), ns + 400, None),
        "bin/big.txt": (text(2600000, 2), ns + 500, None),
        "bin/bignoise.bin": (noise(2300000, 2), ns + 600, None),
        "\u00dcn\u00ef/\u65e5\u672c\u8a9e.txt": (text(700, 3), ns + 700, None),
        "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \U0001F600.txt": (b"two words", ns + 800, None),
        "old/1975.txt": (b"before the DOS epoch", 163000000 * 10**9 + 500, None),
        "old/2040.txt": (b"beyond a 32-bit second count", 2215000000 * 10**9 + 900, None),
    }
    for name, (data, mtime, mode) in files.items():
        put(os.path.join(root, name), data, mtime, mode)
    os.makedirs(os.path.join(root, "empty"))
    for folder in ("docs", "empty", "old"):
        os.utime(os.path.join(root, folder), ns=(ns - 10**9, ns - 10**9))


def make_many(root):
    for i in range(70000):
        folder = os.path.join(root, "d%02d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
            f.write(b"entry %d\n" % i)


HUGE = {"big-stored.bin": (4 << 30) + 12345, "big.bin": (4 << 30) + (300 << 20) + 7}


def make_huge(root):
    # Sparse: zeros that take no disk space.
    os.makedirs(root)
    for name, size in HUGE.items():
        with open(os.path.join(root, name), "wb") as f:
            f.truncate(size)
    put(os.path.join(root, "tail.txt"), text(5000))
    put(os.path.join(root, "z/last.txt"), b"the last entry")


# --- what each reader must see


def expected_entries(root):
    """name -> (folder, size, crc, mtime_ns, read-only, hidden), in the writer's order."""
    entries = {}
    for path, folders, files in os.walk(root):
        for name in folders + files:
            full = os.path.join(path, name)
            st = os.stat(full)
            relative = os.path.relpath(full, root).replace(os.sep, "/")
            folder = stat.S_ISDIR(st.st_mode)
            crc = 0
            if not folder:
                with open(full, "rb") as f:
                    while block := f.read(16 << 20):
                        crc = zlib.crc32(block, crc)
            entries[relative + "/" if folder else relative] = (
                folder, 0 if folder else st.st_size, crc, st.st_mtime_ns // 100 * 100,
                not folder and not (st.st_mode & 0o200), name.startswith("."))
    key = lambda name: name.rstrip("/").encode().replace(b"/", b"\0")
    return {name: entries[name] for name in sorted(entries, key=key)}


PROGRAMS = {"exe", "dll", "sys", "ocx", "cpl", "drv", "scr", "ax", "acm", "efi", "mui"}


def zstd_order(expected):
    """The Zstandard writer's order: the folders, then the files by kind, each kind in the usual order."""
    def key(name):
        if name.endswith("/"):
            return (False, b"")
        base = name.rsplit("/", 1)[-1].encode().lower()  # ASCII letters only, as the writer
        extension = base.rsplit(b".", 1)[1] if b"." in base else b""
        return (True, b"exe" if extension.decode() in PROGRAMS else extension)
    return {name: expected[name] for name in sorted(expected, key=key)}


def dos_time(mtime_ns, fixed):
    if fixed:
        t = time.gmtime(FIXED)
    else:
        t = time.localtime(mtime_ns // 10**9)
    if t.tm_year < 1980:
        return (1980, 1, 1, 0, 0, 0)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)


def check_python(archive, expected, fixed, extract=True):
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        check([i.filename for i in infos] == list(expected), "zipfile: names or order differ")
        for info in infos:
            want = expected.get(info.filename)
            if not want:
                continue
            folder, size, crc, mtime, readonly, hidden = want
            where = "zipfile: " + info.filename
            check(info.flag_bits & 0x800, where + ": not flagged UTF-8")
            check(info.create_system == 0, where + ": not made by MS-DOS")
            check((info.file_size, info.CRC) == (size, crc), where + ": size or CRC")
            check(info.date_time == dos_time(mtime, fixed), where + ": DOS time %s" % (info.date_time,))
            check(bool(info.external_attr & 0x10) == folder and bool(info.external_attr & 1) == readonly
                  and bool(info.external_attr & 2) == hidden, where + ": attributes %x" % info.external_attr)
            if not folder and extract:
                read = 0
                with z.open(info) as f:
                    while block := f.read(16 << 20):
                        read = zlib.crc32(block, read)
                check(read == crc, where + ": bytes differ")


def check_tree(reader, out, root, expected, time_of):
    """An extracted tree against the source; time_of gives the time in ns the reader
    must set (to its precision) for an entry, or None where it need not."""
    found = []
    for path, folders, files in os.walk(out):
        for name in folders + files:
            full = os.path.join(path, name)
            relative = os.path.relpath(full, out).replace(os.sep, "/")
            found.append(relative + "/" if os.path.isdir(full) else relative)
    check(sorted(found) == sorted(expected), reader + ": extracted names differ: %s" %
          sorted(set(found) ^ set(expected))[:5])
    for name, (folder, size, crc, mtime, readonly, hidden) in expected.items():
        full = os.path.join(out, name)
        if not os.path.exists(full):
            continue
        st = os.stat(full)
        where = "%s: %s" % (reader, name)
        if not folder:
            with open(full, "rb") as f, open(os.path.join(root, name), "rb") as g:
                check(f.read() == g.read(), where + ": bytes differ")
            check(bool(st.st_mode & 0o200) != readonly, where + ": read-only %o" % st.st_mode)
        want, precision = time_of(name, folder, mtime)
        if want is not None:
            check(st.st_mtime_ns // precision == want // precision,
                  where + ": time %d, not %d" % (st.st_mtime_ns, want))


def check_unzip(archive, root, expected, fixed, extract):
    tool("unzip", "-tqq", archive)
    if not extract:
        return
    out = os.path.join(WORK, "unzip")
    tool("unzip", "-qq", archive, "-d", out)

    # Files' times from the extended timestamp, in seconds; where that cannot
    # hold the time (after 2038), from the DOS time.
    def time_of(name, folder, mtime):
        if folder:
            return None, 1
        if fixed:
            return FIXED * 10**9, 10**9
        if mtime >= 2**31 * 10**9:
            return int(time.mktime(dos_time(mtime, False) + (0, 0, -1))) * 10**9, 10**9
        return mtime, 10**9
    check_tree("unzip", out, root, expected, time_of)
    shutil.rmtree(out, ignore_errors=True)


def check_7zip(archive, root, expected, fixed, extract):
    tool("7zz", "t", archive)
    listing = tool("7zz", "l", "-slt", archive)
    attributes = {}
    path = None
    for line in listing.splitlines():
        if line.startswith("Path = "):
            path = line[7:]
        elif line.startswith("Attributes = ") and path:
            attributes[path] = line[13:]
    for name, (folder, size, crc, mtime, readonly, hidden) in expected.items():
        got = attributes.get(name.rstrip("/"), "")
        check(("D" in got) == folder and ("R" in got) == readonly and ("H" in got) == hidden,
              "7-Zip: %s: attributes %r" % (name, got))
    if extract:
        out = os.path.join(WORK, "7zip")
        tool("7zz", "x", "-bso0", "-o" + out, archive)
        # The exact time from the NTFS field.
        check_tree("7-Zip", out, root, expected, lambda name, folder, mtime: (FIXED * 10**9 if fixed else mtime, 100))
        shutil.rmtree(out, ignore_errors=True)


def check_listings(archive, expected):
    """What readers that cannot extract Zstandard entries list of them: Info-ZIP's
    verbose listing and 7-Zip's technical one, by name, size and CRC."""
    listed = {}
    for line in tool("unzip", "-Z", "-l", archive).splitlines():
        fields = line.split(None, 9)
        if len(fields) == 10 and fields[0][0] in "-d":
            listed[fields[9]] = int(fields[3])
    sevenzip, path = {}, None
    for line in tool("7zz", "l", "-slt", archive).splitlines():
        if line.startswith("Path = "):
            path = line[7:].replace("\\", "/")
            sevenzip[path] = {}
        elif path and " = " in line:
            key, value = line.split(" = ", 1)
            sevenzip[path][key] = value
    for name, (folder, size, crc, mtime, readonly, hidden) in expected.items():
        check(listed.get(name) == size, "unzip -Z: %s: size %s, not %d" % (name, listed.get(name), size))
        got = sevenzip.get(name.rstrip("/"), {})
        check(int(got.get("Size", -1)) == size, "7-Zip: %s: size %s" % (name, got.get("Size")))
        if not folder and size:
            check(int(got.get("CRC", "0"), 16) == crc, "7-Zip: %s: CRC %s" % (name, got.get("CRC")))
        if size:
            check(folder or got.get("Method", "").lower() == "zstd", "7-Zip: %s: method %s" % (name, got.get("Method")))


def check_ours(archive, expected, fixed):
    lines = driver("list", windows(archive)).decode().splitlines()
    names = [line.split("\t")[0] for line in lines]
    check(names == list(expected), "installer's reader: names or order differ")
    for line in lines:
        name, size, crc, ticks, flags, method = line.split("\t")
        want = expected.get(name)
        if not want:
            continue
        folder, wsize, wcrc, mtime, readonly, hidden = want
        where = "installer's reader: " + name
        check((int(size), int(crc, 16)) == (wsize, wcrc), where + ": size or CRC")
        check(int(ticks) == (FIXED * 10**7 if fixed else mtime // 100), where + ": time " + ticks)
        check(flags == ("R" if readonly else "-") + ("H" if hidden else "-"), where + ": attributes " + flags)


def check_all(archive, root, fixed=False, extract=True):
    expected = expected_entries(root)
    check_python(archive, expected, fixed)
    check_unzip(archive, root, expected, fixed, extract)
    check_7zip(archive, root, expected, fixed, extract)
    check_ours(archive, expected, fixed)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    root = os.path.join(WORK, "tree")
    archive = os.path.join(WORK, "archive.zip")
    try:
        if CASE == "mixed":
            make_mixed(root)
            out = driver("write", windows(archive), windows(root), "progress")
            check(b"archive.zip: 100% of" in out, "no progress lines: %r" % out[-300:])
            check_all(archive, root)
            driver("write", windows(archive), windows(root), "time=%d" % FIXED)
            check_all(archive, root, fixed=True)
            driver("write", windows(archive), windows(root), "zstd")
            expected = zstd_order(expected_entries(root))
            check_python(archive, expected, False, extract=False)
            check_listings(archive, expected)
            check_ours(archive, expected, False)
        elif CASE == "many":
            make_many(root)
            driver("write", windows(archive), windows(root))
            check_all(archive, root)
        elif CASE == "huge":
            make_huge(root)
            out = driver("write", windows(archive), windows(root), "store=big-stored.bin").decode()
            peak = int(out.split("peak working set ")[1].split(" ")[0])
            check(peak < 300, "the writer's memory grew to %d MB" % peak)
            check(os.path.getsize(archive) > (4 << 30), "the archive is not above 4 GiB")
            with zipfile.ZipFile(archive) as z:
                offsets = {i.filename: i.header_offset for i in z.infolist()}
                check(z.getinfo("big.bin").compress_type == zipfile.ZIP_DEFLATED, "big.bin is not deflated")
            check(offsets.get("tail.txt", 0) > (4 << 30), "tail.txt is not above 4 GiB: %s" % offsets)
            check_all(archive, root, extract=False)
            out = driver("write", windows(archive), windows(root), "zstd", "store=big-stored.bin").decode()
            peak = int(out.split("peak working set ")[1].split(" ")[0])
            check(peak < 600, "the Zstandard writer's memory grew to %d MB" % peak)
            with zipfile.ZipFile(archive) as z:
                check(z.getinfo("big.bin").compress_type == 93, "big.bin is not in a Zstandard block")
            check_ours(archive, zstd_order(expected_entries(root)), False)
        else:
            sys.exit("unknown case " + CASE)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    if failures:
        sys.exit("%d failures" % len(failures))
    print("all readers agree")


main()
