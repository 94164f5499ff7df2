#!/usr/bin/env bash
# An earlier installation found through the uninstall entry: the same
# version (mode 1, licence skipped both ways, folder fixed), an older one
# (mode 2), 1.10 against 1.9 (text order), and an UninstallPath whose folder
# is gone (InstallPath decides, the radios still follow the entry).
#   install_earlier_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
e2e_init "$1" "$2" install_earlier

key=TarvikEarlier
old="$E2E_DIR/old installation"
mkdir -p "$old"

# earlier NAME PATH INSTALLED NEW MODE REPAIR UPDATE FOLDER: one run up to the
# destination page and back, then cancelled.
earlier() {
  local name=$1 path=$2 installed=$3 version=$4 mode=$5 repair=$6 update=$7 folder=$8
  install_payload $key "AppVersion=$version"
  wine reg add "$UNINSTALL\\$key" /v UninstallPath /d "$(winpath "$path")" /f </dev/null >/dev/null 2>&1 ||
    e2e_fail "$name: reg add"
  wine reg add "$UNINSTALL\\$key" /v DisplayVersion /d "$installed" /f </dev/null >/dev/null 2>&1
  e2e_start_setup "$E2E_PAYLOAD"
  on_page "Welcome to the setup of Tool $version"
  expect_state $((221 + mode)) checked 1
  expect_state 222 enabled $repair
  expect_state 223 enabled $update
  drive click "$WIZARD" top:10781
  if [[ $mode == 1 ]]; then
    on_page "Destination Folder"
  else
    on_page "Licence Agreement"
    drive check "$WIZARD" 241 1
    drive click "$WIZARD" top:10781
    on_page "Destination Folder"
  fi
  drive_get shown gettext "$WIZARD" 201
  [[ $shown == "$(winpath "$folder")" ]] || e2e_fail "$name: destination shows $shown"
  expect_state 201 enabled 0
  expect_state 101 enabled 0
  drive click "$WIZARD" top:10780
  if [[ $mode != 1 ]]; then
    on_page "Licence Agreement"
    drive click "$WIZARD" top:10780
  fi
  on_page "Welcome to the setup of Tool $version"
  cancel_wizard
  e2e_wait_exit 60
  [[ $E2E_RC -eq 0 ]] || e2e_fail "$name: exit code $E2E_RC"
  [[ -d "$TARGET" ]] && e2e_fail "$name: a cancelled run made the folder $TARGET"
  [[ $(e2e_reg_query "$UNINSTALL\\$key" DisplayVersion) == "$installed" ]] || e2e_fail "$name: the entry changed"
  wine reg delete "$UNINSTALL\\$key" /f </dev/null >/dev/null 2>&1
}

earlier "same version" "$old" 1.5 1.5 1 1 0 "$old"
earlier "older version" "$old" 1.4 1.5 2 0 1 "$old"
earlier "1.10 against 1.9" "$old" 1.10 1.9 2 0 1 "$old"
# install_payload sets TARGET before the run; the gone folder leaves it to InstallPath.
TARGET="$E2E_DIR/target-$key"
earlier "folder gone" "$E2E_DIR/gone" 1.5 1.5 1 1 0 "$TARGET"

e2e_pass
