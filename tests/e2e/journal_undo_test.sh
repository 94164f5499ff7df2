#!/usr/bin/env bash
# An installation that does not finish leaves the machine as it was, driven
# through setup.exe as a user would:
#  1. an upgrade over an installed version whose archive has a damaged entry
#     in the middle, answered No, then cancelled: the whole folder (names,
#     bytes, times) and the uninstall entry are as before;
#  2. a first installation that fails, Back, another destination and a
#     complete installation: the first destination holds only what it held;
#  3. an upgrade killed in the middle of the copy: the next start takes it back;
#  4. the same for a first installation, while files of later entries are
#     being made ahead;
#  5. the upgrade of 1. unattended: exit code 3, the machine as it was; also
#     with version 2 in Zstandard blocks whose block is damaged at bin/tool.exe.
#   journal_undo_test.sh SOURCE BUILD
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
e2e_init "$1" "$2" journal_undo

source "$E2E_SRC/tests/e2e/copy_lib.sh"
copy_init JournalTest
entry_delete $key
entry_delete ${key}2
entry_delete ${key}3

# Version 1 made here; version 2 and its damaged twin come from the generator.
"$python" - "$archives/v1.fil" <<'EOF' || e2e_fail "cannot make v1.fil"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in [("app.exe", b"v1 program"), ("docs/readme.txt", b"v1 readme"),
                       ("bin/tool.exe", b"v1 tool"), ("settings.ini", b"[v1]"), ("old-only.txt", b"v1 only")]:
        z.writestr(name, data)
EOF

# --- 1. the upgrade that fails and is cancelled ---------------------------------------
payload 1.0 v1.fil
e2e_start_setup "$E2E_PAYLOAD"
to_copy
to_end
installed=$(snapshot "$dest")
entry=$(entry_values $key)
[[ "$entry" == *"UninstallPath"* ]] || e2e_fail "version 1 left no uninstall entry"
[[ -f "$dest/old-only.txt" ]] || e2e_fail "version 1 is not installed"

payload 2.0 damaged.fil
e2e_start_setup "$E2E_PAYLOAD"
to_copy
failed "bin/tool.exe"
[[ $(cat "$dest/app.exe") == "new program"* ]] || e2e_fail "the copy had not replaced app.exe before the failure"
cancel
expect "the folder after the cancelled upgrade" "$(snapshot "$dest")" "$installed"
expect "the uninstall entry after the cancelled upgrade" "$(entry_values $key)" "$entry"

# --- 3. the upgrade killed in the middle ---------------------------------------------------
# The question about settings.ini (the last entry) holds the copy while the
# other entries are in place; the process is killed there.
payload 2.0 setup.fil $key "AskOverwrite=settings.ini;your settings"
e2e_start_setup "$E2E_PAYLOAD"
to_copy
drive wait "Replace File" >/dev/null
[[ -f "$dest/~setup.journal" ]] || e2e_fail "no journal file while the copy runs"
[[ $(cat "$dest/app.exe") == "new program"* ]] || e2e_fail "the copy had not replaced app.exe"
kill -9 "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=
drive gone "Replace File"

payload 1.0 v1.fil
e2e_start_setup "$E2E_PAYLOAD"
drive_get told answer "$W" ok
[[ "$told" == *"did not finish"* ]] || e2e_fail "the next start said: \"$told\""
on_page "Welcome to the setup of"
expect "the folder after the next start" "$(snapshot "$dest")" "$installed"
expect "the uninstall entry after the next start" "$(entry_values $key)" "$entry"
cancel

