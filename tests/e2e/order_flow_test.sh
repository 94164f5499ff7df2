#!/usr/bin/env bash
# The shipped program's order form as a customer goes through it: the choice
# of distributor, a quantity, the address, payment by cheque, a comment,
# saving the order as a file, the closing message, order.cfg written back
# without the card data, and the address there again on the next run.
#   order_flow_test.sh SOURCE BUILD      (in the 64-bit prefix, then in a 32-bit one)
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" order_flow

WIZARD='Order - Sample Writer'
on_page() { drive wait-text "$WIZARD" top:10782 "$1" >/dev/null; }
next() { drive click "$WIZARD" top:10781; }

e2e_payload
cp "$src"/examples/order/*.cfg "$E2E_PAYLOAD"/
e2e_start_setup "$E2E_PAYLOAD" -order

on_page "Welcome to the order form for Sample Writer"
next
on_page "Distributor"
drive_get chosen gettext "$WIZARD" 401
[[ $chosen == "Alpha Software (Europe, EUR)" ]] || e2e_fail "the distributor chosen at first: \"$chosen\""
next
on_page "Your Distributor"
drive wait-text "$WIZARD" 200 "Alpha Software GmbH"
next
on_page "Products"
drive settext "$WIZARD" 200 2
next
on_page "Order Total"
drive wait-text "$WIZARD" 282 "104.80 EUR"
next
on_page "Your Address"
drive settext "$WIZARD" 201 "Jane Doe"
drive settext "$WIZARD" 204 "SW1A 1AA London"
next
on_page "Payment"
drive check "$WIZARD" 223 1
drive settext "$WIZARD" 201 "4111-1111-1111-1111"
next
on_page "Comment"
drive settext "$WIZARD" 200 "Please send the invoice by post."
next
on_page "Preview"
drive wait-text "$WIZARD" 200 "2x  Sample Writer 4.2               99.80"
drive wait-text "$WIZARD" 200 "Cheque enclosed"
next
on_page "Sending the Order"
drive click "$WIZARD" 107
drive wait "Save Order As" >/dev/null
drive settext "Save Order As" 1148 "$(winpath "$E2E_DIR/order.txt")"
drive click "Save Order As" top:1
drive_get saved answer "$WIZARD" ok
[[ $saved == *"has been saved"* ]] || e2e_fail "after saving: $saved"
[[ -s "$E2E_DIR/order.txt" ]] || e2e_fail "no order file"
grep -q "Please send the invoice by post." "$E2E_DIR/order.txt" || e2e_fail "the order file lacks the comment"
grep -q $'\r$' "$E2E_DIR/order.txt" || e2e_fail "the order file has no CR LF line ends"
next
on_page "Thank You"
drive click "$WIZARD" top:2
drive_get closing answer "Sample Writer" ok
[[ $closing == *"Thank you for your order of Sample Writer"* ]] || e2e_fail "closing message: $closing"
e2e_wait_exit 30
[[ $E2E_RC == 0 ]] || e2e_fail "exit code $E2E_RC"

cfg="$E2E_PAYLOAD/order.cfg"
grep -q $'^UserName=Jane Doe\r$' "$cfg" || e2e_fail "order.cfg lacks the name"
grep -q $'^Amt0=2\r$' "$cfg" || e2e_fail "order.cfg lacks the quantity"
grep -q $'^UserPayMethod=3\r$' "$cfg" || e2e_fail "order.cfg lacks the payment method"
grep -q '4111' "$cfg" && e2e_fail "order.cfg holds the card number"
grep -q '^; Sample order form' "$cfg" || e2e_fail "order.cfg lost its notes"
[[ ! -e "$cfg.tmp" ]] || e2e_fail "a temporary file is left"

# The next run: the address is there, the card number is the default again.
e2e_start_setup "$E2E_PAYLOAD" -order
on_page "Welcome to the order form"
next
on_page "Distributor"
next
on_page "Your Distributor"
next
on_page "Products"
next
on_page "Order Total"
next
on_page "Your Address"
drive_get name gettext "$WIZARD" 201
[[ $name == "Jane Doe" ]] || e2e_fail "the name on the next run is '$name'"
next
on_page "Payment"
drive_get card gettext "$WIZARD" 201
[[ $card == "0000-0000-0000-0000" ]] || e2e_fail "the card number on the next run is '$card'"
drive click "$WIZARD" top:2
drive answer "$WIZARD" no >/dev/null
e2e_wait_exit 30
[[ $E2E_RC == 0 ]] || e2e_fail "exit code $E2E_RC after cancelling"

e2e_pass
e2e_again_in_win32 "$@"
