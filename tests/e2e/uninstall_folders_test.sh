#!/usr/bin/env bash
# What a removal leaves of a product whose archives list no folders (as zip
# tools write them without folder entries), removed as a user and as a
# deployment tool would:
#  1. keeping the user's data (interactive): the protected file, the user's
#     files and the folders that hold them stay, nothing else;
#  2. installed again into that folder, kept once more (/SILENT): only the
#     protected file and its folder stay;
#  3. installed again, everything removed (interactive): the folder that was
#     there before the installation goes too, since nothing else is left;
#  4. installed into a folder of the user's that holds a folder with a file of
#     theirs, everything removed (/SILENT /REMOVEALL): the user's files and
#     their folders stay, nothing of the product.
#   uninstall_folders_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"
e2e_init "$1" "$2" uninstall_folders
uninstall_init

key="Tarvik Folders $$"

# setup-pack writes folder entries; the archives are made anew from the same
# files by Python's zipfile, which writes none.
eval "packed_by_setup_pack() $(declare -f install_pack | tail -n +2)"
install_pack() {
  local name
  for name in "Mixed Case/File Name.TXT" "deep/a/b/c/d/e/f/g/leaf.txt" "data/user.ini" \
    "docs/manual/chapter 2/page.txt" "media/sounds/click.wav"; do
    mkdir -p "$(dirname "$E2E_SOURCE/product/$name")"
    printf 'content of %s\r\n' "$name" >"$E2E_SOURCE/product/$name"
  done
  mkdir -p "$E2E_SOURCE/custom/custom"
  printf 'brand\r\n' >"$E2E_SOURCE/custom/custom/brand.txt"
  packed_by_setup_pack
  /usr/bin/python3 - "$E2E_SOURCE" "$E2E_PAYLOAD" <<'PY' || e2e_fail "cannot write the archives without folder entries"
import os, sys, zipfile
source, payload = sys.argv[1:]
for folder, archive in (("product", "setup.fil"), ("custom", "custom.fil")):
    with zipfile.ZipFile(os.path.join(payload, archive), "w", zipfile.ZIP_DEFLATED) as z:
        top = os.path.join(source, folder)
        for base, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                path = os.path.join(base, name)
                z.write(path, os.path.relpath(path, top).replace(os.sep, "/"))
    if any(n.endswith("/") for n in zipfile.ZipFile(os.path.join(payload, archive)).namelist()):
        sys.exit("%s has folder entries" % archive)
PY
}

# What the product folder holds, one path a line.
tree() { [[ -d $TARGET ]] && (cd "$TARGET" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }
expect_tree() { # WHAT PATH...: the product folder holds exactly these
  local want
  want=$(printf '%s\n' "${@:2}" | LC_ALL=C sort)
  [[ $(tree) == "$want" ]] || e2e_fail "$1 left:"$'\n'"$(tree)"$'\n'"expected:"$'\n'"$want"
}

# remove_interactive keep|all: through the first stage and the copy's wizard.
remove_interactive() {
  start_copy "$key"
  through_removal "$1"
  copy_ended
  e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "the uninstall entry stayed"
  return 0
}

# remove_silent SWITCHES...: -remove with the switches, waited for.
remove_silent() {
  e2e_start_setup "$TARGET" -remove "$key" "$@"
  e2e_wait_exit 120
  [[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC of -remove $*"
  e2e_reg_exists "$UNINSTALL\\$key" && e2e_fail "the uninstall entry stayed after -remove $*"
  return 0
}

product_lines=(ProtectedFiles=user.ini)

# --- 1. keeping the user's data, interactive
install_product "$key" "${product_lines[@]}"
[[ -f "$TARGET/deep/a/b/c/d/e/f/g/leaf.txt" && -f "$TARGET/custom/brand.txt" ]] || e2e_fail "the product is not installed"
mkdir -p "$TARGET/own"
echo "the user's" >"$TARGET/own/note.txt"
echo "the user's" >"$TARGET/docs/mine.txt"
remove_interactive keep
expect_tree "keeping the user's data" data data/user.ini docs docs/mine.txt mine.txt own own/note.txt

# --- 2. installed again into the kept folder, kept once more, unattended
rm -rf "$TARGET/own" "$TARGET/docs" "$TARGET/mine.txt"
run_installer
remove_silent /SILENT
expect_tree "keeping the user's data unattended" data data/user.ini

# --- 3. installed again, everything removed: nothing is left
run_installer
remove_interactive all
expect_tree "removing everything from a folder that was there before"
[[ $REMOVAL_DONE_TEXT == "The program and all its data have been removed from your computer." ]] ||
  e2e_fail "the page after removing everything says: $REMOVAL_DONE_TEXT"

# --- 4. a folder of the user's with a folder of theirs in it, everything removed unattended
mkdir -p "$TARGET/own"
echo "the user's" >"$TARGET/own/note.txt"
install_product "$key" "${product_lines[@]}"
echo "the user's" >"$TARGET/docs/mine.txt"
remove_silent /SILENT /REMOVEALL
expect_tree "removing everything unattended" docs docs/mine.txt mine.txt own own/note.txt
[[ -e "$DATADIR" ]] && e2e_fail "the application-data folder stayed"

rm -rf "$TARGET"
e2e_pass