# --- 5. the same upgrade unattended: exit code 3, nothing changed ------------------------
# The Zstandard twin: version 2 written by the packager's writer, the block
# header that starts bin/tool.exe's data given a block type that does not exist.
rm -rf "$E2E_DIR/v2"
mkdir -p "$E2E_DIR/v2"
(cd "$E2E_DIR/v2" && unzip -qq "$archives/setup.fil") || e2e_fail "cannot unpack setup.fil"
wine "$E2E_BUILD/tests/zipdriver.exe" write "$(winpath "$archives/zstd.fil")" "$(winpath "$E2E_DIR/v2")" zstd \
  </dev/null >/dev/null 2>&1 || e2e_fail "cannot write zstd.fil"
"$python" - "$archives/zstd.fil" "$archives/damaged-zstd.fil" <<'EOF' || e2e_fail "cannot make damaged-zstd.fil"
import struct, sys, zipfile
data = bytearray(open(sys.argv[1], "rb").read())
info = zipfile.ZipFile(sys.argv[1]).getinfo("bin/tool.exe")
assert info.compress_type == 93
name, extra = struct.unpack_from("<HH", data, info.header_offset + 26)
data[info.header_offset + 30 + name + extra] |= 0x06
open(sys.argv[2], "wb").write(data)
EOF
for archive in damaged.fil damaged-zstd.fil; do
  payload 2.0 $archive
  e2e_start_setup "$E2E_PAYLOAD" /VERYSILENT
  e2e_wait_exit 120
  expect "exit code of the unattended upgrade from $archive" "$E2E_RC" 3
  expect "the folder after the unattended upgrade from $archive" "$(snapshot "$dest")" "$installed"
  expect "the uninstall entry after the unattended upgrade from $archive" "$(entry_values $key)" "$entry"
done

# --- 2. a failed first installation, Back, another destination --------------------------
first="$E2E_DIR/d1"
second="$E2E_DIR/d2"
mkdir -p "$first"
echo "the user's own" >"$first/mine.txt"
before=$(snapshot "$first")
payload 2.0 damaged.fil ${key}2
e2e_start_setup "$E2E_PAYLOAD"
to_copy "$first"
failed "bin/tool.exe"
# The medium is mended meanwhile: the next attempt reads a good archive.
cp "$archives/setup.fil" "$E2E_PAYLOAD/setup.fil"
drive click "$W" 10780
on_page "Destination Folder"
drive settext "$W" 201 "$(winpath "$second")"
next
on_page "Copying Files"
to_end
expect "the first destination" "$(snapshot "$first")" "$before"
[[ -f "$second/bin/tool.exe" && -f "$second/big.dat" ]] || e2e_fail "the second destination is not complete"
[[ ! -e "$second/~setup.journal" ]] || e2e_fail "the journal file stayed after a complete installation"
expect "UninstallPath" "$(e2e_reg_query "$(entry_key ${key}2)" UninstallPath)" "$(winpath "$second")"

# --- 4. a first installation killed while files of later entries are made ahead ----------
# The question about mid.txt, in the middle of many entries, holds the copy.
"$python" - "$archives/many.fil" <<'EOF' || e2e_fail "cannot make many.fil"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(300):
        if i == 100:
            z.writestr("mid.txt", b"new")
        z.writestr("part%d/file%03d.txt" % (i % 3, i), b"file %d" % i)
EOF
third="$E2E_DIR/d3"
mkdir -p "$third"
printf 'old' >"$third/mid.txt"
before=$(snapshot "$third")
payload 2.0 many.fil ${key}3 "AskOverwrite=mid.txt"
e2e_start_setup "$E2E_PAYLOAD"
to_copy "$third"
drive wait "Replace File" >/dev/null
kill -9 "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=
drive gone "Replace File"
[[ -d "$third/part0" ]] || e2e_fail "the copy had not begun"
payload 2.0 many.fil ${key}3
e2e_start_setup "$E2E_PAYLOAD"
drive answer "$W" ok >/dev/null
on_page "Welcome to the setup of"
expect "the folder after the next start" "$(snapshot "$third")" "$before"
cancel

entry_delete $key
entry_delete ${key}2
entry_delete ${key}3
e2e_pass
e2e_again_in_win32
