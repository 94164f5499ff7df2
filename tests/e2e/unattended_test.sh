#!/usr/bin/env bash
# Unattended installation and removal as deployment tools run them: no window
# answered by anyone, results read from exit codes, the disk and the registry.
#   unattended_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" unattended
source "$src/tests/e2e/install_common.sh"

shell_folder() {
  e2e_reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1"
}
host() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# silent_payload KEY [FILES]: a product that ships setup.exe and its libraries
# into its folder (so that it can be removed from there), with links of every kind.
silent_payload() {
  local key=$1 files=${2:-2}
  install_source "$key" 'DesktopIcon=2' 'StartmenuUninstall=1' \
    'StartmenuOpts=Program;program.txt;;|Web;http://www.example.com/;;|Desk;*program.txt;;' \
    'CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll'
  if (( files > 2 )); then
    rm "$E2E_SOURCE/product/unpack.tmp"
    mkdir "$E2E_SOURCE/product/data"
    awk -v n="$files" -v dir="$E2E_SOURCE/product/data" 'BEGIN {
      for (i = 0; i < n; i++) {
        f = sprintf("%s/file%05d.txt", dir, i)
        for (j = 0; j < 50; j++) printf "data %d\r\n", i > f
        close(f)
      } }' || e2e_fail "cannot make the product files"
  fi
  install_pack
}

value() { e2e_reg_query "$UNINSTALL\\$1" "$2"; }

# --- a silent installation on a fresh prefix
silent_payload Quiet
quiet=$E2E_PAYLOAD
quiettarget=$TARGET
run_setup "$quiet" /SILENT /LOGIT:silent.log
expect_rc 0 "silent installation"
for f in program.txt unpack.tmp setup.exe setupenglish.dll; do
  [[ -f "$quiettarget/$f" ]] || e2e_fail "silent installation: $f not installed"
done
folder=$(winpath "$quiettarget")
[[ $(value Quiet UninstallPath) == "$folder" ]] || e2e_fail "UninstallPath is $(value Quiet UninstallPath)"
[[ $(value Quiet InstallLocation) == "$folder" ]] || e2e_fail "InstallLocation is $(value Quiet InstallLocation)"
expected="\"$folder\\Setup.exe\" -remove \"Quiet\" /SILENT"
[[ $(value Quiet QuietUninstallString) == "$expected" ]] ||
  e2e_fail "QuietUninstallString is $(value Quiet QuietUninstallString), expected $expected"
for v in NoModify NoRepair; do
  [[ $(value Quiet $v) == 0x1 ]] || e2e_fail "$v is $(value Quiet $v), expected the number 1"
