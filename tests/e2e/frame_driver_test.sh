#!/usr/bin/env bash
# The window driver against a small wizard on the installer's frame: typing,
# ticking, Next and Back with the values kept, a message box answered, the
# cancel question answered Yes (the page stays) and No (the wizard ends), and
# the driver's own refusals and time-outs; in the 64-bit prefix, then in a 32-bit one.
#   frame_driver_test.sh SOURCE BUILD
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
e2e_init "$1" "$2" frame_driver

wizard="$E2E_BUILD/tests/framewizard.exe"
[[ -f "$wizard" ]] || e2e_fail "no $wizard"
e2e_payload
cp "$wizard" "$E2E_PAYLOAD/"
# Started in another folder than its own: wizard.txt lands in the current folder.
work="$E2E_DIR/work"
mkdir -p "$work"
e2e_start --cwd "$work" "$E2E_PAYLOAD/framewizard.exe"
W="Driver Wizard"

expect() { # expect WHAT ACTUAL WANTED
  [[ "$2" == "$3" ]] || e2e_fail "$1: \"$2\", expected \"$3\""
}

# First page: Back is hidden, so the driver refuses to click it.
drive wait "$W" >/dev/null
drive wait-text "$W" 10782 "Licence Agreement"
drive_get back query "$W" 10780 visible
expect "Back visible on the first page" "$back" 0
drive_rc --timeout 1 click "$W" 10780
expect "clicking a hidden button" "$E2E_DRIVE_RC" 1
[[ "$E2E_DRIVE_ERR" == *"not visible and enabled"* ]] || e2e_fail "no reason given: $E2E_DRIVE_ERR"

drive settext "$W" 201 "Ada"
drive check "$W" 241 1
drive click "$W" 10781

# Second page, then Back: the values come back.
drive wait-control "$W" 110 visible
drive_get back query "$W" 10780 visible
expect "Back visible on the second page" "$back" 1
drive click "$W" 10780
drive wait-control "$W" 201 visible
drive_get name gettext "$W" 201
expect "name after Back" "$name" "Ada"
drive_get ticked query "$W" 241 checked
expect "box after Back" "$ticked" 1

# The page's button shows a message box of the same caption as the wizard.
drive click "$W" 10781
drive wait-control "$W" 110 visible
drive click "$W" 110
drive_get text box "$W"
expect "message text" "$text" "Hello from page two"
# While the box is open the wizard takes no clicks.
drive_rc --timeout 1 click "$W" 10781
expect "clicking behind a message box" "$E2E_DRIVE_RC" 1
drive_get text answer "$W" ok
expect "message text" "$text" "Hello from page two"

# Cancel: Yes stays on the page, No ends the wizard.
drive click "$W" 2
drive_get question answer "$W" yes
[[ "$question" == *"continue the demonstration"* ]] || e2e_fail "cancel question: \"$question\""
drive wait-control "$W" 110 visible
drive_get enabled query "$W" 10781 enabled
expect "Next after Yes" "$enabled" 1
drive click "$W" 2
drive answer "$W" no >/dev/null
drive gone "$W"
e2e_wait_exit 30
expect "exit code" "$E2E_RC" 0
result=$(tr -d '\r' <"$work/wizard.txt" 2>/dev/null)
expect "wizard.txt" "$result" $'result=0\nname=Ada\noption=1'

# Time-outs and malformed commands.
drive_rc --timeout 0.5 wait "No Such Window"
expect "waiting for no window" "$E2E_DRIVE_RC" 1
[[ "$E2E_DRIVE_ERR" == *"no window"* ]] || e2e_fail "no reason given: $E2E_DRIVE_ERR"
drive_rc click "$W" next
expect "a control that is not a number" "$E2E_DRIVE_RC" 2

e2e_pass
e2e_again_in_win32
