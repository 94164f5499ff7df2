# Helpers of the copy and journal end-to-end tests, sourced after lib.sh and
# e2e_init (they build on the install tests' helpers): the product's archives
# and payload, the wizard walked page by page, snapshots of a folder and of
# the uninstall entry.
#   copy_init KEY   sets $key, $W (the wizard's title), $dest (the default
#                   folder) and $archives (made by make-archives.py)

source "$E2E_SRC/tests/e2e/install_common.sh"
python=/usr/bin/python3
app="Copy Test"

copy_init() {
  key=$1
  W="Setup - $app"
  WIZARD=$W
  dest="$E2E_DIR/$app"
  archives="$E2E_DIR/archives"
  "$python" "$E2E_SRC/tests/fixtures/copy/make-archives.py" "$archives" || e2e_fail "cannot make the archives"
}

# The uninstall entry of a product key (reg.exe sees the 32-bit view, as setup.exe does).
entry_key() { printf '%s\\%s' "$UNINSTALL" "$1"; }
entry_delete() { wine reg delete "$(entry_key "$1")" /f >/dev/null 2>&1; }
entry_values() { wine reg query "$(entry_key "$1")" 2>/dev/null | tr -d '\r' | grep -E '^\s+\S' | sort; }

expect() { [[ "$2" == "$3" ]] || e2e_fail "$1: \"$2\", expected \"$3\""; }

# payload VERSION ARCHIVE [KEY [EXTRA-LINES]]: a fresh payload folder in $E2E_PAYLOAD.
payload() {
  e2e_payload "v$1"
  cp "$archives/$2" "$E2E_PAYLOAD/setup.fil"
  {
    echo "AppName=$app"
    echo "AppVersion=$1"
    echo "IniKey=${3:-$key}"
    echo "InstallPath=*$(cfgpath "$dest")"
    echo "StartmenuName=$app"
    echo "NoFinalPopup=1"
    [[ -n "${4:-}" ]] && printf '%s\n' "$4"
  } >"$E2E_PAYLOAD/setup.cfg"
}

next() { drive click "$W" 10781; }
# From the welcome page to the copy page; a destination folder typed when given.
to_copy() {
  on_page "Welcome to the setup of"
  next
  on_page "Licence Agreement"
  drive check "$W" 241 1
  next
  on_page "Destination Folder"
  [[ -n "${1:-}" ]] && drive settext "$W" 201 "$(winpath "$1")"
  next
  on_page "Copying Files"
}
# From the copy page, once the copy is done, to the end of the wizard.
to_end() {
  drive --timeout 120 wait-control "$W" 10781 enabled
  next
  on_page "Shortcuts"
  drive check "$W" 223 1
  next
  on_page "Setup Complete"
  drive click "$W" 2
  drive gone "$W"
  e2e_wait_exit 30
  expect "exit code" "$E2E_RC" 0
}
# After the retry question answered No: Back on, Next off.
failed() {
  drive_get question answer "Setup - Ovalo" no
  [[ "$question" == *"$1"* ]] || e2e_fail "retry question: \"$question\""
  drive wait-control "$W" 10780 enabled
  drive_get nextstate query "$W" 10781 enabled
  expect "Next after a failure" "$nextstate" 0
}
cancel() {
  cancel_wizard
  drive gone "$W"
  e2e_wait_exit 30
  expect "exit code" "$E2E_RC" 0
}

# Everything below a folder: each folder's name, each file's name, size, time
# and hash (a folder's own time changes whenever a name in it comes or goes).
snapshot() {
  [[ -d "$1" ]] || { echo "<no folder>"; return; }
  (cd "$1" && { find . -mindepth 1 -type d -printf 'd %p\n'; find . -type f -printf 'f %s %T@ %p\n'; } | sort &&
    find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
