#!/usr/bin/env bash
# The sample product installed and removed in each of the four languages, as
# a user of that language meets it (the Windows locale chooses the language
# library, the code page and the language's keys of setup.cfg): every page
# title and the buttons in the language, the licence file of the language,
# the shortcut names of the language, a short folder typed as the
# destination (two levels: complete removal refuses shallower folders); then
# everything removed.
#   lifecycle_languages_test.sh SOURCE BUILD     (in a 64-bit prefix of its own)
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
source "$src/tests/e2e/product.sh"

export TARVIK_WINEARCH=win64
e2e_init "$src" "$(own_build "$build" e2e-languages)" languages
[[ -f $build/demo/payload/setup.fil ]] || e2e_fail "no sample product in $build/demo/payload"
product_payload="$E2E_DIR/fernleaf"
cp -r "$build/demo/payload" "$product_payload"

for language in english german french hungarian; do
  product_locale "$language" "$build/locales" || e2e_fail "cannot make the locale of $language"
  e2e_log "--- $language"
  product_clean
  rm -rf "$(unix_path 'C:\Apps')"
  e2e_start_setup "$product_payload"
  install_wizard 0 "" "C:\\Apps\\FN-$language"
  e2e_wait_exit 60
  expect_equal "exit code of setup.exe ($language)" "$E2E_RC" 0
  expect_equal "installation folder ($language)" "$product_folder" "C:\\Apps\\FN-$language"
  check_installed
  remove_wizard everything
  check_removed everything
  echo "ok: $language"
done
e2e_pass
