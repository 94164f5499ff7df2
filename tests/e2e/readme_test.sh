#!/usr/bin/env bash
# The README's examples run as written, taken from the README itself: the
# packager's run on the sample product with four slips prints word for word
# what the README shows, and the unattended command lines of the switch
# section, run raw from a batch file through cmd /c on the sample product's
# shipment, install into the folder with blanks, log where they say and
# remove everything.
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

# --- the unattended command lines
lines=$(example 'setup.exe /VERYSILENT "/DIR:')
[[ $(wc -l <<<"$lines") -eq 2 ]] || e2e_fail "the README's switch example is not an installation and a removal: $lines"
product_clean
drive_c=$(unix_path 'C:\')
rm -rf "$drive_c/Program Files/Fernleaf Notes" "$drive_c/Logs"
mkdir -p "$drive_c/Logs"
cp -r "$E2E_BUILD/demo/payload" shipment
number=0
while IFS= read -r line; do
  number=$((number + 1))
  printf '@cd /d "%s"\r\n@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$(winpath "$E2E_DIR/shipment")" "$line" >"example$number.bat"
  e2e_log "example $number: $line"
  wine cmd /c "example$number.bat" </dev/null >>"$E2E_DIR/program.out" 2>&1
  rc=$?
  [[ $rc -eq 0 ]] || e2e_fail "$line: exit code $rc"
  log=$(sed -nE 's/.*"\/LOGIT:C:\\Logs\\([^"]*)".*/\1/p' <<<"$line")
  [[ -s "$drive_c/Logs/$log" ]] || e2e_fail "$line: no log C:\\Logs\\$log"
  if ((number == 1)); then
    [[ -f "$drive_c/Program Files/Fernleaf Notes/notes.exe" ]] ||
      e2e_fail "$line: nothing installed in C:\\Program Files\\Fernleaf Notes"
    [[ $(reg_query "$(uninstall_entry)" UninstallPath) == 'C:\Program Files\Fernleaf Notes' ]] ||
      e2e_fail "$line: the entry names $(reg_query "$(uninstall_entry)" UninstallPath)"
  fi
done <<<"$lines"
reg_exists "$(uninstall_entry)" && e2e_fail "the README's removal left the uninstall entry"
for _ in $(seq 300); do [[ -d "$drive_c/Program Files/Fernleaf Notes" ]] || break; sleep 0.1; done
[[ -d "$drive_c/Program Files/Fernleaf Notes" ]] && e2e_fail "the README's removal of everything left the product folder"
rm -rf "$drive_c/Logs"

e2e_pass
