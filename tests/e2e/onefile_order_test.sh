#!/usr/bin/env bash
# The order form of a one-file setup (the sample product with the sample
# order files): order.cfg and the price lists come from the payload, the
# customer's entries are kept per user and per product in the application-data
# folder and are there on the next run; another product's form does not see
# them; nothing is written beside the one file or left below TEMP.
#   onefile_order_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
source "$src/tests/e2e/onefile_common.sh"

WIZARD='Order - Sample Writer'
on_order_page() { drive wait-text "$WIZARD" top:10782 "$1" >/dev/null; }
next() { drive click "$WIZARD" top:10781; }

onefile_init "$1" "$2" onefile_order
# The sample product's source with the order form's files, and another product with the same form.
source="$E2E_DIR/source"
cp -r "$E2E_BUILD/demo/source" "$source"
cp "$src"/examples/order/*.cfg "$source"/
other="$E2E_DIR/other-source"
cp -r "$source" "$other"
sed -i 's/^IniKey=.*/IniKey=OtherProduct/' "$other/setup.cfg"
otherfile="$E2E_DIR/other-setup.exe"
pack_onefile "$other"
mv "$onefile" "$otherfile"
pack_onefile "$source"

appdata=$(unix_path "$(shell_folder AppData)")
kept="$appdata/Ovalo/$product_key/order.cfg"
rm -rf "$appdata/Ovalo/$product_key" "$appdata/Ovalo/OtherProduct"

# to_address EXE: the order form of EXE up to the address page.
to_address() {
  e2e_start "$1" -order
  on_order_page "Welcome to the order form for Sample Writer"
  next
  on_order_page "Distributor"
  next
  on_order_page "Your Distributor"
  drive wait-text "$WIZARD" 200 "Alpha Software GmbH"
  next
  on_order_page "Products"
  next
  on_order_page "Order Total"
  next
  on_order_page "Your Address"
}

# leave: the form cancelled (the question to continue answered No), waited for.
leave() {
  drive click "$WIZARD" top:2
  drive answer "$WIZARD" no >/dev/null
  e2e_wait_exit 30
  expect_equal "exit code of the order form" "$E2E_RC" 0
}

to_address "$onefile"
drive settext "$WIZARD" 201 "Jane Doe"
leave
nothing_left "the order form"
grep -q $'^UserName=Jane Doe\r$' "$kept" 2>/dev/null || e2e_fail "the name is not kept in $kept"
grep -q '^; Sample order form' "$kept" || e2e_fail "the kept order.cfg lost the form's own lines"

to_address "$onefile"
drive_get name gettext "$WIZARD" 201
expect_equal "the name on the next run" "$name" "Jane Doe"
leave

to_address "$otherfile"
drive_get name gettext "$WIZARD" 201
expect_equal "the name in another product's form" "$name" ""
leave
grep -q "Jane Doe" "$appdata/Ovalo/OtherProduct/order.cfg" && e2e_fail "the other product keeps the first one's name"
grep -q $'^UserName=Jane Doe\r$' "$kept" || e2e_fail "the first product's entries went"
rm -rf "$appdata/Ovalo/$product_key" "$appdata/Ovalo/OtherProduct"

e2e_pass
