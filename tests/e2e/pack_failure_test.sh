#!/usr/bin/env bash
# setup-pack when a step after the shipment fails (a certificate that is no
# certificate, a signer that is not there, a manifest folder that cannot be
# written): exit code 1, the last line names the step, and nothing of the run
# stays: no shipment, one file or manifest where there was none, and an
# earlier shipment, one file and manifest byte for byte as they were.
#   pack_failure_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" pack_failure

pack() { TARVIK_BUILD_DIR="$E2E_BUILD" "$E2E_SRC/scripts/pack" "$@"; }
source_folder="$E2E_BUILD/demo/source"
[[ -f $source_folder/setup.cfg ]] || e2e_fail "no sample product in $source_folder"

cd "$E2E_DIR"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ovalo Test Signing" \
  -keyout key.pem -out cert.pem >/dev/null 2>&1 || e2e_fail "openssl cannot make a certificate"
echo 'no certificate' >bad.pem
echo 'a file' >blocker
manifest_args=(--package-id Ovalo.FernleafNotes --installer-url https://downloads.ovalo.example/fernleaf.exe
  --license Proprietary --description "Fernleaf Notes keeps your notes at hand.")

# picture: every folder and file below the test's folder, with the files' bytes.
picture() {
  find . -type d | sort
  find . -path ./log.txt -prune -o -type f -print0 | sort -z | xargs -0 md5sum
}

# An earlier run that succeeded: its shipment, one file and manifest.
mkdir earlier
out=$(pack "$source_folder" --out earlier/ship --onefile earlier/fernleaf.exe --certificate cert.pem --key key.pem \
  --manifest earlier/manifests "${manifest_args[@]}" 2>&1) || e2e_fail "the earlier run: $out"
e2e_log "$out"

# NAME|STEP|OPTIONS (MANIFEST stands for the manifest folder of the run)
cases=(
  "a certificate that is no certificate|signing the one file|--certificate bad.pem --key key.pem"
  "a signer that is not there|signing the one file|--certificate cert.pem --key key.pem --signer $E2E_DIR/no/osslsigncode"
  "a manifest folder below a file|writing the manifest|--certificate cert.pem --key key.pem --manifest blocker/manifests"
  "a manifest file that is a folder|writing the manifest|--certificate cert.pem --key key.pem --manifest MANIFEST"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name step options <<<"$row"
  for at in fresh earlier; do
    rm -rf fresh && mkdir fresh
    [[ $name == *"is a folder" ]] && mkdir -p "$at/manifests/Ovalo.FernleafNotes.installer.yaml"
    before=$(picture)
    read -ra words <<<"${options//MANIFEST/$at/manifests}"
    [[ " ${words[*]} " == *" --manifest "* ]] && words+=("${manifest_args[@]}")
    out=$(pack "$source_folder" --out "$at/ship" --onefile "$at/fernleaf.exe" "${words[@]}" 2>&1)
    rc=$?
    e2e_log "$name ($at): exit code $rc"$'\n'"$out"
    [[ $rc -eq 1 ]] || e2e_fail "$name ($at): exit code $rc, expected 1:"$'\n'"$out"
    expected="setup-pack: nothing written: $step failed (0 errors, 0 warnings)"
    [[ $(tail -n 1 <<<"$out" | tr -d '\r') == "$expected" ]] ||
      e2e_fail "$name ($at): the last line is not \`$expected\`:"$'\n'"$out"
    [[ $(picture) == "$before" ]] || e2e_fail "$name ($at): the run left or changed files:"$'\n'"$(
      diff <(echo "$before") <(picture))"
    rm -rf "$at/manifests/Ovalo.FernleafNotes.installer.yaml"
  done
done

e2e_pass
