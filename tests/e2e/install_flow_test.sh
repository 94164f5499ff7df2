#!/usr/bin/env bash
# A first installation as a user goes through it, then the same version once
# more: the installation mode, Next following the licence box (also after
# going back), refused and trailing-backslash destinations, the copy, the
# clean-up of DeleteAfterExtract, the closing message or none, the start-menu
# window, and every call the hook library gets, with and without NewSetupHook.
#   install_flow_test.sh SOURCE BUILD      (in the 64-bit prefix, then in a 32-bit one)
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
e2e_init "$1" "$2" install_flow

key=TarvikFlow
install_payload $key 'StartmenuOpts=Program;program.txt;;'
# setup-pack refuses an item that leaves the installation folder; the installer must skip it.
shipped_line 'DeleteAfterExtract=unpack.tmp|..\\outside.txt'
plant_hook both "$E2E_PAYLOAD"
echo keep >"$E2E_DIR/outside.txt"
shellopen="$E2E_BUILD/wine/shell-open.log"
[[ $TARVIK_WINEARCH == win32 ]] && shellopen="$E2E_BUILD/wine32/shell-open.log"
opened_before=$(cat "$shellopen" 2>/dev/null | wc -l)

e2e_start_setup "$E2E_PAYLOAD" /LOGIT

# --- welcome: nothing installed, so only a new installation
on_page "Welcome to the setup of Tool 1.5"
expect_state 221 checked 1
expect_state 222 enabled 0
expect_state 223 enabled 0
drive click "$WIZARD" top:10781

# --- licence: Next only while the box is ticked, also after coming back
on_page "Licence Agreement"
expect_state top:10781 enabled 0
drive_get licence gettext "$WIZARD" 201
[[ $licence == *"Tool 1.5"* && $licence != *'$PROGRAM'* ]] || e2e_fail "licence text without the product title"
drive check "$WIZARD" 241 1
drive wait-control "$WIZARD" top:10781 enabled
drive check "$WIZARD" 241 0
drive wait-control "$WIZARD" top:10781 disabled
drive check "$WIZARD" 241 1
drive click "$WIZARD" top:10781
on_page "Destination Folder"
drive click "$WIZARD" top:10780
on_page "Licence Agreement"
expect_state 241 checked 0
expect_state top:10781 enabled 0
drive check "$WIZARD" 241 1
drive click "$WIZARD" top:10781

# --- destination: the default, refused folders, a trailing backslash
on_page "Destination Folder"
drive_get shown gettext "$WIZARD" 201
[[ $shown == "$(winpath "$TARGET")" ]] || e2e_fail "destination shows $shown"
for refused in 'Product' 'C:\' ''; do
  drive settext "$WIZARD" 201 "$refused"
  drive click "$WIZARD" top:10781
  drive_get message answer "$WIZARD" ok
  # The message names the folder as it would be used: without its trailing backslash.
  [[ $message == *"cannot be used"* && $message == *"${refused%\\}"* ]] || e2e_fail "refusal of '$refused' says: $message"
  on_page "Destination Folder"
done
drive settext "$WIZARD" 201 "$(winpath "$TARGET")\\"
drive click "$WIZARD" top:10781

# --- copy, shortcuts; without Advertise straight to the finish page
copy_to_finish
expect_state top:10780 visible 0
expect_state top:10781 visible 0
drive click "$WIZARD" top:2
drive_get closing answer "Setup - Ovalo Tool" ok
[[ $closing == "Tool has been installed successfully." ]] || e2e_fail "closing message: $closing"
e2e_wait_exit 60
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC"

