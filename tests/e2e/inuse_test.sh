#!/usr/bin/env bash
# Upgrading and removing a product while its own program runs and holds one of
# its data files open without delete sharing (tests/driver/holdout.cpp):
#  1. unattended upgrade: exit code 3010, the program still running, the entry
#     names the new version, the rest waits for the restart; after the program
#     has ended and the prefix has restarted, the folder is the new version's;
#  2. /CLOSEAPPLICATIONS: the program is closed, exit code 0, nothing waits;
#  3. interactive: the box names the program; "close" closes it, "go on" ends
#     with the finish page's restart line;
#  4. an upgrade killed after it had moved files aside: the next start takes
#     everything back, nothing waits for a restart;
#  5. unattended removal: exit code 3010; after the restart only the user's
#     data is left;
#  6. interactive removal: the box before the file step names the program;
#     "go on" ends with the last page's restart line;
#  7. unattended removal with /CLOSEAPPLICATIONS: the program is closed, exit
#     code 0, nothing waits; a program that refuses to close is waited for a
#     bounded time, left running, and the upgrade ends with 3010.
# The prefix is restarted here (wineserver -k, then wineboot -r, which carries
# out what waits), so the test runs in the 32-bit prefix, which no other test
# program shares while an end-to-end test runs.
#   inuse_test.sh SOURCE BUILD
set -u
export TARVIK_WINEARCH=win32
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" inuse
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"

SESSION='HKLM\System\CurrentControlSet\Control\Session Manager'
pending() { e2e_reg_query "$SESSION" PendingFileRenameOperations; }
# Something of the product's folder waits (the removal's copy below TEMP has its own folder go at the restart).
product_waits() { local p; p=$(pending) && [[ $p == *"$(winpath "$TARGET")"* ]]; }
clear_pending() { wine reg delete "$SESSION" /v PendingFileRenameOperations /f </dev/null >/dev/null 2>&1; }
clear_pending

# product VERSION [LINE...]: the product's source folder at VERSION in
# $E2E_SOURCE and its payload in $E2E_PAYLOAD; every file tells its version.
product() {
  local version=$1
  shift
  PAYLOAD_ENTRIES="readme.txt data/doc.dat data/settings.ini" install_source Holdout "AppVersion=$version" "$@" \
    'CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll'
  for f in readme.txt data/doc.dat data/settings.ini; do printf 'version %s\r\n' "$version" >"$E2E_SOURCE/product/$f"; done
  mkdir -p "$E2E_SOURCE/product/bin"
  { cat "$E2E_BUILD/tests/holdout.exe"; printf 'version %s' "$version"; } >"$E2E_SOURCE/product/bin/holdout.exe"
  install_pack
}
product 1.0
v1=$E2E_PAYLOAD
v1source=$E2E_SOURCE
product 2.0
v2=$E2E_PAYLOAD
v2source=$E2E_SOURCE
product 3.0 'AskOverwrite=data/settings.ini;your settings'
v3=$E2E_PAYLOAD
v3source=$E2E_SOURCE
product 4.0 'NoFinalPopup=1'
v4=$E2E_PAYLOAD
v4source=$E2E_SOURCE
product 5.0 'NoFinalPopup=1'
v5=$E2E_PAYLOAD
v5source=$E2E_SOURCE
product 6.0 'NoFinalPopup=1' 'AskOverwrite=data/settings.ini;your settings'
v6=$E2E_PAYLOAD

# run_setup DIR ARGS...: DIR's setup.exe as a deployment tool starts it, from a
# batch file through cmd (the host sees only the low byte of an exit code);
# the exit code in $E2E_RC.
run_setup() {
  local dir=$1 line
  shift
  line="\"$(winpath "$dir/setup.exe")\""
  for arg in "$@"; do line+=" $arg"; done
  printf '@echo off\r\ncd /d "%s"\r\n%s\r\necho exit code %%ERRORLEVEL%%\r\n' "$(winpath "$dir")" "$line" >"$E2E_DIR/run.bat"
  e2e_log "run: $line"
  E2E_RC=$(timeout 180 wine cmd /c "$(winpath "$E2E_DIR/run.bat")" </dev/null 2>>"$E2E_DIR/log.txt" | tr -d '\r' |
    sed -n 's/^exit code //p')
  e2e_log "exit code: $E2E_RC"
  [[ -n $E2E_RC ]] || e2e_fail "$line: no exit code"
}
expect_rc() { [[ $E2E_RC -eq $1 ]] || e2e_fail "$2: exit code $E2E_RC, expected $1"; }
version() { e2e_reg_query "$UNINSTALL\\Holdout" DisplayVersion; }

