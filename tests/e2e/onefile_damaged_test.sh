#!/usr/bin/env bash
# The sample product's one file as a download that did not finish or came
# back changed: cut short at several lengths, and with a byte of the payload
# changed, it says so in a box in the user's language (English, German) and
# unattended ends with exit code 7, writing nothing.
#   onefile_damaged_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
source "$src/tests/e2e/onefile_common.sh"
onefile_init "$1" "$2" onefile_damaged
pack_onefile
good="$E2E_DIR/good.exe"
mv "$onefile" "$good"

# The program's own bytes end where the payload begins.
image_end=$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import onefile
print(onefile.image_end(open(sys.argv[2], "rb").read()))' "$src/tests/e2e" "$good")
size=$(stat -c %s "$good")
# The middle of setup.fil's data (zipfile counts the program in front into the offsets).
setup_fil_at=$(/usr/bin/python3 -c 'import struct, sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).getinfo("setup.fil")
f = open(sys.argv[1], "rb"); f.seek(i.header_offset); name, extra = struct.unpack("<26xHH", f.read(30))
print(i.header_offset + 30 + name + extra + i.file_size // 2)' "$good")

# change FILE OFFSET: one byte of FILE flipped.
change() {
  /usr/bin/python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0x20]))' "$1" "$2" ||
    e2e_fail "cannot change the byte at $2 of $1"
}

# nothing_written WHAT: no entry, no product folder, no run folder, nothing beside the one file.
nothing_written() {
  nothing_left "$1"
  reg_exists "$(uninstall_entry)" && e2e_fail "$1 made an uninstall entry"
  local programs
  programs=$(unix_path "$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
  [[ -e "$programs/Fernleaf Notes" ]] && e2e_fail "$1 made the product folder"
  return 0
}

damaged_box() { # LANG: the box's text in that language, as the source has it
  case $1 in
    english) echo "This setup file is damaged or incomplete; perhaps its download did not finish." ;;
    german) echo "Diese Setup-Datei ist beschädigt oder unvollständig; vielleicht wurde der Download nicht beendet." ;;
  esac
}

cases=("cut:$image_end" "cut:$((image_end + 1000))" "cut:$(( (image_end + size) / 2 ))" "cut:$((size - 1))"
       "change:$setup_fil_at" "change:$((size - 30))")
for case in "${cases[@]}"; do
  kind=${case%%:*} at=${case#*:}
  cp "$good" "$onefile"
  if [[ $kind == cut ]]; then truncate -s "$at" "$onefile"; else change "$onefile" "$at"; fi

  # Interactive: the box, before any page; the exit code of an interactive run.
  e2e_start "$onefile"
  drive_text text answer "=${onefile##*/}" ok
  [[ $text == "$(damaged_box english)"* ]] || e2e_fail "$case: the box says: $text"
  e2e_wait_exit 30
  expect_equal "$case: exit code" "$E2E_RC" 0
  nothing_written "$case"

  # Unattended: exit code 7.
  silent_install "$onefile"
  expect_equal "$case: exit code of /VERYSILENT" "$E2E_RC" 7
  nothing_written "$case unattended"
done

# The box in the user's language.
product_locale german "$E2E_BUILD/locales" || e2e_fail "cannot make the locale de_DE.UTF-8"
e2e_start "$onefile"
drive_text text answer "=${onefile##*/}" ok
[[ $text == "$(damaged_box german)"* ]] || e2e_fail "the German box says: $text"
e2e_wait_exit 30
product_locale english "$E2E_BUILD/locales"

e2e_pass
