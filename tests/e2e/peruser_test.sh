#!/usr/bin/env bash
# Installations for the current user alone: below the user's LocalAppData and
# HKEY_CURRENT_USER, nothing on drive C outside the user's profile and nothing
# below HKEY_LOCAL_MACHINE; removal through the entry's own command; upgrades
# that stay in their scope; the refusals when a run asks for the other scope.
#   peruser_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" peruser
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"
uninstall_init

USERUNINSTALL='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
host() { winepath -u "$1" 2>/dev/null | tr -d '\r' | sed 's:/*$::'; }
shell_folder() { e2e_reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1"; }
# Both as the host names them without links, so that one is seen inside the other.
profile=$(cd "$(host "$(wine cmd /c echo %USERPROFILE% </dev/null 2>/dev/null | tr -d '\r')")" && pwd -P) ||
  e2e_fail "no user profile"
programs="$(host "$(shell_folder 'Local AppData')")/Programs"
menu_programs=$(host "$(shell_folder Programs)")
drive_c=$(cd "$WINEPREFIX/drive_c" && pwd -P)

uservalue() { e2e_reg_query "$USERUNINSTALL\\$1" "$2"; }

# What a per-user run must leave alone: drive C outside the profile (every
# file and folder with its size and time) and HKEY_LOCAL_MACHINE as reg.exe exports it.
outside() {
  find "$drive_c" -path "$profile" -prune -o -printf '%P %s %T@\n' 2>/dev/null | sort
}
machine_registry() {
  rm -f "$E2E_DIR/hklm.reg"
  wine reg export HKLM "$(winpath "$E2E_DIR/hklm.reg")" /y </dev/null >/dev/null 2>&1 || e2e_fail "cannot export HKLM"
  iconv -f UTF-16LE -t UTF-8 "$E2E_DIR/hklm.reg" | tr -d '\r'
}
snapshot() { outside >"$E2E_DIR/$1.files"; machine_registry >"$E2E_DIR/$1.hklm"; }
expect_untouched() { # BEFORE AFTER WHAT
  diff "$E2E_DIR/$1.files" "$E2E_DIR/$2.files" >"$E2E_DIR/files.diff" ||
    e2e_fail "$3 wrote on drive C outside the profile:"$'\n'"$(head -20 "$E2E_DIR/files.diff")"
  diff "$E2E_DIR/$1.hklm" "$E2E_DIR/$2.hklm" >"$E2E_DIR/hklm.diff" ||
    e2e_fail "$3 wrote below HKEY_LOCAL_MACHINE:"$'\n'"$(head -20 "$E2E_DIR/hklm.diff")"
}

# both_payload KEY [LINE...]: a product that lets the user choose, shipping
# setup.exe into its folder so that it can be removed from there.
both_payload() {
  local key=$1
  shift
  install_payload "$key" 'InstallScope=both' 'DesktopIcon=2' 'StartmenuUninstall=1' \
    'StartmenuOpts=Program;program.txt;;|Web;http://www.example.com/;;|Desk;*program.txt;;' \
    'CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll' "$@"
  # The profile outlives the test's folder: what an earlier run left there goes.
  wine reg delete "$USERUNINSTALL\\$key" /f </dev/null >/dev/null 2>&1
  rm -rf "$programs/$(basename "$TARGET")" "$menu_programs/Tool $key"
}

# expect_user_installation KEY VERSION: files below LocalAppData\Programs, the
# entry below HKCU with the removal command of its scope, none below HKLM, the links.
expect_user_installation() {
  local key=$1 version=$2 folder winfolder menu link
  folder="$programs/$(basename "$TARGET")"
  [[ -f $folder/program.txt && -f $folder/setup.exe ]] || e2e_fail "$key: the files are not in $folder"
  [[ -e $TARGET ]] && e2e_fail "$key: a per-user installation wrote into InstallPath $TARGET"
  winfolder=$(uservalue "$key" UninstallPath) || e2e_fail "$key: no uninstall entry below HKCU"
  [[ $(host "$winfolder") == "$folder" ]] || e2e_fail "$key: UninstallPath is $winfolder"
  [[ $(uservalue "$key" DisplayVersion) == "$version" ]] || e2e_fail "$key: DisplayVersion is $(uservalue "$key" DisplayVersion)"
  [[ $(uservalue "$key" UninstallString) == "\"$winfolder\\Setup.exe\" -remove \"$key\" /CURRENTUSER" ]] ||
    e2e_fail "$key: UninstallString is $(uservalue "$key" UninstallString)"
  [[ $(uservalue "$key" QuietUninstallString) == "\"$winfolder\\Setup.exe\" -remove \"$key\" /CURRENTUSER /SILENT" ]] ||
    e2e_fail "$key: QuietUninstallString is $(uservalue "$key" QuietUninstallString)"
  for v in DisplayName DisplayIcon Publisher URLInfoAbout AppName Version UninstallFiles InstallLocation \
    EstimatedSize NoModify NoRepair InstallDate UninstallFolderCreated; do
    uservalue "$key" $v >/dev/null || e2e_fail "$key: the entry below HKCU lacks $v"
  done
  e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "$key: an uninstall key below HKLM"
  menu=$(host "$(uservalue "$key" UninstallStartmenu)") || e2e_fail "$key: no start-menu folder registered"
  [[ $menu == "$menu_programs/"* ]] || e2e_fail "$key: the start-menu folder $menu is not in the user's start menu"
  for link in Program.lnk Web.url "Uninstall Tool.lnk"; do
    [[ -n $(find -H "$menu" -maxdepth 1 -iname "$link") ]] || e2e_fail "$key: the start menu lacks $link"
  done
  link=$(python3 "$src/tests/e2e/shelllink.py" "$(find -H "$menu" -maxdepth 1 -iname 'Uninstall Tool.lnk')" 2>&1)
  grep -qx "arguments=-remove \"$key\" /CURRENTUSER" <<<"$link" ||
    e2e_fail "$key: the uninstall link does not remove for the current user: $link"
  USER_FOLDER=$folder
  USER_MENU=$menu
}

# --- /VERYSILENT /CURRENTUSER: everything in the profile and HKCU
both_payload Mine
snapshot before
run_setup "$E2E_PAYLOAD" /VERYSILENT /CURRENTUSER /LOGIT:mine.log
expect_rc 0 "per-user installation"
snapshot installed
expect_untouched before installed "a per-user installation"
expect_user_installation Mine 1.5
desktop_win=$(shell_folder Desktop)
desktop=$(host "$desktop_win")
# Wine links the profile's Desktop to the host's: the Windows path tells.
userprofile=$(wine cmd /c echo %USERPROFILE% </dev/null 2>/dev/null | tr -d '\r')
[[ ${desktop_win,,} == "${userprofile,,}\\"* ]] || e2e_fail "the desktop $desktop_win is not in the profile $userprofile"
[[ -n $(find -H "$desktop" -maxdepth 1 -iname Desk.lnk) ]] || e2e_fail "no desktop link"

# --- an upgrade stays per user, with the switch and without it
upgrade="$E2E_DIR/upgrade"
cp -r "$E2E_PAYLOAD" "$upgrade"
{ echo AppVersion=2.0; cat "$E2E_PAYLOAD/setup.cfg"; } >"$upgrade/setup.cfg"
run_setup "$upgrade" /VERYSILENT /LOGIT:upgrade.log
expect_rc 0 "upgrade without /CURRENTUSER"
grep -q 'SilentInstall installation mode 2' "$upgrade/upgrade.log" || e2e_fail "the upgrade is not mode 2"
expect_user_installation Mine 2.0
snapshot upgraded
expect_untouched before upgraded "an upgrade of a per-user installation"

# --- started for all users over it: refused, one installation
run_setup "$upgrade" /VERYSILENT /ALLUSERS /LOGIT:allusers.log
expect_rc 2 "/ALLUSERS over a per-user installation"
grep -q 'installed for the current user, not for all users' "$upgrade/allusers.log" || e2e_fail "the refusal is not logged"
e2e_reg_exists "$UNINSTALL\\Mine" && e2e_fail "/ALLUSERS made an entry below HKLM"
[[ -e $TARGET ]] && e2e_fail "/ALLUSERS installed a second copy"

# --- its removal through QuietUninstallString, one raw command line
quiet=$(uservalue Mine QuietUninstallString)
printf "@%s /LOGIT:%s\r\n@exit /b %%errorlevel%%\r\n" "$quiet" "$(winpath "$E2E_DIR/remove.log")" >"$E2E_DIR/remove.bat"
e2e_log "remove.bat: $quiet"
(cd "$E2E_DIR" && wine cmd /c remove.bat </dev/null >>"$E2E_DIR/program.out" 2>&1)
rc=$?
[[ $rc -eq 0 ]] || e2e_fail "the quiet removal returned $rc"
for _ in $(seq 300); do [[ -d $USER_FOLDER ]] || break; sleep 0.1; done
[[ -d $USER_FOLDER ]] && e2e_fail "the product folder stays: $(ls -A "$USER_FOLDER")"
e2e_reg_exists "$USERUNINSTALL\\Mine" && e2e_fail "the uninstall entry below HKCU stays"
[[ -d $USER_MENU ]] && e2e_fail "the start-menu folder stays"
[[ -n $(find -H "$desktop" -maxdepth 1 -iname Desk.lnk) ]] && e2e_fail "the desktop link stays"
snapshot removed
expect_untouched before removed "a per-user removal"

# --- /CURRENTUSER for a product that installs for all users only: 2, nothing written
install_payload Machine
run_setup "$E2E_PAYLOAD" /VERYSILENT /CURRENTUSER /LOGIT:machine.log
expect_rc 2 "/CURRENTUSER for a machine product"
grep -q '/CURRENTUSER: the product is installed for all users only' "$E2E_PAYLOAD/machine.log" ||
  e2e_fail "the refusal of /CURRENTUSER is not logged"
for key in "$UNINSTALL\\Machine" "$USERUNINSTALL\\Machine"; do
  e2e_reg_exists "$key" && e2e_fail "/CURRENTUSER for a machine product made $key"
done
[[ -e $TARGET || -e "$programs/$(basename "$TARGET")" ]] && e2e_fail "/CURRENTUSER for a machine product wrote files"

# --- installed for all users, then started with /CURRENTUSER: refused, one installation
both_payload Shared
run_setup "$E2E_PAYLOAD" /VERYSILENT
expect_rc 0 "installation of a both product for all users"
[[ -f $TARGET/program.txt ]] || e2e_fail "an unattended run of a both product did not install for all users"
e2e_reg_query "$UNINSTALL\\Shared" UninstallPath >/dev/null || e2e_fail "no entry below HKLM"
[[ $(e2e_reg_query "$UNINSTALL\\Shared" QuietUninstallString) == *'"Shared" /SILENT' ]] ||
  e2e_fail "the machine entry's QuietUninstallString changed: $(e2e_reg_query "$UNINSTALL\\Shared" QuietUninstallString)"
run_setup "$E2E_PAYLOAD" /VERYSILENT /CURRENTUSER /LOGIT:shared.log
expect_rc 2 "/CURRENTUSER over a machine installation"
grep -q 'installed for all users, not for the current user' "$E2E_PAYLOAD/shared.log" || e2e_fail "the refusal is not logged"
e2e_reg_exists "$USERUNINSTALL\\Shared" && e2e_fail "a second entry below HKCU"
[[ -e "$programs/$(basename "$TARGET")" ]] && e2e_fail "a second copy below LocalAppData"
# The interactive user is told so in a box; nothing else happens.
e2e_start_setup "$E2E_PAYLOAD" /CURRENTUSER
drive answer "Setup - Tool" ok >/dev/null
e2e_wait_exit 30
e2e_reg_exists "$USERUNINSTALL\\Shared" && e2e_fail "the interactive refusal made an entry below HKCU"
run_setup "$TARGET" -remove Shared /VERYSILENT
expect_rc 0 "removal of the machine installation"

# --- the interactive choice: the scope page first, "for me only"
both_payload Chosen
snapshot chosen-before
e2e_start_setup "$E2E_PAYLOAD"
on_page "Installation For"
expect_state 222 checked 1 # an administrator is offered all users
drive check "$WIZARD" 221 1
drive click "$WIZARD" top:10781
on_page "Welcome to the setup of Tool 1.5"
drive click "$WIZARD" top:10781
on_page "Licence Agreement"
drive check "$WIZARD" 241 1
drive click "$WIZARD" top:10781
on_page "Destination Folder"
drive_get dest gettext "$WIZARD" 201
[[ $(host "$dest") == "$programs/$(basename "$TARGET")" ]] || e2e_fail "the destination page offers $dest"
drive click "$WIZARD" top:10781
on_page "Copying Files"
drive wait-control "$WIZARD" top:10781 enabled
drive click "$WIZARD" top:10781
on_page "Shortcuts"
expect_state 222 enabled 0 # no start menu of all users
drive click "$WIZARD" top:10781
on_page "Setup Complete"
drive click "$WIZARD" top:2
drive answer "Setup - Ovalo Tool" ok >/dev/null
e2e_wait_exit 60
expect_user_installation Chosen 1.5
snapshot chosen-after
expect_untouched chosen-before chosen-after "the interactive per-user installation"

# --- its interactive removal: the first stage asks, its copy below TEMP finds the entry below HKCU
TARGET=$USER_FOLDER
start_copy Chosen
through_removal keep
copy_ended
e2e_reg_exists "$USERUNINSTALL\\Chosen" && e2e_fail "the interactive removal left the entry below HKCU"
for _ in $(seq 300); do [[ -d $USER_FOLDER ]] || break; sleep 0.1; done
[[ -d $USER_FOLDER ]] && e2e_fail "the interactive removal left $(ls -A "$USER_FOLDER")"
[[ -d $USER_MENU ]] && e2e_fail "the interactive removal left the start-menu folder"
snapshot chosen-removed
expect_untouched chosen-before chosen-removed "the interactive per-user removal"

# --- a product for the current user only: no question, no switch needed, /ALLUSERS changes nothing
install_payload Own 'InstallScope=user' 'StartmenuOpts=Program;program.txt;;'
wine reg delete "$USERUNINSTALL\\Own" /f </dev/null >/dev/null 2>&1
rm -rf "$programs/$(basename "$TARGET")" "$menu_programs/Tool Own"
run_setup "$E2E_PAYLOAD" /VERYSILENT /ALLUSERS /LOGIT:own.log
expect_rc 0 "installation of a product for the current user"
[[ -f "$programs/$(basename "$TARGET")/program.txt" ]] || e2e_fail "InstallScope=user did not install below LocalAppData"
uservalue Own UninstallPath >/dev/null || e2e_fail "InstallScope=user made no entry below HKCU"
e2e_reg_exists "$UNINSTALL\\Own" && e2e_fail "InstallScope=user made an entry below HKLM"
[[ $(host "$(uservalue Own UninstallStartmenu)") == "$menu_programs/"* ]] ||
  e2e_fail "/ALLUSERS put the links of a per-user product into $(uservalue Own UninstallStartmenu)"
run_setup "$E2E_PAYLOAD" -remove Own /VERYSILENT
expect_rc 0 "removal of the product for the current user (found without /CURRENTUSER)"
e2e_reg_exists "$USERUNINSTALL\\Own" && e2e_fail "the removal without /CURRENTUSER left the entry below HKCU"

e2e_pass
e2e_again_in_win32