HOLDOUT=
start_holdout() { # [stay]
  (cd "$TARGET/bin" && exec wine holdout.exe ${1:-} "$(winpath "$TARGET/data/doc.dat")" </dev/null >/dev/null 2>&1) &
  HOLDOUT=$!
  drive --process "$(winpath "$TARGET")" wait "=Holdout App" >/dev/null
}
holdout_runs() { kill -0 "$HOLDOUT" 2>/dev/null; }
end_holdout() {
  drive --process "$(winpath "$TARGET")" close "=Holdout App"
  for _ in $(seq 100); do holdout_runs || break; sleep 0.1; done
  holdout_runs && e2e_fail "the program did not end when its window was closed"
  wait "$HOLDOUT" 2>/dev/null
}
restart_prefix() {
  wineserver -k
  wineserver -w
  wine wineboot -r </dev/null >/dev/null 2>&1
  wineserver -w
}
# What the folder holds, each file with its hash.
contents() { (cd "$1" 2>/dev/null && find . -type f -exec sha256sum {} + | sort); }
# The product's files as the source has them, and setup.exe with its libraries.
expected() {
  (cd "$1/product" && find . -type f -exec sha256sum {} +
   cd "$E2E_BUILD/dist" && sha256sum ./setup.exe ./setup*.dll) | sort
}
expect_version_installed() { # SOURCE WHAT
  [[ $(contents "$TARGET") == "$(expected "$1")" ]] ||
    e2e_fail "$2: the folder is not the new version's:"$'\n'"$(diff <(expected "$1") <(contents "$TARGET"))"
}

# --- 1. unattended upgrade while the program runs
run_setup "$v1" /VERYSILENT
expect_rc 0 "installation of version 1"
start_holdout
run_setup "$v2" /VERYSILENT /LOGIT:upgrade.log
expect_rc 3010 "unattended upgrade while the program runs"
holdout_runs || e2e_fail "the unattended upgrade ended the program"
[[ $(version) == 2.0 ]] || e2e_fail "the entry names version $(version) after the upgrade"
grep -q 'Holdout App (bin\\holdout.exe, process [0-9]*) holds files' "$v2/upgrade.log" || e2e_fail "the log does not name the program"
waiting=$(pending) || e2e_fail "nothing waits for the restart"
[[ $waiting == *'data\doc.dat'* ]] || e2e_fail "the held file does not wait for the restart: $waiting"
[[ $waiting == *'bin\~unz'* ]] || e2e_fail "the moved-aside program does not wait for its deletion: $waiting"
[[ $(cat "$TARGET/data/doc.dat") == "version 1.0"* ]] || e2e_fail "the held file changed under the program"
cmp -s "$TARGET/bin/holdout.exe" "$v2source/product/bin/holdout.exe" || e2e_fail "the program was not replaced at once"
end_holdout
restart_prefix
expect_version_installed "$v2source" "after the restart"
pending >/dev/null && e2e_fail "something still waits after the restart: $(pending)"

# --- 2. /CLOSEAPPLICATIONS: closed, replaced at once
start_holdout
run_setup "$v3" /VERYSILENT /CLOSEAPPLICATIONS /LOGIT:close.log
expect_rc 0 "unattended upgrade with /CLOSEAPPLICATIONS"
holdout_runs && e2e_fail "/CLOSEAPPLICATIONS did not close the program"
wait "$HOLDOUT" 2>/dev/null
[[ $(version) == 3.0 ]] || e2e_fail "the entry names version $(version)"
# settings.ini is the user's (AskOverwrite): unattended, it stays as it was.
cp "$v3source/product/data/settings.ini" "$E2E_DIR/settings.ini"
cp "$v2source/product/data/settings.ini" "$v3source/product/data/settings.ini"
expect_version_installed "$v3source" "after /CLOSEAPPLICATIONS"
cp "$E2E_DIR/settings.ini" "$v3source/product/data/settings.ini"
pending >/dev/null && e2e_fail "/CLOSEAPPLICATIONS left something waiting: $(pending)"

