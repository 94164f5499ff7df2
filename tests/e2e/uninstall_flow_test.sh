#!/usr/bin/env bash
# Removal as a user goes through it, of a product that the installer
# installed, under a key with blanks: a missing or unknown key, the first
# question answered No, the wizard in place with -final (cancel questions,
# the confirmation also for Back, every hook call), the copy below TEMP that
# removes the product keeping the user's data (the folders left empty go) or
# removing everything (the folder as a whole only when the installation made
# it, also one level below the drive root), and a product whose copy cannot
# be made.
#   uninstall_flow_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"
e2e_init "$1" "$2" uninstall_flow
uninstall_init

key="Tarvik Remove $$"
# Folders in the archive as archivers list them, the parent before what it holds.
PAYLOAD_ENTRIES="program.txt unpack.tmp docs/ docs/readme.txt lib/ lib/sub/ lib/sub/x.dll data/ data/user.ini"
product_lines=(ProtectedFiles=user.ini)
install_product "$key" "${product_lines[@]}"
installed=$(state "$key")
e2e_log "installed:"$'\n'"$installed"

# --- -remove without a key, and with a key that names nothing: the box, nothing else
for args in "-remove" "-remove|Tarvik Unknown $$"; do
  IFS='|' read -r -a words <<<"$args"
  before=$(copies)
  e2e_start_setup "$TARGET" "${words[@]}"
  drive_get text answer "=Ovalo Uninstall" ok
  [[ $text == "Files missing or this software has already been uninstalled!" ]] || e2e_fail "box for '$args' says: $text"
  e2e_wait_exit 30
  [[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC for '$args'"
  expect_unchanged "$installed" "$key" "'$args'"
  [[ -z "$(new_copies "$before")" ]] || e2e_fail "'$args' made a copy"
done
wine reg delete "$UNINSTALL\\Tarvik Unknown $$" /f </dev/null >/dev/null 2>&1

# --- the first question answered No: nothing changes, no copy
before=$(copies)
e2e_start_setup "$TARGET" -remove "$key"
drive_get text answer "=$REMOVER" no
[[ $text == "Do you want to remove Tool and all of its components from your computer?" ]] || e2e_fail "first question: $text"
e2e_wait_exit 30
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC after No"
expect_unchanged "$installed" "$key" "answering No"
[[ -z "$(new_copies "$before")" ]] || e2e_fail "answering No made a copy"

# --- -final on the first call: no question, no copy, the wizard in place.
# Cancelling asks whether to go on (Yes stays, No leaves); "remove everything"
# is confirmed for Back as for Next, and a No keeps the page as it was.
plant_hook both "$TARGET"
before=$(copies)
e2e_start_setup "$TARGET" -remove "$key" -final
on_removal_page "Your Opinion"
expect_removal_state 110 enabled 0
type_text "why"
drive wait-control "$REMOVER" 110 enabled
drive_get typed gettext "$REMOVER" 202
[[ $typed == why ]] || e2e_fail "the feedback field holds '$typed'"
drive click "$REMOVER" top:2
drive answer "=$REMOVER" yes >/dev/null
on_removal_page "Your Opinion"
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
expect_removal_state 221 checked 1
drive check "$REMOVER" 222 1
drive click "$REMOVER" top:10780
drive_get text answer "=$CHOICE_CAPTION" no
[[ $text == *"Do you really want to remove everything?"* ]] || e2e_fail "confirmation: $text"
on_removal_page "Your Data"
expect_removal_state 222 checked 1
drive click "$REMOVER" top:10780
drive answer "=$CHOICE_CAPTION" yes >/dev/null
drive_get text answer "=$CHOICE_CAPTION" no
[[ $text == *"why you are removing Tool"* ]] || e2e_fail "notice question: $text"
on_removal_page "Your Opinion"
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
drive click "$REMOVER" top:2
drive answer "=$REMOVER" yes >/dev/null
on_removal_page "Your Data"
drive click "$REMOVER" top:2
drive_get text answer "=$REMOVER" no
[[ $text == *"Do you want to continue the removal?"* ]] || e2e_fail "cancel question: $text"
drive gone "$REMOVER"
e2e_wait_exit 30
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC after cancelling"
[[ -z "$(new_copies "$before")" ]] || e2e_fail "-final made a copy"
expect_calls "$TARGET" \
  load \
  "NewSetupHook 2 0" \
  "NewSetupHook 4 11" "NewSetupHook 5 11 00000000" \
  "NewSetupHook 4 11" "NewSetupHook 5 11 00002a1d" \
  "NewSetupHook 4 12" "NewSetupHook 5 12 00002a1c" \
  "NewSetupHook 4 11" "NewSetupHook 5 11 00002a1d" \
  "NewSetupHook 4 12" "NewSetupHook 5 12 00000000" \
  "NewSetupHook 4 12" "NewSetupHook 5 12 00000000" \
  "NewSetupHook 3 0" \
  unload
rm -f "$TARGET/SETUPHOOK.dll" "$TARGET/hookcalls.txt"
expect_unchanged "$installed" "$key" "cancelling"

# --- Yes: the first stage ends, its copy below TEMP removes the product and keeps
# the user's data: the protected file, and a file the product never installed,
# stay with their folders; the other folders of the product go
echo notes >"$TARGET/lib/notes.txt"
start_copy "$key"
for f in setup.exe setupenglish.dll setupgerman.dll setupfrench.dll setuphungarian.dll; do
  [[ -f "$COPY_DIR/$f" ]] || e2e_fail "the copy lacks $f"
done
through_removal keep
copy_ended
kept=$(state "$key")
e2e_log "after keeping the user's data:"$'\n'"$kept"
expected="folder:
./data
./data/user.ini
./lib
./lib/notes.txt
./mine.txt
entry: 0
autostart: 
settings: yes yes
data: 3
startmenu: 
desktop: 0"
[[ "$kept" == "$expected" ]] || e2e_fail "keeping the user's data left:"$'\n'"$kept"
[[ -d "$STARTMENU_HOST" ]] && e2e_fail "the start-menu folder stayed"
left=$(ls "$COPY_DIR" 2>/dev/null | tr '\n' ' ')
e2e_log "left in the copy's folder: $left"
[[ " setup.exe setupenglish.dll " == *" ${left% } "* || -z "$left" ]] || e2e_fail "the copy's folder still holds $left"
old_copy=$COPY_DIR

# --- installed again, removing everything: the folder, the data, the maker's keys;
# the earlier copy's folder goes at this start
rm -rf "$TARGET"
install_product "$key" "${product_lines[@]}"
start_copy "$key"
[[ -d "$old_copy" ]] && e2e_fail "the earlier copy's folder $old_copy stayed"
through_removal all
copy_ended
[[ -e "$TARGET" ]] && e2e_fail "the product folder stayed: $(find "$TARGET")"
[[ -e "$DATADIR" ]] && e2e_fail "the application-data folder stayed"
[[ -d "$APPDATA_HOST" ]] || e2e_fail "AppData itself went"
gone=$(state "$key")
expected="folder:
entry: 0
autostart: 
settings:  
data: 0
startmenu: 
desktop: 0"
[[ "$gone" == "$expected" ]] || e2e_fail "removing everything left:"$'\n'"$gone"
[[ $REMOVAL_DONE_TEXT == "The program and all its data have been removed from your computer." ]] ||
  e2e_fail "the page after removing everything says: $REMOVAL_DONE_TEXT"

# remove_everything: the removal of $key through its copy below TEMP, removing everything.
remove_everything() {
  start_copy "$key"
  through_removal all
  copy_ended
  e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "the uninstall entry stayed"
  [[ -e "$DATADIR" ]] && e2e_fail "the application-data folder stayed"
  e2e_reg_exists "HKCU\\Software\\Ovalo\\$key" && e2e_fail "the maker's key stayed"
  return 0
}

# --- a folder one level below the drive root that the installation made goes as a whole
shallow="C:\\Tarvik One $$"
PAYLOAD_TARGET=$shallow install_product "$key" "${product_lines[@]}"
[[ $TARGET == "$(winepath -u 'C:\' | tr -d '\r' | sed 's:/*$::')/Tarvik One $$" ]] ||
  e2e_fail "installed into $TARGET, not one level below C:\\"
remove_everything
[[ -e "$TARGET" ]] && e2e_fail "the folder $shallow that the installation made stayed: $(find "$TARGET")"
[[ $REMOVAL_DONE_TEXT == "The program and all its data have been removed from your computer." ]] ||
  e2e_fail "the page after removing $shallow says: $REMOVAL_DONE_TEXT"

# --- a folder that was there before keeps what the product did not put there, and the page says so
existing="$E2E_DIR/existing folder"
mkdir -p "$existing"
echo "the user's" >"$existing/letter.txt"
PAYLOAD_TARGET=$(winpath "$existing") install_product "$key" "${product_lines[@]}"
remove_everything
left=$(cd "$existing" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./letter.txt ./mine.txt " ]] || e2e_fail "removing everything from a folder that was there left: $left"
[[ $REMOVAL_DONE_TEXT == *"$(winpath "$existing")"* ]] ||
  e2e_fail "the page does not name the folder that stayed: $REMOVAL_DONE_TEXT"
rm -rf "$existing"

# --- installed again, removed in place keeping the data: every hook call in
# order; closing the window while the removal runs (held at its start by the
# hook) neither leaves the page nor runs the removal twice
install_product "$key" "${product_lines[@]}"
plant_hook both "$TARGET"
release="$E2E_DIR/release-removal"
rm -f "$release"
export HOOKHOLD="8 $(winpath "$release")"
e2e_start_setup "$TARGET" -remove "$key" -final
unset HOOKHOLD
on_removal_page "Your Opinion"
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
drive click "$REMOVER" top:10781
on_removal_page "Removing the Program"
for ((i = 0; i < 600; i++)); do
  [[ $(hook_calls "$TARGET") == *"NewSetupHook 8 0"* ]] && break
  sleep 0.1
done
[[ $(hook_calls "$TARGET") == *"NewSetupHook 8 0"* ]] || e2e_fail "the removal did not start"
drive close "$REMOVER"
# The close is posted: a wizard that obeyed it would be gone well within this wait.
drive_rc --timeout 3 gone "$REMOVER"
[[ $E2E_DRIVE_RC -ne 0 ]] || e2e_fail "closing the window while the removal ran ended the wizard"
on_removal_page "Removing the Program"
: >"$release"
on_removal_page "Removal Complete"
drive wait-control "$REMOVER" top:2 enabled
drive click "$REMOVER" top:2
drive gone "$REMOVER"
e2e_wait_exit 30
folder=$(winpath "$TARGET")
expect_calls "$TARGET" \
  load \
  "NewSetupHook 2 0" \
  "NewSetupHook 4 11" "NewSetupHook 5 11 00002a1d" \
  "NewSetupHook 4 12" "NewSetupHook 5 12 00002a1d" \
  "NewSetupHook 4 7" \
  "NewSetupHook 8 0" "SetupHook 2 $folder" "SetupHook 3 (null)" "NewSetupHook 9 0" \
  "NewSetupHook 5 7 00000000" \
  "NewSetupHook 3 0" \
  unload
[[ -f "$TARGET/mine.txt" ]] || e2e_fail "the user's file went"
[[ -f "$TARGET/program.txt" ]] && e2e_fail "program.txt stayed"
e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "the uninstall entry stayed"
rm -rf "$TARGET" "$DATADIR"
wine reg delete "HKCU\\Software\\Ovalo\\$key" /f </dev/null >/dev/null 2>&1
wine reg delete "HKLM\\Software\\Ovalo\\$key" /f </dev/null >/dev/null 2>&1

# --- a product whose copy cannot be made (one language library only): the
# removal runs in place after saying so
local_key="Tarvik Local $$"
install_payload "$local_key" 'CopyToDest=setup.exe|setupenglish.dll'
run_installer
before=$(copies)
e2e_start_setup "$TARGET" -remove "$local_key"
drive answer "=$REMOVER" yes >/dev/null
drive_get text answer "=Uninst" ok
[[ $text == "Cannot copy to temp.  Local uninstall." ]] || e2e_fail "copy failure box: $text"
through_removal keep
e2e_wait_exit 30
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC of the local removal"
[[ -z "$(new_copies "$before")" ]] || e2e_fail "a failed copy left a folder below TEMP"
[[ -f "$TARGET/program.txt" ]] && e2e_fail "the local removal left program.txt"
e2e_reg_exists "$UNINSTALL\\$local_key" && e2e_fail "the local removal left the uninstall entry"
rm -rf "$TARGET"

e2e_pass
e2e_again_in_win32