done
types=$(wine reg query "$UNINSTALL\\Quiet" </dev/null 2>/dev/null | tr -d '\r')
grep -qE '^\s+EstimatedSize\s+REG_DWORD\s+0x[0-9a-f]+' <<<"$types" || e2e_fail "EstimatedSize is no 32-bit number:"$'\n'"$types"
size=$(( $(value Quiet EstimatedSize) ))
bytes=$(du -b --apparent-size -c "$quiettarget"/* | tail -1 | cut -f1)
(( size >= bytes / 1024 && size <= bytes / 1024 + 8 )) || e2e_fail "EstimatedSize $size KiB for $bytes bytes"
[[ $(value Quiet InstallDate) == $(date +%Y%m%d) ]] || e2e_fail "InstallDate is $(value Quiet InstallDate)"
menu=$(host "$(value Quiet UninstallStartmenu)") || e2e_fail "no start-menu folder registered"
for link in Program.lnk Web.url "Uninstall Tool.lnk"; do
  [[ -n $(find -H "$menu" -maxdepth 1 -iname "$link") ]] || e2e_fail "start menu lacks $link: $(ls "$menu")"
done
desktop=$(host "$(shell_folder Desktop)")
[[ -n $(find -H "$desktop" -maxdepth 1 -iname Desk.lnk) ]] || e2e_fail "no desktop link with DesktopIcon 2"
[[ $(value Quiet UninstallDesktopFiles) == Desk ]] || e2e_fail "UninstallDesktopFiles is $(value Quiet UninstallDesktopFiles)"
grep -q 'SilentInstall files copied' "$quiet/silent.log" || e2e_fail "the log does not tell the steps"
files_before=$(value Quiet UninstallFiles)
menu_before=$(ls "$menu")

# --- the same again: mode 1, nothing duplicated, the links left as they were
run_setup "$quiet" /SILENT /LOGIT:again.log
expect_rc 0 "second silent installation"
grep -q 'SilentInstall installation mode 1' "$quiet/again.log" || e2e_fail "the second run is not mode 1"
[[ $(value Quiet UninstallFiles) == "$files_before" ]] || e2e_fail "UninstallFiles changed: $(value Quiet UninstallFiles)"
[[ $(ls "$menu") == "$menu_before" ]] || e2e_fail "the start menu changed: $(ls "$menu")"
(( $(find -H "$desktop" -maxdepth 1 -iname 'Desk*.lnk' | wc -l) == 1 )) || e2e_fail "desktop links duplicated"

# --- destinations that are refused: exit 2, nothing written (the drive root
# listed before and after: the root itself is where C:\ would put its files)
root=$(host 'C:\')
[[ -d "$root" ]] || e2e_fail "no host folder for C:\\"
for dir in 'relative\folder' 'C:\'; do
  silent_payload Refused
  rootbefore=$(ls -A "$root")
  run_setup "$E2E_PAYLOAD" /SILENT "/DIR:$dir"
  expect_rc 2 "/DIR:$dir"
  e2e_reg_query "$UNINSTALL\\Refused" UninstallPath >/dev/null && e2e_fail "/DIR:$dir registered an installation"
  [[ -e "$TARGET" || -e "$E2E_PAYLOAD/relative" ]] && e2e_fail "/DIR:$dir wrote files"
  rootafter=$(ls -A "$root")
  [[ $rootafter == "$rootbefore" ]] ||
    e2e_fail "/DIR:$dir wrote into the drive root: $(comm -13 <(echo "$rootbefore") <(echo "$rootafter") | tr '\n' ' ')"
done

# --- setup.cfg missing: exit 1
e2e_payload nocfg
run_setup "$E2E_PAYLOAD" /SILENT
expect_rc 1 "missing setup.cfg"

# --- a broken setup.fil: exit 3, no entry, nothing left behind
silent_payload Broken
head -c 100 "$E2E_PAYLOAD/setup.fil" >"$E2E_PAYLOAD/cut" && mv "$E2E_PAYLOAD/cut" "$E2E_PAYLOAD/setup.fil"
run_setup "$E2E_PAYLOAD" /VERYSILENT
expect_rc 3 "broken setup.fil"
e2e_reg_query "$UNINSTALL\\Broken" UninstallPath >/dev/null && e2e_fail "a failed extraction registered an installation"
e2e_reg_exists "$UNINSTALL\\Broken" &&
  e2e_fail "a failed extraction left an uninstall key: $(wine reg query "$UNINSTALL\\Broken" </dev/null 2>&1 | tr -d '\r')"
[[ -z $(find "$TARGET" -type f 2>/dev/null) ]] || e2e_fail "a failed extraction left files: $(find "$TARGET")"

# --- the same over an installed earlier version: exit 3, its entry byte for byte
# as it was (values and their types), its files as they were
entry_export() { # KEY FILE: the uninstall entry as reg.exe exports it
  rm -f "$2"
  wine reg export "$UNINSTALL\\$1" "$(winpath "$2")" /y </dev/null >/dev/null 2>&1 || e2e_fail "cannot export the entry $1"
}
files() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }
silent_payload Earlier
run_setup "$E2E_PAYLOAD" /VERYSILENT
expect_rc 0 "installation of the earlier version"
upgrade="$E2E_DIR/upgrade"
cp -r "$E2E_PAYLOAD" "$upgrade"
{ echo AppVersion=2.0; cat "$E2E_PAYLOAD/setup.cfg"; } >"$upgrade/setup.cfg"
head -c 100 "$E2E_PAYLOAD/setup.fil" >"$upgrade/setup.fil"
entry_export Earlier "$E2E_DIR/earlier.reg"
installed=$(files "$TARGET")
run_setup "$upgrade" /SILENT
expect_rc 3 "an upgrade from a broken setup.fil"
entry_export Earlier "$E2E_DIR/earlier-after.reg"
cmp -s "$E2E_DIR/earlier.reg" "$E2E_DIR/earlier-after.reg" || e2e_fail "the failed upgrade changed the entry:"$'\n'"$(
  diff <(iconv -f UTF-16LE -t UTF-8 "$E2E_DIR/earlier.reg") <(iconv -f UTF-16LE -t UTF-8 "$E2E_DIR/earlier-after.reg"))"
[[ $(files "$TARGET") == "$installed" ]] || e2e_fail "the failed upgrade changed the installed files"
wine reg delete "$UNINSTALL\\Earlier" /f </dev/null >/dev/null 2>&1

# --- /VERYSILENT shows no window, /SILENT its progress window
silent_payload Windows 3000
run_setup_watch() { # ARGS: polls the program's windows while it runs
  e2e_start_setup "$E2E_PAYLOAD" "$@"
  seen=
  while kill -0 "$E2E_PID" 2>/dev/null; do
    drive_rc list
    seen+=$(awk -F'\t' '$2 == 1' <<<"$E2E_DRIVE_OUT")
    seen+=$(xdotool search --onlyvisible --name 'Tool 1.5' 2>/dev/null)
    sleep 0.05
  done
  e2e_wait_exit 120
}
run_setup_watch /VERYSILENT
expect_rc 0 "very silent installation"
[[ -z $seen ]] || e2e_fail "/VERYSILENT showed a window: $seen"
wine reg delete "$UNINSTALL\\Windows" /f </dev/null >/dev/null 2>&1
rm -rf "$TARGET"
run_setup_watch /SILENT
expect_rc 0 "silent installation with progress"
# The same watch sees the progress window, so it would have seen one above.
grep -q 'Tool 1.5' <<<"$seen" || e2e_fail "/SILENT showed no progress window"

# --- two runs for one product at once: the second gets 6
e2e_start_setup "$quiet"
drive wait "$WIZARD" >/dev/null
first=$E2E_PID
E2E_PID=
(cd "$quiet" && exec wine "$quiet/setup.exe" /SILENT </dev/null >/dev/null 2>&1)
rc=$?
[[ $rc -eq 6 ]] || e2e_fail "a second run beside an open wizard: exit code $rc, expected 6"
E2E_PID=$first
cancel_wizard
e2e_wait_exit 30

# --- an unknown key: exit 4, and no empty entry made for it
wine reg delete "$UNINSTALL\\No Such Product" /f </dev/null >/dev/null 2>&1
run_setup "$quiet" -remove "No Such Product" /SILENT
expect_rc 4 "unknown removal key"
e2e_reg_exists "$UNINSTALL\\No Such Product" && e2e_fail "a removal of an unknown key left an empty uninstall key"

# --- a silent removal keeping user data; the first process returns after the copy
printf 'mine\r\n' >"$quiettarget/user.dat"
run_setup "$quiettarget" -remove Quiet /SILENT /LOGIT:remove.log
expect_rc 0 "silent removal"
e2e_reg_exists "$UNINSTALL\\Quiet" && e2e_fail "the uninstall entry is still there when the first process returned"
[[ -f "$quiettarget/program.txt" ]] && e2e_fail "program.txt is still there when the first process returned"
[[ -f "$quiettarget/user.dat" ]] || e2e_fail "the user's file went with a removal that keeps user data"
[[ -d "$menu" ]] && e2e_fail "the start-menu folder is still there"
[[ -n $(find -H "$desktop" -maxdepth 1 -iname Desk.lnk) ]] && e2e_fail "the desktop link is still there"
# The program the removal was started from goes once it has ended.
for _ in $(seq 300); do [[ -f "$quiettarget/setup.exe" ]] || break; sleep 0.1; done
[[ -f "$quiettarget/setup.exe" ]] && e2e_fail "the first process's setup.exe stays"
# The copy writes its last lines after it has deleted the first process's file.
for _ in $(seq 300); do grep -q 'unattended removal done' "$quiettarget/remove-final.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'unattended removal done' "$quiettarget/remove-final.log" || e2e_fail "the copy's log does not tell its steps"

# --- a silent removal keeping user data takes the product's folders that the
# files left empty, the deepest first; a folder holding a protected file or a
# file the product never installed stays with it; once nothing is left of the
# user's, the product folder goes too
listing() { (cd "$1" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' '); }
settled() { # DIR EXPECTED: waits for the second pass of the removal, after the first process ended
  for _ in $(seq 300); do [[ $(listing "$1") == "$2" ]] && return 0; sleep 0.1; done
  e2e_fail "a silent removal keeping user data left in $1: $(listing "$1"), expected $2"
}
folders_payload() { # KEY [LINE...]: installed unattended
  PAYLOAD_ENTRIES="program.txt docs/ docs/readme.txt lib/ lib/sub/ lib/sub/deeper/ lib/sub/deeper/x.dll data/ data/user.ini notes/ notes/a.txt" \
    install_payload "$@" 'CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll'
  run_setup "$E2E_PAYLOAD" /VERYSILENT
  expect_rc 0 "installation of $1"
}
folders_payload Folders 'ProtectedFiles=user.ini'
echo mine >"$TARGET/notes/mine.txt"
run_setup "$TARGET" -remove Folders /SILENT
expect_rc 0 "silent removal of Folders"
settled "$TARGET" "./data ./data/user.ini ./notes ./notes/mine.txt "
folders_payload Bare
run_setup "$TARGET" -remove Bare /VERYSILENT
expect_rc 0 "silent removal of Bare"
for _ in $(seq 300); do [[ -d "$TARGET" ]] || break; sleep 0.1; done
[[ -d "$TARGET" ]] && e2e_fail "the product folder stays with nothing of the user's: $(listing "$TARGET")"

# --- a silent removal of everything
silent_payload Whole
run_setup "$E2E_PAYLOAD" /VERYSILENT
expect_rc 0 "installation before removing everything"
printf 'mine\r\n' >"$TARGET/user.dat"
run_setup "$TARGET" -remove Whole /SILENT /REMOVEALL
expect_rc 0 "silent removal of everything"
e2e_reg_exists "$UNINSTALL\\Whole" && e2e_fail "the uninstall entry stays after removing everything"
for _ in $(seq 300); do [[ -d "$TARGET" ]] || break; sleep 0.1; done
[[ -d "$TARGET" ]] && e2e_fail "the product folder stays after removing everything: $(ls "$TARGET")"

e2e_pass