# --- what the run left
[[ -f "$TARGET/program.txt" ]] || e2e_fail "program.txt not installed"
[[ -f "$TARGET/unpack.tmp" ]] && e2e_fail "unpack.tmp was not deleted after the copy"
[[ -f "$E2E_DIR/outside.txt" ]] || e2e_fail "a DeleteAfterExtract item outside the folder was deleted"
grep -q 'skips ..\\outside.txt' "$E2E_PAYLOAD/logit.log" || e2e_fail "the skipped item is not logged"
path=$(e2e_reg_query "$UNINSTALL\\$key" UninstallPath) || e2e_fail "no uninstall entry"
[[ $path == "$(winpath "$TARGET")" ]] || e2e_fail "UninstallPath is $path: the trailing backslash stayed"
startmenu=$(e2e_reg_query "$UNINSTALL\\$key" UninstallStartmenu) || e2e_fail "no UninstallStartmenu"
opened=$(tail -n +$((opened_before + 1)) "$shellopen" 2>/dev/null)
[[ $opened == *"folder $startmenu"* ]] || e2e_fail "the start-menu folder $startmenu was not opened: $opened"
[[ -f "$E2E_PAYLOAD/assert.log" ]] && e2e_fail "an assertion failed: $(cat "$E2E_PAYLOAD/assert.log")"

folder=$(winpath "$TARGET")
expect_calls "$E2E_PAYLOAD" \
  load \
  "SetupHook 0 (null)" \
  "NewSetupHook 0 9" \
  "NewSetupHook 4 1" "NewSetupHook 5 1 00002a1d" \
  "NewSetupHook 4 2" "NewSetupHook 5 2 00002a1d" \
  "NewSetupHook 4 3" "NewSetupHook 5 3 00002a1c" \
  "NewSetupHook 4 2" "NewSetupHook 5 2 00002a1d" \
  "NewSetupHook 4 3" "NewSetupHook 5 3 00002a1d" \
  "NewSetupHook 4 4" "NewSetupHook 6 0" "SetupHook 7 $folder" "NewSetupHook 7 0" "NewSetupHook 5 4 00002a1d" \
  "NewSetupHook 4 5" "NewSetupHook 5 5 00002a1d" \
  "NewSetupHook 4 6" "NewSetupHook 5 6 00002a1d" \
  "NewSetupHook 4 7" "NewSetupHook 5 7 00000000" \
  "SetupHook 1 $folder" \
  "NewSetupHook 1 1" \
  unload
# Codes 4 and 5 name the wizard and its page.
bad=$(tr -d '\r' <"$E2E_PAYLOAD/hookcalls.txt" | awk '$1 == "NewSetupHook" && ($2 == 4 || $2 == 5) && ($4 == "00000000" || $5 == "00000000")')
[[ -z "$bad" ]] || e2e_fail "page hook calls without windows: $bad"

# --- the same version again: mode 1, no licence, the folder fixed, no closing
# message; the hook library has only SetupHook this time
rm -f "$E2E_PAYLOAD/hookcalls.txt"
plant_hook setuponly "$E2E_PAYLOAD"
shipped_line 'NoFinalPopup=1'
echo again >"$TARGET/unpack.tmp"
opened_before=$(cat "$shellopen" 2>/dev/null | wc -l)
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome to the setup of Tool 1.5"
expect_state 222 checked 1
expect_state 223 enabled 0
drive click "$WIZARD" top:10781
on_page "Destination Folder"
expect_state 201 enabled 0
expect_state 101 enabled 0
drive click "$WIZARD" top:10781
copy_to_finish
drive click "$WIZARD" top:2
e2e_wait_exit 60
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC after the reinstallation"
[[ -f "$TARGET/unpack.tmp" ]] && e2e_fail "unpack.tmp was not deleted after the reinstallation"
opened=$(tail -n +$((opened_before + 1)) "$shellopen" 2>/dev/null)
[[ $opened == *"folder $startmenu"* ]] || e2e_fail "NoFinalPopup 1 also kept the start-menu folder shut: $opened"
expect_calls "$E2E_PAYLOAD" load "SetupHook 0 (null)" "SetupHook 7 $folder" "SetupHook 1 $folder" unload

wine reg delete "$UNINSTALL\\$key" /f </dev/null >/dev/null 2>&1
e2e_pass
e2e_again_in_win32