# --- 3. interactive: the box before the copy names the program
# to_copy_box: the wizard of an upgrade from its start to the box; its text in $box.
to_copy_box() {
  on_page "Welcome to the setup of"
  drive click "$WIZARD" top:10781
  on_page "Licence Agreement"
  drive check "$WIZARD" 241 1
  drive click "$WIZARD" top:10781
  on_page "Destination Folder"
  drive click "$WIZARD" top:10781
  drive_get box box "$WIZARD"
  [[ $box == *"Holdout App (bin\holdout.exe)"* ]] || e2e_fail "the box before the copy says: $box"
}
# to_finish: from the box's answer to the finish page; its text in $finish.
to_finish() {
  copy_to_finish
  drive_get finish gettext "$WIZARD" 281
}
start_holdout
e2e_start_setup "$v4"
to_copy_box
drive answer "$WIZARD" yes >/dev/null
to_finish
holdout_runs && e2e_fail "\"close\" did not close the program"
wait "$HOLDOUT" 2>/dev/null
[[ $finish == *"Restart the computer"* ]] && e2e_fail "the finish page asks for a restart after closing: $finish"
drive click "$WIZARD" top:2
e2e_wait_exit 30
expect_version_installed "$v4source" "after \"close\""
pending >/dev/null && e2e_fail "\"close\" left something waiting: $(pending)"

start_holdout
e2e_start_setup "$v5"
to_copy_box
drive answer "$WIZARD" no >/dev/null
to_finish
holdout_runs || e2e_fail "\"go on\" ended the program"
[[ $finish == *"Restart the computer to complete the installation."* ]] ||
  e2e_fail "the finish page names no restart: $finish"
drive click "$WIZARD" top:2
e2e_wait_exit 30
[[ $(version) == 5.0 ]] || e2e_fail "the entry names version $(version)"
pending >/dev/null || e2e_fail "\"go on\" left nothing for the restart"
end_holdout
restart_prefix
expect_version_installed "$v5source" "after \"go on\" and the restart"
pending >/dev/null && e2e_fail "something still waits after the restart: $(pending)"

# --- 4. an upgrade killed after it had moved the program aside and written the
# held file beside it: the next start takes everything back
start_holdout
e2e_start_setup "$v6"
to_copy_box
drive answer "$WIZARD" no >/dev/null
drive wait "Replace File" >/dev/null
[[ -n $(find "$TARGET" -name '~unz*') ]] || e2e_fail "nothing was moved aside or written beside when the copy stopped"
pending >/dev/null || e2e_fail "nothing waited for the restart when the copy stopped"
kill -9 "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=
drive gone "Replace File"
e2e_start_setup "$v6"
drive_get told answer "$WIZARD" ok
[[ $told == *"did not finish"* ]] || e2e_fail "the next start said: \"$told\""
on_page "Welcome to the setup of"
cancel_wizard
e2e_wait_exit 30
[[ -z $(find "$TARGET" -name '~unz*' -o -name '~setup.journal') ]] || e2e_fail "left behind: $(find "$TARGET" -name '~*')"
pending >/dev/null && e2e_fail "the taken-back upgrade left something waiting: $(pending)"
holdout_runs || e2e_fail "taking back ended the program"
expect_version_installed "$v5source" "after the taken-back upgrade"
end_holdout

