#!/usr/bin/env bash
# The notice to the maker during a removal, sent to a loopback SMTP server:
# from the feedback page with the typed text (subject "<name> V<version>
# uninstall"), after which the choice page offers no notice; from the choice
# page's questions with an empty body the user fills in; a version that is
# missing; targets without ";" or without "@" show nothing and leave the
# notice on offer.
#   uninstall_mail_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
source "$src/tests/e2e/install_common.sh"
source "$src/tests/e2e/uninstall_common.sh"
e2e_init "$1" "$2" uninstall_mail
uninstall_init

SMTP="$E2E_DIR/smtp"
"$src/tests/mail/smtp-start" "$SMTP" >>"$E2E_DIR/log.txt" 2>&1 || e2e_fail "no SMTP server"
trap '"$src/tests/mail/smtp-stop" "$SMTP"; uninstall_cleanup' EXIT
port=$(awk '$1 == "plain" {print $2}' "$SMTP/ports")
[[ -n "$port" ]] || e2e_fail "no port of the plain server"
MAILBOX="$SMTP/mail"
n=0

# product VALUE=DATA...: a product folder $P and its uninstall entry $KEY (AppName Tool).
product() {
  n=$((n + 1))
  KEY="Tarvik Mail $$ $n"
  P="$E2E_DIR/product-$n"
  mkdir -p "$P"
  cp "$E2E_BUILD/dist/setup.exe" "$E2E_BUILD/dist/setupenglish.dll" "$P/"
  local entry="$UNINSTALL\\$KEY" pair
  wine reg add "$entry" /v AppName /d Tool /f </dev/null >/dev/null 2>&1
  wine reg add "$entry" /v UninstallPath /d "$(winpath "$P")" /f </dev/null >/dev/null 2>&1
  for pair in "$@"; do
    wine reg add "$entry" /v "${pair%%=*}" /d "${pair#*=}" /f </dev/null >/dev/null 2>&1
  done
  e2e_start_setup "$P" -remove "$KEY" -final
  on_removal_page "Your Opinion"
}

mails() { ls "$MAILBOX"/*.txt 2>/dev/null | wc -l; }

# send_in_dialog: presses Send in the open mail dialog and answers its boxes.
MAILER="Message to Ovalo Software"
send_in_dialog() {
  drive wait "=$MAILER" >/dev/null
  drive click "=$MAILER" 1009
  drive answer "=Internet Connection" ok >/dev/null
  drive_get sent answer "=$MAILER" ok
  [[ $sent == *"has been sent"* ]] || e2e_fail "after Send: $sent"
  drive click "=$MAILER" 2
  drive gone "=$MAILER"
}

# expect_mail N SUBJECT BODY: message N reached the server to the recipient with this subject and body.
expect_mail() {
  local file
  file=$(printf '%s/%04d.txt' "$MAILBOX" "$1")
  for _ in $(seq 100); do [[ -f "$file" ]] && break; sleep 0.1; done
  [[ -f "$file" ]] || e2e_fail "no message $1 reached the server"
  grep -qxF "rcpt: maker@tarvik.example" "$file" || e2e_fail "message $1 went elsewhere: $(cat "$file")"
  grep -qxF "Subject: $2" "$file" || e2e_fail "message $1 has another subject: $(cat "$file")"
  local body
  body=$(/usr/bin/python3 -c 'import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode())' \
    "$(sed -n 's/^part0: text\/plain - //p' "$file")" | tr -d '\r')
  [[ $body == "$3" ]] || e2e_fail "message $1 has the body '$body'"
}

target="UninstallEmail=maker@tarvik.example;127.0.0.1:$port"

# --- from the feedback page: the typed text; then the choice page offers no notice
product "$target" "Version=2.5"
type_text "The program is too good."
drive wait-control "$REMOVER" 110 enabled
drive click "$REMOVER" 110
drive_get subject gettext "=$MAILER" 1003
[[ $subject == "Tool V2.5 uninstall" ]] || e2e_fail "subject in the dialog: $subject"
send_in_dialog
expect_mail 1 "Tool V2.5 uninstall" "The program is too good."
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
drive check "$REMOVER" 222 1
drive click "$REMOVER" top:10781
drive answer "=$CHOICE_CAPTION" yes >/dev/null
on_removal_page "Removal Complete"
drive click "$REMOVER" top:2
e2e_wait_exit 30

# --- from the choice page: both questions Yes, an empty body; no Version gives 0.00
product "$target"
drive click "$REMOVER" top:10781
on_removal_page "Your Data"
drive check "$REMOVER" 222 1
drive click "$REMOVER" top:10781
drive answer "=$CHOICE_CAPTION" yes >/dev/null
drive answer "=$CHOICE_CAPTION" yes >/dev/null
drive answer "=$CHOICE_CAPTION" yes >/dev/null
drive_get body gettext "=$MAILER" 1004
[[ -z $body ]] || e2e_fail "the notice from the choice page has the body '$body'"
drive settext "=$MAILER" 1004 "Written in the dialog."
send_in_dialog
expect_mail 2 "Tool V0.00 uninstall" "Written in the dialog."
on_removal_page "Removal Complete"
drive click "$REMOVER" top:2
e2e_wait_exit 30

# --- targets that are no target: nothing is shown, and the notice stays on offer
for bad in "maker@tarvik.example" "maker.tarvik.example;127.0.0.1:$port"; do
  product "UninstallEmail=$bad"
  type_text "text"
  drive wait-control "$REMOVER" 110 enabled
  drive click "$REMOVER" 110
  drive_rc --timeout 2 wait "=$MAILER"
  [[ $E2E_DRIVE_RC -ne 0 ]] || e2e_fail "the target '$bad' opened the mail dialog"
  drive click "$REMOVER" top:10781
  on_removal_page "Your Data"
  drive check "$REMOVER" 222 1
  drive click "$REMOVER" top:10781
  drive answer "=$CHOICE_CAPTION" yes >/dev/null
  drive_get offer answer "=$CHOICE_CAPTION" no
  [[ $offer == *"why you are removing Tool"* ]] || e2e_fail "after the target '$bad' the notice is not offered: $offer"
  on_removal_page "Removal Complete"
  drive click "$REMOVER" top:2
  e2e_wait_exit 30
done
[[ $(mails) -eq 2 ]] || e2e_fail "$(mails) messages reached the server, expected 2"

e2e_pass
