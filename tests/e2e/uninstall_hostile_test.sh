#!/usr/bin/env bash
# Uninstall entries that point outside the product, each removed as a user
# would remove it: a product folder naming a drive root, the Windows folder,
# the user profile or the desktop (the tree deletion is refused and logged,
# only the listed files go, also when the entry says that the installation
# made the folder); listed files and folders with "..\" and absolute paths; an
# application-data folder that is AppData itself or lies outside it; a link
# inside the product folder to a folder outside it. Nothing outside the
# product is touched.
#   uninstall_hostile_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"
e2e_init "$1" "$2" uninstall_hostile
uninstall_init

LOG="$E2E_DIR/removal.log"
OUTSIDE="$E2E_DIR/outside"
mkdir -p "$OUTSIDE/inner" "$OUTSIDE/empty"
echo "keep me" >"$OUTSIDE/precious.txt"
echo "keep me" >"$OUTSIDE/inner/also.txt"
outside_state() { (cd "$OUTSIDE" && find . | sort && cat precious.txt inner/also.txt); }
outside_before=$(outside_state)
n=0

# product VALUE=DATA...: a fresh product folder $P below $BASE (the program,
# one language library, program.txt) and an uninstall entry $KEY for it with
# these values (UninstallPath defaults to $P).
BASE=$E2E_DIR
product() {
  n=$((n + 1))
  KEY="Tarvik Hostile $$ $n"
  P="$BASE/product-$n"
  mkdir -p "$P"
  cp "$E2E_BUILD/dist/setup.exe" "$E2E_BUILD/dist/setupenglish.dll" "$P/"
  echo program >"$P/program.txt"
  local entry="$UNINSTALL\\$KEY" pair
  wine reg add "$entry" /v AppName /d Tool /f </dev/null >/dev/null 2>&1
  wine reg add "$entry" /v UninstallPath /d "$(winepath -w "$P" | tr -d '\r')" /f </dev/null >/dev/null 2>&1
  for pair in "$@"; do
    wine reg add "$entry" /v "${pair%%=*}" /d "${pair#*=}" /f </dev/null >/dev/null 2>&1
  done
}

# remove keep|all: the removal of $KEY run in place from $P, logging to $LOG.
remove() {
  rm -f "$LOG"
  e2e_start_setup "$P" -remove "$KEY" -final "/LOGIT:$(winpath "$LOG")"
  # The program sees a path below the prefix's drive as C:\..., not as the host path.
  WINDRIVER_PROCESS="\\${BASE##*/}\\${P##*/}\\"
  through_removal "$1"
  e2e_wait_exit 30
  [[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC for $KEY"
  e2e_reg_exists "$UNINSTALL\\$KEY" && e2e_fail "the uninstall entry $KEY stayed"
  [[ "$(outside_state)" == "$outside_before" ]] || e2e_fail "the removal of $KEY changed $OUTSIDE"
}

logged() { tr -d '\r' <"$LOG" 2>/dev/null | grep -qF -- "$1" || e2e_fail "$KEY: the log lacks '$1'"; }

# --- product folders that are system folders: only the listed files go, also
# when the entry claims that the installation made the folder
drive_c=$(winepath -u 'C:\' | tr -d '\r' | sed 's:/*$::')
windows=$(winepath -u 'C:\windows' | tr -d '\r')
profile=$(winepath -u "$(wine cmd /c echo %USERPROFILE% </dev/null 2>/dev/null | tr -d '\r')" | tr -d '\r' | sed 's:/*$::')
for record in "" UninstallFolderCreated=1; do
  for system in "$drive_c" "$windows" "$profile" "$DESKTOP_HOST"; do
    listed="tarvik-listed-$$.txt"
    sibling="tarvik-sibling-$$.txt"
    echo listed >"$system/$listed"
    echo sibling >"$system/$sibling"
    shown=$(winepath -w "$system" | tr -d '\r')
    product "UninstallPath=$shown" "UninstallFiles=$listed" $record
    remove all
    [[ -e "$system/$listed" ]] && e2e_fail "the listed file in $shown stayed"
    [[ -f "$system/$sibling" ]] || e2e_fail "a file in $shown that was not listed went"
    rm -f "$system/$sibling"
    logged "REMOVAL::IsDeletableTree refused $shown"
    [[ $REMOVAL_DONE_TEXT == *"could not be deleted"* ]] ||
      e2e_fail "the page claims everything went from $shown: $REMOVAL_DONE_TEXT"
  done
done
[[ -d "$windows/system32" && -d "$DESKTOP_HOST" && -d "$APPDATA_HOST" ]] || e2e_fail "a system folder went"

# --- listed files and folders leaving the folder: skipped and logged, the others go
product "UninstallFiles=..\\outside\\precious.txt|$(winpath "$OUTSIDE/precious.txt")|program.txt|sub\\..\\..\\outside\\inner\\also.txt|..\\outside\\empty\\|$(winpath "$OUTSIDE/empty")\\|../outside/empty/"
remove keep
[[ -e "$P/program.txt" ]] && e2e_fail "program.txt stayed"
[[ -f "$P/setup.exe" ]] || e2e_fail "an unlisted file went"
logged "REMOVAL::PathBelow skipped ..\\outside\\precious.txt"
logged "REMOVAL::PathBelow skipped $(winpath "$OUTSIDE/precious.txt")"

# --- application-data folders that are not the product's
sentinel="$APPDATA_HOST/tarvik-sentinel-$$"
mkdir -p "$sentinel"
echo keep >"$sentinel/keep.txt"
for data in "$(winepath -w "$APPDATA_HOST" | tr -d '\r')" "$(winpath "$OUTSIDE")" "$(winepath -w "$APPDATA_HOST" | tr -d '\r')\\..\\..\\Desktop"; do
  product "UninstallFiles=program.txt"
  wine reg add "HKCU\\Software\\Ovalo\\$KEY" /v ApplicationDataDir /d "$data" /f </dev/null >/dev/null 2>&1
  remove all
  [[ -f "$sentinel/keep.txt" ]] || e2e_fail "ApplicationDataDir $data took AppData's contents"
  e2e_reg_exists "HKCU\\Software\\Ovalo\\$KEY" && e2e_fail "the maker's key of $KEY stayed"
  logged "REMOVAL::IsDeletableDataFolder refused $data"
done
rm -rf "$sentinel"

# --- a link inside the product folder on the prefix's drive to a folder outside it
BASE="$drive_c/tarvik-hostile-$$"
mkdir -p "$BASE"
product "UninstallFiles=program.txt|link\\precious.txt|link\\inner\\also.txt|link\\empty\\|link\\" UninstallFolderCreated=1
ln -s "$OUTSIDE" "$P/link"
remove all
[[ -e "$P/program.txt" ]] && e2e_fail "the product's own files stayed: $(ls "$P")"
logged "REMOVAL::PathBelow skipped link\\precious.txt"
rm -rf "$BASE"

e2e_pass
