#!/usr/bin/env bash
# The README's examples run as written, taken from the README itself: the
# packager's run on the sample product with four slips prints word for word
# what the README shows, and the unattended command lines of the switch
# section, run raw from a batch file through cmd /c on the sample product's
# shipment, install into the folder with blanks, log where they say and
# remove everything; the per-user lines the same for the current user.
#   readme_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
e2e_init "$1" "$2" readme
readme="$E2E_SRC/README.md"

# example START: the indented block of the README from the line that begins with START on,
# without its indent.
example() {
  awk -v start="    $1" 'index($0, start) == 1 { on = 1 } on && $0 == "" { exit } on { print substr($0, 5) }' "$readme"
}

# --- the packager's slips
cd "$E2E_DIR"
"$E2E_SRC/examples/demo/prepare" "$E2E_BUILD/examples/demo/notes.exe" fernleaf || e2e_fail "prepare fernleaf"
shown=$(example '$ scripts/pack fernleaf --out shipped')
[[ -n $shown ]] || e2e_fail "the README shows no run of scripts/pack on fernleaf"
sed -i '16s/^ProtectedFiles=/ProtectedFile=/; 19s/help\\\\guide\.txt/help\\\\gide.txt/; 30s/^FinishMsg\.HUN=/FinishMsg.HUN=à /' \
  fernleaf/setup.cfg
mv fernleaf/LICENSE.TXT fernleaf/LICENCE.TXT
got=$(TARVIK_BUILD_DIR="$E2E_BUILD" "$E2E_SRC/scripts/pack" fernleaf --out shipped 2>&1)
rc=$?
got="\$ scripts/pack fernleaf --out shipped"$'\n'"$got"
e2e_log "$got"
[[ $rc -eq 1 ]] || e2e_fail "the run with four slips: exit code $rc"
[[ $got == "$shown" ]] || e2e_fail "the run with four slips differs from the README:"$'\n'"$(diff <(echo "$shown") <(echo "$got"))"
[[ -e shipped ]] && e2e_fail "the run with four slips wrote a shipment"

# run_line LINE: LINE as the only command of a batch file run by cmd /c in the
# shipment folder; a failure unless it ends with 0.
cp -r "$E2E_BUILD/demo/payload" shipment
run_line() {
  printf '@cd /d "%s"\r\n@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$(winpath "$E2E_DIR/shipment")" "$1" >example.bat
  e2e_log "example: $1"
  wine cmd /c example.bat </dev/null >>"$E2E_DIR/program.out" 2>&1
  local rc=$?
  [[ $rc -eq 0 ]] || e2e_fail "$1: exit code $rc"
}
# left FOLDER FILES WHAT: once the removal's copy has ended, the folder holds
# only FILES (relative, sorted), or is gone when there are none.
left() {
  local now
  for _ in $(seq 300); do
    now=$(cd "$1" 2>/dev/null && find . -type f | sort | tr '\n' ' ')
    [[ $now == "$2" ]] && { [[ -n $2 ]] || [[ ! -d $1 ]]; } && return 0
    sleep 0.1
  done
  e2e_fail "$3 left in $1: ${now:-the folder}, expected ${2:-nothing}"
}

# --- the unattended command lines for every user
lines=$(example 'setup.exe /VERYSILENT "/DIR:')
[[ $(wc -l <<<"$lines") -eq 2 ]] || e2e_fail "the README's switch example is not an installation and a removal: $lines"
product_clean
drive_c=$(unix_path 'C:\')
folder="$drive_c/Program Files/Fernleaf Notes"
rm -rf "$folder" "$drive_c/Logs"
mkdir -p "$drive_c/Logs"
{ read -r install && read -r remove; } <<<"$lines"
run_line "$install"
[[ -s "$drive_c/Logs/fernleaf setup.log" ]] || e2e_fail "$install: no log C:\Logs\fernleaf setup.log"
[[ -f $folder/notes.exe ]] || e2e_fail "$install: nothing installed in C:\Program Files\Fernleaf Notes"
[[ $(reg_query "$(uninstall_entry)" UninstallPath) == 'C:\Program Files\Fernleaf Notes' ]] ||
  e2e_fail "$install: the entry names $(reg_query "$(uninstall_entry)" UninstallPath)"
run_line "$remove"
[[ -s "$drive_c/Logs/fernleaf remove.log" ]] || e2e_fail "$remove: no log C:\Logs\fernleaf remove.log"
reg_exists "$(uninstall_entry)" && e2e_fail "$remove: the uninstall entry stays"
left "$folder" "" "$remove"
rm -rf "$drive_c/Logs"

# --- the same for the current user alone; the README's user folder is the prefix's
lines=$(example 'setup.exe /VERYSILENT /CURRENTUSER')
[[ $(wc -l <<<"$lines") -eq 2 ]] || e2e_fail "the README's per-user example is not an installation and a removal: $lines"
{ read -r install && read -r remove; } <<<"$lines"
programs=$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')\\Programs
folder=$(unix_path "$programs\\Fernleaf Notes")
temp=$(unix_path "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')")
user_entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\FernleafNotes'
rm -rf "$folder" "$temp/fernleaf setup.log"
run_line "$install"
[[ -s "$temp/fernleaf setup.log" ]] || e2e_fail "$install: no log %TEMP%\fernleaf setup.log"
[[ -f $folder/notes.exe ]] || e2e_fail "$install: nothing installed in $programs\\Fernleaf Notes"
reg_exists "$user_entry" || e2e_fail "$install: no uninstall entry below HKCU"
reg_exists "$(uninstall_entry)" && e2e_fail "$install: an uninstall entry below HKLM"
run_line "${remove/C:\\Users\\ann\\AppData\\Local\\Programs/"$programs"}"
reg_exists "$user_entry" && e2e_fail "$remove: the uninstall entry stays"
# A removal that keeps user data keeps the protected file.
left "$folder" "./data/user.ini " "$remove"
rm -rf "$folder"
rm -f "$temp/fernleaf setup.log"

e2e_pass
