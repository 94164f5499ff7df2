#!/usr/bin/env bash
# The copy page through setup.exe, driven as a user would, with the test hook
# library recording the calls:
#  1. two archives and a CopyToDest file into a folder that holds files
#     already: protected files and ask-overwrite questions with both answers,
#     the completion text, the uninstall entry, hook codes 6 and 7;
#  2. the same version again with NoCopyComplete 1 and a damaged entry:
#     Yes tries it again, No ends the copy (Back on, Next off), cancelled;
#  3. a missing setup.fil is a failed extraction naming setup.fil.
#   copy_page_test.sh SOURCE BUILD
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
e2e_init "$1" "$2" copy_page
source "$E2E_SRC/tests/e2e/copy_lib.sh"
copy_init CopyPageTest
# One level deeper than the payload folders: the hostile CopyToDest item
# ..\outside.cfg then names a source beside the payloads and a target beside
# the product folder, two different files.
dest="$E2E_DIR/programs/$app"
entry_delete $key
hook="$E2E_BUILD/tests/hooks/both/SETUPHOOK.dll"
[[ -f "$hook" ]] || e2e_fail "no $hook"

mkdir -p "$dest/docs"
printf 'old program' >"$dest/app.exe"
printf '[old]' >"$dest/settings.ini"
printf 'old readme' >"$dest/docs/readme.txt"

# --- 1. ------------------------------------------------------------------------------------
payload 1.0 setup.fil $key "AskOverwrite=app.exe|settings.ini;your settings
ProtectedFiles=docs\\\\readme.txt|bin\\\\tool.exe
CopyToDest=extra.cfg||..\\\\outside.cfg"
cp "$archives/custom.fil" "$E2E_PAYLOAD/"
cp "$hook" "$E2E_PAYLOAD/"
printf 'extra' >"$E2E_PAYLOAD/extra.cfg"
printf 'must stay where it is' >"$E2E_PAYLOAD/../outside.cfg"
e2e_start_setup "$E2E_PAYLOAD"
to_copy
drive_get asked answer "Replace File" no
[[ "$asked" == *"app.exe"* ]] || e2e_fail "first question: \"$asked\""
drive_get asked answer "Replace File" yes
[[ "$asked" == *"your settings"* ]] || e2e_fail "second question: \"$asked\""
drive --timeout 120 wait-text "$W" 201 "All files have been copied"
drive_get back query "$W" 10780 enabled
expect "Back after the copy" "$back" 0
to_end

expect "app.exe (kept)" "$(tr -d '\r' <"$dest/app.exe")" "old program"
expect "settings.ini (replaced)" "$(tr -d '\r' <"$dest/settings.ini")" "[new]"
expect "docs/readme.txt (protected)" "$(tr -d '\r' <"$dest/docs/readme.txt")" "old readme"
[[ -f "$dest/bin/tool.exe" && -f "$dest/big.dat" ]] || e2e_fail "the archive's new files are missing"
expect "custom.fil's file" "$(tr -d '\r' <"$dest/custom/extra.txt")" "custom"
expect "CopyToDest" "$(tr -d '\r' <"$dest/extra.cfg")" "extra"
[[ ! -e "$dest/../outside.cfg" ]] || e2e_fail "a CopyToDest item left the installation folder"
expect "the hostile item's source" "$(cat "$E2E_PAYLOAD/../outside.cfg")" "must stay where it is"
expect "UninstallFiles" "$(e2e_reg_query "$(entry_key $key)" UninstallFiles)" \
  "app.exe|docs/|docs/readme.txt|bin/tool.exe|big.dat|settings.ini|custom/extra.txt|extra.cfg"
expect "UninstallString" "$(e2e_reg_query "$(entry_key $key)" UninstallString)" \
  "\"$(winpath "$dest")\\Setup.exe\" -remove \"$key\""

# Code 6 with the mode, then after the entry code 7 to both entry points.
calls=$(tr -d '\r' <"$E2E_PAYLOAD/hookcalls.txt" | grep -E '^(NewSetupHook [67] |SetupHook 7 )')
[[ $(wc -l <<<"$calls") -eq 3 ]] || e2e_fail "hook calls: $calls"
[[ $(sed -n 1p <<<"$calls") == "NewSetupHook 6 0 "* ]] || e2e_fail "first hook call: $calls"
expect "second hook call" "$(sed -n 2p <<<"$calls")" "SetupHook 7 $(winpath "$dest")"
[[ $(sed -n 3p <<<"$calls") == "NewSetupHook 7 0 "* ]] || e2e_fail "third hook call: $calls"
bar6=$(sed -n '1s/^NewSetupHook 6 0 \(\S*\) \(\S*\) 00000000 00000000$/\2/p' <<<"$calls")
[[ -n "$bar6" && "$bar6" != 00000000 ]] || e2e_fail "code 6 without the progress bar: $calls"
expect "code 7's progress bar" "$(sed -n '3s/^NewSetupHook 7 0 \S* \(\S*\) .*/\1/p' <<<"$calls")" "$bar6"

# --- 2. ------------------------------------------------------------------------------------
payload 1.0 damaged.fil $key "NoCopyComplete=1"
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome to the setup of"
next
on_page "Destination Folder" # the same version again: no licence page
next
on_page "Copying Files"
drive_get asked answer "Setup - Ovalo" yes
[[ "$asked" == *"bin/tool.exe"* ]] || e2e_fail "retry question: \"$asked\""
failed "bin/tool.exe" # asked again after Yes; No now
cancel

# NoCopyComplete with a good archive: the shortcuts page comes by itself.
payload 1.0 setup.fil $key "NoCopyComplete=1"
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome to the setup of"
next
on_page "Destination Folder"
next
drive --timeout 120 wait-text "$W" 10782 "Shortcuts"
cancel

# --- 3. ------------------------------------------------------------------------------------
payload 1.0 setup.fil
rm "$E2E_PAYLOAD/setup.fil"
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome to the setup of"
next
on_page "Destination Folder"
next
on_page "Copying Files"
failed "setup.fil"
cancel

entry_delete $key
e2e_pass
e2e_again_in_win32
