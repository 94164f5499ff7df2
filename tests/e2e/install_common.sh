# Helpers of the install tests (source after lib.sh): a payload with its
# setup.cfg and setup.fil, the product's uninstall entry, the wizard's pages,
# and the record of the test hook library.

UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
WIZARD='Setup - Tool'

# A setup.cfg value: backslashes are escaped in key/value files.
cfgpath() { local p; p=$(winpath "$1"); printf '%s' "${p//\\/\\\\}"; }

# install_source KEY [LINE...]: $E2E_SOURCE, a fresh product source folder for
# product KEY, installing into $TARGET; the given setup.cfg lines come first,
# so they win over the defaults. $PAYLOAD_TARGET, when set, is the folder as a
# Windows path (say C:\Tool, one level below a drive root); $PAYLOAD_ENTRIES,
# when set, the files of product/ (those ending in "/" are folders).
# install_pack packs it into a fresh $E2E_PAYLOAD; install_payload does both.
install_source() {
  local key=$1 folder entry
  shift
  E2E_KEY=$key
  if [[ -n ${PAYLOAD_TARGET:-} ]]; then
    folder=${PAYLOAD_TARGET//\\/\\\\}
    TARGET=$(winepath -u "$PAYLOAD_TARGET" 2>/dev/null | tr -d '\r' | sed 's:/*$::')
  else
    TARGET="$E2E_DIR/target-$key"
    folder=$(cfgpath "$TARGET")
  fi
  E2E_SOURCE=$(mktemp -d "$E2E_DIR/source-$key.XXXXXX") || e2e_fail "cannot make a source folder"
  {
    for line in "$@"; do printf '%s\n' "$line"; done
    printf 'AppName=Tool\nAppVersion=1.5\nIniKey=%s\nInstallPath=*%s\nStartmenuName=Tool %s\n' \
      "$key" "$folder" "$key"
  } >"$E2E_SOURCE/setup.cfg"
  for entry in ${PAYLOAD_ENTRIES:-program.txt unpack.tmp}; do
    if [[ $entry == */ ]]; then
      mkdir -p "$E2E_SOURCE/product/$entry"
    else
      mkdir -p "$(dirname "$E2E_SOURCE/product/$entry")"
      printf 'content of %s\r\n' "$entry" >"$E2E_SOURCE/product/$entry"
    fi
  done
}
install_pack() {
  E2E_PAYLOAD=$(mktemp -d "$E2E_DIR/$E2E_KEY.XXXXXX") || e2e_fail "cannot make a payload folder"
  e2e_pack "$E2E_SOURCE" "$E2E_PAYLOAD"
  wine reg delete "$UNINSTALL\\$E2E_KEY" /f </dev/null >/dev/null 2>&1
}
install_payload() {
  install_source "$@"
  install_pack
}

# run_setup DIR ARGS...: setup.exe of DIR, waited for; its exit code in $E2E_RC.
run_setup() {
  local dir=$1
  shift
  e2e_start_setup "$dir" "$@"
  e2e_wait_exit 120
}

expect_rc() { [[ $E2E_RC -eq $1 ]] || e2e_fail "$2: exit code $E2E_RC, expected $1"; }

# shipped_line LINE: LINE ahead of the shipped setup.cfg, for a value that
# setup-pack refuses but the installer must still survive.
shipped_line() {
  { printf '%s\r\n' "$1"; cat "$E2E_PAYLOAD/setup.cfg"; } >"$E2E_DIR/setup.cfg" && mv "$E2E_DIR/setup.cfg" "$E2E_PAYLOAD/setup.cfg"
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
