#!/usr/bin/env bash
# The sample product as one file (setup-pack writes it with the shipment
# folder), started from a folder that holds nothing else, against
# the loose folder: the wizard and the removal through the uninstall entry,
# then /VERYSILENT, leave the same installed tree, uninstall entry and links,
# and the product's hook library is called the same way; nothing is written
# beside the one file, and nothing stays below TEMP after any run, one killed
# in the wizard included (after the next start).
#   onefile_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
source "$src/tests/e2e/onefile_common.sh"

onefile_init "$1" "$2" onefile
pack_onefile

# --- the wizard from the loose folder, then from the one file
e2e_start_setup "$loose"
install_wizard 0
e2e_wait_exit 60
check_installed
from_folder=$(installed)
remove_wizard everything
check_removed everything

e2e_start "$onefile"
install_wizard 0
e2e_wait_exit 60
expect_equal "exit code of the one-file setup" "$E2E_RC" 0
nothing_left "the wizard"
check_installed
expect_same "the installation from the one file" "$(installed)" "$from_folder"
cmp -s "$(unix_path "$product_folder")/setup.exe" "$E2E_BUILD/dist/setup.exe" ||
  e2e_fail "the installed setup.exe is not the program without its payload"

# --- the removal through the uninstall entry: the copy in the product folder
remove_wizard keep
check_removed keep
nothing_left "the removal"

# --- a run killed in the wizard: its folder stays until the next start
e2e_start "$onefile"
drive wait "$(install_window)" >/dev/null
[[ -f $(run_folders)/setupenglish.dll ]] || e2e_fail "the running wizard has no folder with its libraries below TEMP"
kill -9 "$E2E_PID"
wait "$E2E_PID" 2>/dev/null
E2E_PID=
drive gone "$(install_window)"
[[ -n $(run_folders) ]] || e2e_fail "the killed run's folder went without a next start"

# --- /VERYSILENT from the loose folder, then from the one file (the next start)
# The folder's run is the next start: it takes the killed run's folder.
product_clean
same_as_folder "the one file after a killed run"
product_clean

# --- the product's hook library, loaded from the run's folder: called as from the folder
hooked="$E2E_DIR/hooked-source"
cp -r "$E2E_BUILD/demo/source" "$hooked"
cp "$E2E_BUILD/tests/hooks/both/SETUPHOOK.dll" "$hooked/"
pack_onefile "$hooked"
calls() { tr -d '\r' <"$1" | awk '$1 == "NewSetupHook" { print $1, $2, $3; next } { print }'; }
for from in "$loose/setup.exe" "$onefile"; do
  export HOOKCALLS
  HOOKCALLS=$(winpath "$E2E_DIR/hookcalls-${from##*/}.txt")
  silent_install "$from"
  expect_equal "exit code of /VERYSILENT with the hook library from $from" "$E2E_RC" 0
  unset HOOKCALLS
  product_clean
done
nothing_left "the one file with a hook library"
[[ $(calls "$E2E_DIR/hookcalls-setup.exe.txt") == *"SetupHook 7 "* ]] || e2e_fail "the hook library was not called"
expect_same "the hook calls from the one file" "$(calls "$E2E_DIR/hookcalls-${onefile##*/}.txt")" \
  "$(calls "$E2E_DIR/hookcalls-setup.exe.txt")"

e2e_pass
