# Helpers of the install tests (source after lib.sh): a payload with its
# setup.cfg and setup.fil, the product's uninstall entry, the wizard's pages,
# and the record of the test hook library.

UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
WIZARD='Setup - Tool'

# A setup.cfg value: backslashes are escaped in key/value files.
cfgpath() { local p; p=$(winpath "$1"); printf '%s' "${p//\\/\\\\}"; }

# install_payload KEY [LINE...]: $E2E_PAYLOAD for product KEY, installing into
# $TARGET; the given setup.cfg lines come first, so they win over the defaults.
# $PAYLOAD_TARGET, when set, is the folder as a Windows path (say C:\Tool, one
# level below a drive root); $PAYLOAD_ENTRIES, when set, the entries of
# setup.fil (those ending in "/" are folders).
install_payload() {
  local key=$1 folder
  shift
  e2e_payload "$key"
  if [[ -n ${PAYLOAD_TARGET:-} ]]; then
    folder=${PAYLOAD_TARGET//\\/\\\\}
    TARGET=$(winepath -u "$PAYLOAD_TARGET" 2>/dev/null | tr -d '\r' | sed 's:/*$::')
  else
    TARGET="$E2E_DIR/target-$key"
    folder=$(cfgpath "$TARGET")
  fi
  {
    for line in "$@"; do printf '%s\n' "$line"; done
    printf 'AppName=Tool\nAppVersion=1.5\nIniKey=%s\nInstallPath=*%s\nStartmenuName=Tool %s\n' \
      "$key" "$folder" "$key"
  } >"$E2E_PAYLOAD/setup.cfg"
  python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.writestr(name, "" if name.endswith("/") else "content of " + name + "\r\n")
' "$E2E_PAYLOAD/setup.fil" ${PAYLOAD_ENTRIES:-program.txt unpack.tmp} || e2e_fail "cannot make setup.fil"
  wine reg delete "$UNINSTALL\\$key" /f </dev/null >/dev/null 2>&1
}

# The test hook library of a variant (both, setuponly, nosetup) into a folder.
plant_hook() { cp "$E2E_BUILD/tests/hooks/$1/SETUPHOOK.dll" "$2/" || e2e_fail "no hook library $1"; }

# The hook record of a folder, reduced to what does not vary between runs:
# code and number, the outcome of code 5 and the text of SetupHook.
hook_calls() {
  [[ -f "$1/hookcalls.txt" ]] || return 0
  tr -d '\r' <"$1/hookcalls.txt" | awk '
    $1 == "NewSetupHook" && $2 == 5 { print $1, $2, $3, $7; next }
    $1 == "NewSetupHook" { print $1, $2, $3; next }
    { print }'
}

# expect_calls FOLDER LINE...: the record is exactly these lines.
expect_calls() {
  local folder=$1
  shift
  local got want
  got=$(hook_calls "$folder")
  want=$(printf '%s\n' "$@")
  [[ "$got" == "$want" ]] || e2e_fail "hook calls differ"$'\n'"expected:"$'\n'"$want"$'\n'"got:"$'\n'"$got"
}

# Waits for the page whose header title contains TEXT.
on_page() { drive wait-text "$WIZARD" top:10782 "$1" >/dev/null; }

# expect_state ID STATE VALUE: query of a control (page controls win) is VALUE.
expect_state() {
  local got
  drive_get got query "$WIZARD" "$1" "$2"
  [[ "$got" == "$3" ]] || e2e_fail "control $1 $2 is $got, expected $3"
}

# Cancels the wizard: the question to continue is answered No.
cancel_wizard() {
  drive click "$WIZARD" top:2
  drive answer "$WIZARD" no >/dev/null
}

# After Next on the destination page: the copy, the shortcuts and, for a
# product without an advertisement, the finish page.
copy_to_finish() {
  on_page "Copying Files"
  drive wait-control "$WIZARD" top:10781 enabled
  drive click "$WIZARD" top:10781
  on_page "Shortcuts"
  drive click "$WIZARD" top:10781
  on_page "Setup Complete"
}
