#!/usr/bin/env bash
# The sample product's one file as a download that did not finish or came
# back changed: cut short at several lengths, and with a byte of the payload
# changed, it says so in a box in the user's language (English, German) and
# unattended ends with exit code 7, writing nothing. Signed with a
# certificate made here, osslsigncode verifies it and it installs the same
# tree as the loose folder; a byte changed after signing fails both.
#   onefile_damaged_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
source "$src/tests/e2e/onefile_common.sh"
onefile_init "$1" "$2" onefile_damaged
good="$E2E_DIR/good.exe"
mv "$onefile" "$good"

# The program's own bytes end where the payload begins.
image_end=$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import onefile
print(onefile.image_end(open(sys.argv[2], "rb").read()))' "$src/tests/e2e" "$good")
size=$(stat -c %s "$good")
# The middle of setup.fil's data (zipfile counts the program in front into the offsets).
setup_fil_at=$(/usr/bin/python3 -c 'import sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).getinfo("setup.fil")
print(i.header_offset + 30 + len(i.filename.encode()) + len(i.extra) + i.file_size // 2)' "$good")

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

# --- signed with a certificate made here
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ovalo Test Signing" \
  -keyout "$E2E_DIR/key.pem" -out "$E2E_DIR/cert.pem" >/dev/null 2>&1 || e2e_fail "openssl cannot make a certificate"
rm -f "$onefile"
osslsigncode sign -certs "$E2E_DIR/cert.pem" -key "$E2E_DIR/key.pem" -n "Fernleaf Notes" \
  -in "$good" -out "$onefile" >"$E2E_DIR/sign.log" 2>&1 || e2e_fail "osslsigncode sign: $(cat "$E2E_DIR/sign.log")"
osslsigncode verify -CAfile "$E2E_DIR/cert.pem" "$onefile" >"$E2E_DIR/verify.log" 2>&1 ||
  e2e_fail "the signed one file does not verify: $(cat "$E2E_DIR/verify.log")"

silent_install "$loose/setup.exe"
expect_equal "exit code of /VERYSILENT from the folder" "$E2E_RC" 0
product_folder=$(reg_query "$(uninstall_entry)" UninstallPath)
from_folder=$(installed)
silent_remove
silent_install "$onefile"
expect_equal "exit code of /VERYSILENT of the signed one file" "$E2E_RC" 0
nothing_left "the signed one file"
check_installed
expect_same "the installation of the signed one file" "$(installed)" "$from_folder"
silent_remove

# A byte of the payload changed after signing: neither the signature nor the setup holds.
change "$onefile" "$setup_fil_at"
osslsigncode verify -CAfile "$E2E_DIR/cert.pem" "$onefile" >"$E2E_DIR/verify.log" 2>&1 &&
  e2e_fail "a changed one file still verifies"
silent_install "$onefile"
expect_equal "exit code of /VERYSILENT of the changed signed one file" "$E2E_RC" 7
nothing_written "the changed signed one file"

e2e_pass
