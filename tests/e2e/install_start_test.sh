#!/usr/bin/env bash
# The start of an installation: without setup.cfg (the box, exit code 0,
# nothing written), the hook library's calls for cancelled runs with each of
# its variants and without one, the built-in hook of QEX, and a SETUPHOOK.dll
# in the current folder that is not the program's, which is never loaded.
#   install_start_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
e2e_init "$1" "$2" install_start

key=TarvikStart

# --- no setup.cfg
install_payload $key
rm "$E2E_PAYLOAD/setup.cfg"
plant_hook both "$E2E_PAYLOAD"
before=$(ls -A "$E2E_PAYLOAD")
e2e_start_setup "$E2E_PAYLOAD"
drive_get message answer "=Setup - Ovalo" ok
[[ $message == "File SETUP.CFG not found."*"(Program already installed?)" ]] || e2e_fail "missing setup.cfg says: $message"
e2e_wait_exit 30
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC without setup.cfg"
after=$(ls -A "$E2E_PAYLOAD" | grep -vx hookcalls.txt)
[[ $after == "$before" ]] || e2e_fail "files were written without setup.cfg: $after"
e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "an uninstall key was made without setup.cfg"
expect_calls "$E2E_PAYLOAD" load unload

# --- both entry points: cancelled on the licence page, first staying, then leaving
install_payload $key
plant_hook both "$E2E_PAYLOAD"
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome"
drive click "$WIZARD" top:10781
on_page "Licence Agreement"
drive click "$WIZARD" top:2
drive answer "$WIZARD" yes >/dev/null
on_page "Licence Agreement"
cancel_wizard
e2e_wait_exit 30
[[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC after cancelling"
[[ -d "$TARGET" ]] && e2e_fail "a cancelled run made the folder $TARGET"
e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "a cancelled first installation left an uninstall key"
expect_calls "$E2E_PAYLOAD" load "SetupHook 0 (null)" "NewSetupHook 0 9" \
  "NewSetupHook 4 1" "NewSetupHook 5 1 00002a1d" \
  "NewSetupHook 4 2" "NewSetupHook 5 2 00000000" \
  "NewSetupHook 4 2" "NewSetupHook 5 2 00000000" \
  "NewSetupHook 1 0" unload

# --- only SetupHook: no page calls at all
install_payload $key
plant_hook setuponly "$E2E_PAYLOAD"
e2e_start_setup "$E2E_PAYLOAD"
on_page "Welcome"
cancel_wizard
e2e_wait_exit 30
expect_calls "$E2E_PAYLOAD" load "SetupHook 0 (null)" unload

# --- without SetupHook: reported, and the run goes on with NewSetupHook alone
install_payload $key
plant_hook nosetup "$E2E_PAYLOAD"
e2e_start_setup "$E2E_PAYLOAD" /NOASSERT
on_page "Welcome"
cancel_wizard
e2e_wait_exit 30
grep -q "fpSetupHook" "$E2E_PAYLOAD/assert.log" 2>/dev/null || e2e_fail "no assertion report for the missing SetupHook"
expect_calls "$E2E_PAYLOAD" load "NewSetupHook 0 9" "NewSetupHook 4 1" "NewSetupHook 5 1 00000000" \
  "NewSetupHook 1 0" unload

# --- no hook library: the built-in default logs each call
install_payload $key
e2e_start_setup "$E2E_PAYLOAD" /LOGIT
on_page "Welcome"
cancel_wizard
e2e_wait_exit 30
dummy=$(tr -d '\r' <"$E2E_PAYLOAD/logit.log" | grep -o 'SETUP::NewSetupHookDummy [0-9]* [0-9]*' | tr '\n' '|')
[[ $dummy == "SETUP::NewSetupHookDummy 0 9|SETUP::NewSetupHookDummy 4 1|SETUP::NewSetupHookDummy 5 1|SETUP::NewSetupHookDummy 1 0|" ]] ||
  e2e_fail "default hook calls: $dummy"

# --- QEX: the built-in product hook takes the default's place, but not a
# library's, even one without NewSetupHook
for variant in none setuponly; do
  install_payload $key "AppName=QEX"
  [[ $variant != none ]] && plant_hook $variant "$E2E_PAYLOAD"
  e2e_start_setup "$E2E_PAYLOAD" /LOGIT
  WIZARD="Setup - QEX" on_page "Welcome"
  WIZARD="Setup - QEX" cancel_wizard
  e2e_wait_exit 30
  log=$(tr -d '\r' <"$E2E_PAYLOAD/logit.log")
  [[ $log == *"SETUP::NewSetupHookDummy"* ]] && e2e_fail "QEX ($variant): the default hook was called"
  if [[ $variant == none ]]; then
    [[ $log == *"SETUP::NewSetupHookQEX 0 9"* ]] || e2e_fail "QEX: the built-in product hook was not called"
  else
    [[ $log == *"SETUP::NewSetupHookQEX"* ]] && e2e_fail "QEX: the product hook replaced the library's"
    expect_calls "$E2E_PAYLOAD" load "SetupHook 0 (null)" unload
  fi
done

# --- a program in a build folder (tree\Release beside tree\main.cpp) works in
# tree: a SETUPHOOK.dll there is the current folder's, not the program's
install_payload $key
tree="$E2E_PAYLOAD"
mkdir "$tree/Release"
mv "$tree/setup.exe" "$tree/Release/"
: >"$tree/main.cpp"
plant_hook both "$tree/Release"
plant_hook both "$tree"
e2e_start "$tree/Release/setup.exe"
on_page "Welcome"
cancel_wizard
e2e_wait_exit 30
[[ -f "$tree/hookcalls.txt" ]] && e2e_fail "the SETUPHOOK.dll of the current folder was loaded"
[[ -f "$tree/Release/hookcalls.txt" ]] || e2e_fail "the SETUPHOOK.dll beside the program was not loaded"

e2e_pass
