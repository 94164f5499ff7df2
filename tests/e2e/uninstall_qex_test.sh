#!/usr/bin/env bash
# The installer's own hook for QEX, met through real installations: the
# settings of an earlier installation carried over when the user agrees; no
# question for a destination that is the old home apart from case or that
# holds qex.exe; GlobalSCBs set to the number 0 in every case; a hook library
# (with or without NewSetupHook) keeping the built-in hook out.
#   uninstall_qex_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
e2e_init "$1" "$2" uninstall_qex

WIZARD='Setup - QEX'
QUESTION='=Setup - Ovalo'
REXX='HKCU\Software\Enterprise Alternatives\REXX\ExecOptions'
OLD="$E2E_DIR/Old QEX"
mkdir -p "$OLD/OPTIONS/sub" "$OLD/SCRIPT"
echo options >"$OLD/OPTIONS/qex.ini"
echo deeper >"$OLD/OPTIONS/sub/colours.ini"
echo script >"$OLD/SCRIPT/login.rex"
echo numbers >"$OLD/PHONEBK"
wine reg add 'HKCU\Software\Ovalo\QEX4' /v HomePath /d "$(winpath "$OLD")" /f </dev/null >/dev/null 2>&1
n=0

# install ANSWER [DESTINATION]: QEX installed through the wizard into
# DESTINATION (default $TARGET); ANSWER yes or no for the question on leaving
# the destination page, none when no question may come. $E2E_PAYLOAD is set
# up beforehand (qex_payload) and may get a hook library.
qex_payload() {
  n=$((n + 1))
  install_payload "TarvikQex$n" 'AppName=QEX'
  wine reg delete 'HKCU\Software\Enterprise Alternatives' /f </dev/null >/dev/null 2>&1
}
install() {
  local answer=$1 destination=${2:-}
  e2e_start_setup "$E2E_PAYLOAD"
  on_page "Welcome to the setup of QEX 1.5"
  drive click "$WIZARD" top:10781
  on_page "Licence Agreement"
  drive check "$WIZARD" 241 1
  drive click "$WIZARD" top:10781
  on_page "Destination Folder"
  [[ -n $destination ]] && drive settext "$WIZARD" 201 "$destination"
  drive click "$WIZARD" top:10781
  if [[ $answer == none ]]; then
    drive_rc --timeout 2 answer "$QUESTION" no
    [[ $E2E_DRIVE_RC -ne 0 ]] || e2e_fail "installation $n asked: $E2E_DRIVE_OUT"
  else
    drive_get question answer "$QUESTION" "$answer"
    [[ $question == *"$(winpath "$OLD")"* ]] || e2e_fail "the question does not name the old home: $question"
  fi
  copy_to_finish
  drive click "$WIZARD" top:2
  drive answer "Setup - Ovalo QEX" ok >/dev/null
  e2e_wait_exit 60
  [[ $E2E_RC -eq 0 ]] || e2e_fail "installation $n: exit code $E2E_RC"
}

carried() { [[ -f "$1/OPTIONS/sub/colours.ini" && -f "$1/SCRIPT/login.rex" && -f "$1/PHONEBK" ]]; }
nothing_carried() { [[ ! -e "$1/OPTIONS" && ! -e "$1/SCRIPT" && ! -e "$1/PHONEBK" ]]; }

expect_rexx_reset() {
  local out
  out=$(wine reg query "$REXX" /v GlobalSCBs </dev/null 2>/dev/null | tr -d '\r')
  [[ $out =~ GlobalSCBs[[:space:]]+REG_DWORD[[:space:]]+0x0 ]] || e2e_fail "installation $n: GlobalSCBs is not the number 0: $out"
}

# --- agreed: OPTIONS, SCRIPT and PHONEBK carried over
qex_payload
install yes
carried "$TARGET" || e2e_fail "the settings were not carried over: $(cd "$TARGET" && find .)"
[[ $(cat "$TARGET/OPTIONS/qex.ini") == options ]] || e2e_fail "OPTIONS\\qex.ini differs"
expect_rexx_reset

# --- declined: nothing carried over, the option still reset
qex_payload
install no
nothing_carried "$TARGET" || e2e_fail "declined, yet carried over"
expect_rexx_reset

# --- a destination holding qex.exe: no question, nothing carried over
qex_payload
mkdir -p "$TARGET"
echo exe >"$TARGET/qex.exe"
install none
nothing_carried "$TARGET" || e2e_fail "carried over into a folder holding qex.exe"
expect_rexx_reset

# --- the old home itself, in other letters: no question
qex_payload
upper=$(winpath "$OLD" | tr '[:lower:]' '[:upper:]')
install none "$upper"
expect_rexx_reset

# --- a hook library, with NewSetupHook or without: the built-in hook stays out
for variant in both setuponly; do
  qex_payload
  plant_hook $variant "$E2E_PAYLOAD"
  install none
  nothing_carried "$TARGET" || e2e_fail "the built-in hook ran beside the $variant hook library"
  e2e_reg_exists "$REXX" && e2e_fail "the built-in hook set GlobalSCBs beside the $variant hook library"
done

for i in $(seq $n); do wine reg delete "$UNINSTALL\\TarvikQex$i" /f </dev/null >/dev/null 2>&1; done
wine reg delete 'HKCU\Software\Ovalo\QEX4' /f </dev/null >/dev/null 2>&1
wine reg delete 'HKCU\Software\Enterprise Alternatives' /f </dev/null >/dev/null 2>&1
e2e_pass
