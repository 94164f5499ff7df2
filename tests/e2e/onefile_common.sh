# Helpers of the one-file tests (source after product.sh): the sample
# product's shipment folder and its one file in a download folder of its own,
# both made by setup-pack, what a run leaves below TEMP and beside the one
# file, and a picture of an installation to compare.

# onefile_init SOURCE BUILD NAME: e2e_init in English, the product cleaned
# away; $loose (the shipment folder), $single (a folder that will hold nothing
# but $onefile), $temp_host; product_payload is the loose folder, against
# which check_installed compares.
onefile_init() {
  e2e_init "$1" "$2" "$3"
  product_locale english "$E2E_BUILD/locales" || e2e_fail "cannot make the locale en_US.UTF-8"
  [[ -f $E2E_BUILD/demo/source/setup.cfg ]] || e2e_fail "no sample product in $E2E_BUILD/demo/source"
  product_clean
  loose="$E2E_DIR/loose"
  single="$E2E_DIR/download"
  mkdir -p "$single"
  onefile="$single/fernleaf-notes-1.0.exe"
  product_payload=$loose
  temp_host=$(unix_path "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" | sed 's:/*$::')
  [[ -d $temp_host ]] || e2e_fail "no TEMP folder"
  rm -rf "$temp_host"/setup-shipment-*
}

# pack_onefile [SOURCE] [OPTIONS...]: setup-pack makes the shipment $loose and
# the one file $onefile of SOURCE (default: the sample product's source folder).
pack_onefile() {
  local source="$E2E_BUILD/demo/source"
  [[ $# -gt 0 && $1 != --* ]] && { source=$1; shift; }
  rm -rf "$loose" "$onefile"
  TARVIK_BUILD_DIR="$E2E_BUILD" "$E2E_SRC/scripts/pack" "$source" --out "$loose" --onefile "$onefile" "$@" \
    >"$E2E_DIR/pack.log" 2>&1 || e2e_fail "setup-pack: $(cat "$E2E_DIR/pack.log")"
  e2e_log "$(cat "$E2E_DIR/pack.log")"
}

run_folders() { ls -d "$temp_host"/setup-shipment-* 2>/dev/null; }

# nothing_left WHAT: the run left no folder below TEMP and nothing beside the one file.
nothing_left() {
  [[ -z $(run_folders) ]] || e2e_fail "$1 left below TEMP: $(run_folders)"
  [[ $(ls -A "$single") == "${onefile##*/}" ]] || e2e_fail "$1 wrote beside the one file: $(ls -A "$single")"
}

# installed: the folder tree with every file's bytes, the uninstall entry
# (without its date) and the links, listed in the C locale's order.
installed() {
  local folder
  folder=$(unix_path "$(reg_query "$(uninstall_entry)" UninstallPath)")
  (LC_ALL=C && show_installation) | grep -v '^  InstallDate = '
  (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

# expect_same WHAT ACTUAL EXPECTED
expect_same() {
  [[ "$2" == "$3" ]] || e2e_fail "$1 differs:"$'\n'"$(diff <(echo "$3") <(echo "$2"))"
}

# silent_install EXE [ARGS...]: EXE /VERYSILENT, waited for; its exit code in $E2E_RC.
silent_install() {
  e2e_start "$@" /VERYSILENT
  e2e_wait_exit 120
}

# silent_remove: the installed product removed with everything, through its uninstall entry.
silent_remove() {
  start_installed "$(reg_query "$(uninstall_entry)" UninstallString | sed 's/^"\([^"]*\)".*/\1/')" \
    -remove "$product_key" /VERYSILENT /REMOVEALL
  e2e_wait_exit 120
  expect_equal "exit code of the unattended removal" "$E2E_RC" 0
  check_removed everything
}

# same_as_folder WHAT: /VERYSILENT from the shipment folder, pictured and
# removed, then /VERYSILENT from the one file (WHAT): the same installation,
# and nothing left below TEMP or beside the one file.
same_as_folder() {
  local from_folder
  silent_install "$loose/setup.exe"
  expect_equal "exit code of /VERYSILENT from the folder" "$E2E_RC" 0
  product_folder=$(reg_query "$(uninstall_entry)" UninstallPath)
  from_folder=$(installed)
  silent_remove
  silent_install "$onefile"
  expect_equal "exit code of /VERYSILENT of $1" "$E2E_RC" 0
  nothing_left "$1"
  check_installed
  expect_same "the installation of $1" "$(installed)" "$from_folder"
}