# --- 5. unattended removal while the program runs
start_holdout
printf 'mine\r\n' >"$TARGET/user.dat"
run_setup "$TARGET" -remove Holdout /VERYSILENT "/LOGIT:$(winpath "$E2E_DIR/remove.log")"
expect_rc 3010 "unattended removal while the program runs"
holdout_runs || e2e_fail "the unattended removal ended the program"
e2e_reg_exists "$UNINSTALL\\Holdout" && e2e_fail "the uninstall entry stays after the removal"
# The copy below TEMP ends after the first stage, whose setup.exe it deletes then.
for _ in $(seq 300); do grep -q 'unattended removal done' "$E2E_DIR/remove-final.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'unattended removal done' "$E2E_DIR/remove-final.log" || e2e_fail "the removal's copy did not end"
waiting=$(pending) || e2e_fail "nothing waits for the restart after the removal"
[[ $waiting == *'data\doc.dat'* ]] || e2e_fail "the held file does not wait for its deletion: $waiting"
end_holdout
restart_prefix
left=$(cd "$TARGET" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./user.dat " ]] || e2e_fail "after the removal and the restart the folder holds: $left"
pending >/dev/null && e2e_fail "something still waits after the restart: $(pending)"

# --- 6. interactive removal while the program runs
run_setup "$v1" /VERYSILENT
expect_rc 0 "installation of version 1 again"
start_holdout
uninstall_init
before=$(copies)
e2e_start_setup "$TARGET" -remove Holdout
drive answer "$REMOVER" yes >/dev/null
e2e_wait_exit 30
follow_copy "$before" Holdout
on_removal_page "Your Opinion"
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
drive click "$REMOVER" top:10781
drive_get box box "$REMOVER"
[[ $box == *"Holdout App (bin\holdout.exe)"* ]] || e2e_fail "the box before the removal says: $box"
drive answer "$REMOVER" no >/dev/null
on_removal_page "Removal Complete"
drive wait-control "$REMOVER" top:2 enabled
drive_get done gettext "$REMOVER" 201
[[ $done == *"They are removed when the computer is restarted."* ]] || e2e_fail "the last page names no restart: $done"
drive click "$REMOVER" top:2
drive gone "$REMOVER"
copy_ended
holdout_runs || e2e_fail "the removal ended the program"
e2e_reg_exists "$UNINSTALL\\Holdout" && e2e_fail "the uninstall entry stays after the removal"
end_holdout
restart_prefix
left=$(cd "$TARGET" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./user.dat " ]] || e2e_fail "after the removal and the restart the folder holds: $left"

# --- 7. /CLOSEAPPLICATIONS for a removal, and a program that will not close
run_setup "$v1" /VERYSILENT
expect_rc 0 "installation of version 1 once more"
start_holdout
rm -f "$E2E_DIR"/remove*.log
run_setup "$TARGET" -remove Holdout /VERYSILENT /CLOSEAPPLICATIONS "/LOGIT:$(winpath "$E2E_DIR/remove.log")"
expect_rc 0 "unattended removal with /CLOSEAPPLICATIONS"
holdout_runs && e2e_fail "/CLOSEAPPLICATIONS did not close the program before the removal"
wait "$HOLDOUT" 2>/dev/null
for _ in $(seq 300); do grep -q 'unattended removal done' "$E2E_DIR/remove-final.log" 2>/dev/null && break; sleep 0.1; done
left=$(cd "$TARGET" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./user.dat " ]] || e2e_fail "after the removal with /CLOSEAPPLICATIONS the folder holds: $left"
product_waits && e2e_fail "the removal with /CLOSEAPPLICATIONS left something waiting: $(pending)"

rm "$TARGET/user.dat"
run_setup "$v1" /VERYSILENT
expect_rc 0 "installation of version 1 for the program that stays"
start_holdout stay
run_setup "$v2" /VERYSILENT /CLOSEAPPLICATIONS /LOGIT:stay.log
expect_rc 3010 "an upgrade with /CLOSEAPPLICATIONS whose program will not close"
holdout_runs || e2e_fail "the program that would not close was ended"
grep -q 'FILESINUSE::Close Holdout App is still running' "$v2/stay.log" || e2e_fail "the log does not say that the program stayed"
kill "$HOLDOUT"
wait "$HOLDOUT" 2>/dev/null
restart_prefix
expect_version_installed "$v2source" "after the program that stayed and the restart"

e2e_pass
