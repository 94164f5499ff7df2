#!/usr/bin/env bash
# The sample product's whole life cycle as a user meets it, in the 64-bit
# prefix of the test run and then in a 32-bit prefix of its own: a damaged
# medium given up; install; use the product and change some of its files;
# reinstall the same version; a damaged medium of a newer version given up;
# install the newer version over it; remove it keeping the user's data;
# install it again into the kept folder and remove everything; install it
# into a folder of its own one level below the drive root and remove
# everything. Every step checks the disk, the registry and the links.
#   lifecycle_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
source "$src/tests/e2e/product.sh"

export TARVIK_WINEARCH=${TARVIK_WINEARCH:-win64}
if [[ $TARVIK_WINEARCH == win64 ]]; then
  e2e_init "$src" "$build" lifecycle
else
  e2e_init "$src" "$(own_build "$build" e2e-lifecycle)" lifecycle
fi
product_locale english "$build/locales" || e2e_fail "cannot make the locale en_US.UTF-8"
[[ -f $build/demo/payload/setup.fil ]] || e2e_fail "no sample product in $build/demo/payload"

product_clean

payload10="$E2E_DIR/fernleaf-1.0"
payload11="$E2E_DIR/fernleaf-1.1"
cp -r "$build/demo/payload" "$payload10"
"$src/examples/demo/prepare" "$build/examples/demo/notes.exe" "$E2E_DIR/source-1.1" --version 1.1 ||
  e2e_fail "cannot prepare the source of version 1.1"
e2e_pack "$E2E_DIR/source-1.1" "$payload11"

folder_opened() { grep -c "^folder .*Fernleaf Notes" "$E2E_STATE/shell-open.log" 2>/dev/null || true; }

# damaged PAYLOAD: a copy of the payload whose setup.fil is cut off, in $damaged.
damaged() {
  damaged="$1-damaged"
  rm -rf "$damaged"
  cp -r "$1" "$damaged"
  head -c 100 "$1/setup.fil" >"$damaged/setup.fil"
}

# failed_install MODE: setup.exe of a damaged payload has been started; walks
# to the copy page, answers the question after the failed extraction No and
# cancels the wizard.
failed_install() {
  local w text
  w=$(install_window)
  drive wait "$w" >/dev/null
  [[ $1 == 0 ]] && scope_page "$w" ""
  page "$w" "$(lang_string "$product_lang" 2912)" ""
  drive click "$w" top:10781
  if [[ $1 != 1 ]]; then
    page "$w" "$(lang_string "$product_lang" 2904)" ""
    drive check "$w" 241 1
    drive wait-control "$w" top:10781 enabled
    drive click "$w" top:10781
  fi
  page "$w" "$(lang_string "$product_lang" 2902)" ""
  drive click "$w" top:10781
  page "$w" "$(lang_string "$product_lang" 2906)" ""
  # An archive that cannot be listed is reported as an unexpected condition first.
  drive_text text answer "Ovalo Application" yes
  [[ $text == *setup.fil* ]] || e2e_fail "the report of the unreadable archive does not name setup.fil: $text"
  drive_text text answer "=$(lang_string "$product_lang" 2900)" no
  [[ $text == *setup.fil* ]] || e2e_fail "the question after the failed extraction does not name setup.fil: $text"
  drive wait-control "$w" top:10780 enabled
  drive click "$w" top:2
  drive answer "$w" no >/dev/null
  drive gone "$w"
  e2e_wait_exit 60
  expect_equal "exit code of a cancelled setup.exe" "$E2E_RC" 0
}

# entry_export FILE: the uninstall entry as reg.exe exports it (values, types, order).
entry_export() {
  rm -f "$1"
  LC_ALL=C wine reg export "$(uninstall_entry)" "$(winpath "$1")" /y </dev/null >/dev/null 2>&1 ||
    e2e_fail "cannot export $(uninstall_entry)"
}
files() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }
E2E_STATE="$E2E_BUILD/wine"
[[ $TARVIK_WINEARCH == win32 ]] && E2E_STATE="$E2E_BUILD/wine32"

# --- 0. A damaged medium: the first installation fails, the user gives up and
# cancels; no folder and no uninstall key stay, not even an empty one.
product_version=1.0
damaged "$payload10"
e2e_start_setup "$damaged"
failed_install 0
reg_exists "$(uninstall_entry)" && e2e_fail "the cancelled first installation left the key $(uninstall_entry)"
programs=$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)
[[ -e $(unix_path "$programs\\Fernleaf Notes") ]] && e2e_fail "the cancelled first installation left its folder"

# --- 1. First installation: mode 0, every page, the default folder.
product_payload=$payload10 product_version=1.0
opened=$(folder_opened)
e2e_start_setup "$payload10"
install_wizard 0
e2e_wait_exit 60
expect_equal "exit code of setup.exe" "$E2E_RC" 0
check_installed
(( $(folder_opened) > opened )) || e2e_fail "the start-menu folder was not opened"
host=$(unix_path "$product_folder")

