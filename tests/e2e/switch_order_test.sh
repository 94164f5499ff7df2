#!/usr/bin/env bash
# An unattended removal as an administrator types it, in every order of its
# switches: each command line runs raw from a batch file through cmd /c. A
# product whose key is ALL stays installed beside it, so that /REMOVEALL read
# as the removal key ALL would show.
#   switch_order_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" switch_order
source "$src/tests/e2e/install_common.sh"

copies='CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll'

# install KEY: the product KEY installed unattended; its folder in $TARGET.
install() {
  install_payload "$1" "$copies"
  e2e_start_setup "$E2E_PAYLOAD" /VERYSILENT
  e2e_wait_exit 120
  [[ $E2E_RC -eq 0 ]] || e2e_fail "installation of $1: exit code $E2E_RC"
}

install ALL
decoy=$TARGET
install "Switch Order"
payload=$E2E_PAYLOAD
target=$TARGET
log="$E2E_DIR/logs/remove.log"
mkdir -p "$E2E_DIR/logs"

# The four parts in every order (Heap's algorithm).
parts=('-remove "Switch Order"' /REMOVEALL /SILENT "/LOGIT:$(winpath "$log")")
orders=()
permute() {
  local n=$1 i
  if ((n == 1)); then
    orders+=("${parts[*]}")
    return
  fi
  for ((i = 0; i < n - 1; i++)); do
    permute $((n - 1))
    local j=$((n % 2 == 0 ? i : 0)) t
    t=${parts[j]}
    parts[j]=${parts[n - 1]}
    parts[n - 1]=$t
  done
  permute $((n - 1))
}
permute ${#parts[@]}
(($(printf "%s\n" "${orders[@]}" | sort -u | wc -l) == 24)) || e2e_fail "not 24 different orders"

number=0
for order in "${orders[@]}"; do
  number=$((number + 1))
  if [[ ! -f "$target/setup.exe" ]]; then
    e2e_start_setup "$payload" /VERYSILENT
    e2e_wait_exit 120
    [[ $E2E_RC -eq 0 ]] || e2e_fail "installation before order $number: exit code $E2E_RC"
  fi
  rm -f "$E2E_DIR"/logs/*
  line="\"$(winpath "$target")\\setup.exe\" $order"
  printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$line" >"$E2E_DIR/remove.bat"
  e2e_log "order $number: $line"
  (cd "$E2E_DIR" && wine cmd /c remove.bat </dev/null >>"$E2E_DIR/program.out" 2>&1)
  rc=$?
  [[ $rc -eq 0 ]] || e2e_fail "$line: exit code $rc, expected 0"
  e2e_reg_exists "$UNINSTALL\\Switch Order" && e2e_fail "$line: the product's entry stays"
  for _ in $(seq 300); do [[ -d "$target" ]] || break; sleep 0.1; done
  [[ -d "$target" ]] && e2e_fail "$line: the product folder stays after removing everything: $(ls "$target")"
  grep -qF 'GetArgValue("REMOVE", 0) returned Switch Order' "$log" 2>/dev/null ||
    e2e_fail "$line: the log $log does not name the key read"
  [[ -f "$E2E_DIR/logs/remove-final.log" ]] || e2e_fail "$line: the removal's copy wrote no log"
  [[ -f "$decoy/program.txt" ]] && e2e_reg_exists "$UNINSTALL\\ALL" || e2e_fail "$line: removed the product ALL"
done

e2e_pass