# --- The user works with the product: a note through the start-menu link, and
# changes to files of the installation folder.
link=$(host_file "$(unix_path "$(reg_query "$(uninstall_entry)" UninstallStartmenu)")" "Fernleaf Notes.LNK")
target=$(link_fields "$link" | sed -n 's/^target=//p')
start_installed "$target" /welcome
drive wait-text "=Fernleaf Notes" 100 "Welcome to Fernleaf Notes!" >/dev/null
drive settext "=Fernleaf Notes" 100 "Buy bread on Friday."
drive close "=Fernleaf Notes"
e2e_wait_exit 30
appdata=$(reg_query 'HKCU\Software\Ovalo\FernleafNotes' ApplicationDataDir) ||
  e2e_fail "the product did not register its data folder"
[[ $(cat "$(unix_path "$appdata")/note.txt" 2>/dev/null) == "Buy bread on Friday." ]] ||
  e2e_fail "the note was not saved in $appdata"

printf '[User]\r\nName=Ada\r\n' >"$host/data/user.ini"
printf 'WordWrap=0\r\n' >>"$host/settings.ini"
printf 'Dear Ada,\r\n' >"$host/templates/letter.txt"
printf 'My own template\r\n' >"$host/templates/mine.txt"
rm "$host/readme.txt"
user_ini=$(cat "$host/data/user.ini")
settings=$(cat "$host/settings.ini")
letter=$(cat "$host/templates/letter.txt")

# --- 2. The same version again (mode 1): licence skipped, folder fixed, no new
# shortcuts; the changed settings kept (No), the letter template replaced
# (Yes), the protected file never asked for and kept, the deleted file back.
e2e_start_setup "$payload10"
install_wizard 1 "settings.ini:no letter.txt:yes"
e2e_wait_exit 60
check_installed settings.ini data/user.ini
expect_equal "settings.ini after No" "$(cat "$host/settings.ini")" "$settings"
expect_equal "data\\user.ini (protected)" "$(cat "$host/data/user.ini")" "$user_ini"
[[ -f $host/templates/mine.txt ]] || e2e_fail "the user's own template went"
printf 'Dear Ada,\r\n' >"$host/templates/letter.txt"

# --- A damaged medium of the newer version over it, given up and cancelled:
# the uninstall entry byte for byte as it was, the installed files too.
entry_export "$E2E_DIR/entry-1.0.reg"
installed=$(files "$host")
product_version=1.1
damaged "$payload11"
e2e_start_setup "$damaged"
failed_install 2
entry_export "$E2E_DIR/entry-after.reg"
cmp -s "$E2E_DIR/entry-1.0.reg" "$E2E_DIR/entry-after.reg" || e2e_fail "the failed upgrade changed the entry:"$'\n'"$(
  diff <(iconv -f UTF-16LE -t UTF-8 "$E2E_DIR/entry-1.0.reg") <(iconv -f UTF-16LE -t UTF-8 "$E2E_DIR/entry-after.reg"))"
[[ $(files "$host") == "$installed" ]] || e2e_fail "the failed upgrade changed the installed files"

# --- 3. A newer version over it (mode 2): files replaced, settings replaced
# (Yes), the letter template kept (No), the protected file kept.
product_payload=$payload11 product_version=1.1
e2e_start_setup "$payload11"
install_wizard 2 "settings.ini:yes letter.txt:no"
e2e_wait_exit 60
check_installed templates/letter.txt data/user.ini
grep -q "Fernleaf Notes 1.1" "$host/readme.txt" || e2e_fail "readme.txt was not replaced by the one of 1.1"
expect_equal "templates\\letter.txt after No" "$(cat "$host/templates/letter.txt")" "$letter"
expect_equal "data\\user.ini (protected)" "$(cat "$host/data/user.ini")" "$user_ini"

# --- 4. Removal keeping the user's data.
remove_wizard keep
check_removed keep
expect_equal "data\\user.ini after the removal" "$(cat "$host/data/user.ini")" "$user_ini"
[[ -f $host/templates/mine.txt ]] || e2e_fail "the user's own template went with the removal"
[[ -f $(unix_path "$appdata")/note.txt ]] || e2e_fail "the user's note went with the removal"
reg_exists 'HKCU\Software\Ovalo\FernleafNotes' || e2e_fail "the product's own key went with the removal"

# --- 5. Installed again into the kept folder (mode 0: the entry is gone), then
# everything removed: the folder was there before this installation, so it
# stays with the user's own template, and the page says so.
product_made_folder=0
e2e_start_setup "$payload11"
install_wizard 0
e2e_wait_exit 60
check_installed data/user.ini
expect_equal "data\\user.ini kept by a new installation" "$(cat "$host/data/user.ini")" "$user_ini"
remove_wizard everything
check_removed everything templates templates/mine.txt
[[ -e $(unix_path "$appdata") ]] && e2e_fail "the user's data folder $appdata is still there"

# --- 6. Installed into a folder one level below the drive root, which the
# installation makes: removing everything takes it as a whole.
product_made_folder=1
rm -rf "$(unix_path 'C:\Fernleaf Notes')"
e2e_start_setup "$payload11"
install_wizard 0 "" 'C:\Fernleaf Notes'
e2e_wait_exit 60
expect_equal "installation folder" "$product_folder" 'C:\Fernleaf Notes'
check_installed
remove_wizard everything
check_removed everything

e2e_pass
if [[ $TARVIK_WINEARCH == win64 ]]; then
  e2e_cleanup
  trap - EXIT
  # The 32-bit pass brings a display of its own: this pass's may have gone with its session.
  TARVIK_WINEARCH=win32 exec env -u DISPLAY bash "${BASH_SOURCE[0]}" "$src" "$build"
fi
