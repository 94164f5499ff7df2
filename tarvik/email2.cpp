/*
 * Runs the modal mail dialog and sends the message from it. ShowDialog fills the controls from
 * copies of the EMAIL's fields; the Send button's action reads the controls back into the EMAIL,
 * delivers it while the dialog waits and shows the outcome. The two share the Sent field, which is
 * cleared before the dialog runs, set after a delivery and returned at the end.
 */
#include "email2.h"

#include <algorithm>

#include "datadialogs.h"
#include "email.h"
#include "ovalo.h"
#include "winmisc.h"

namespace {

// SendAction picks the fields by index, so both languages need the same order and count; field 5
// must be the one that holds "$error".
const char EnglishTexts[] =
    "Internet Connection|Please press OK when an Internet connection is available|Sending mail ...|"
    "Your mail has been sent. Thank you!|Error: |An error occurred ($error)!  Please try the send button again "
    "or use fax/mail or your own email program to send the text.|Done";
const char GermanTexts[] =
    "Internet Verbindung|Bitte klicken Sie auf OK, wenn Sie eine Internetverbindung hergestellt haben.|"
    "Sende eMail ...|Die eMail wurde verschickt. Vielen Dank!|Fehler: |Es ist ein Fehler aufgetreten ($error). "
    "Bitte versuchen Sie es noch einmal oder schicken Sie den Text per Post, Fax oder mit Ihrem eigenen eMail "
    "Programm.|Fertig";

const int IdTo = 1001, IdFrom = 1002, IdSubject = 1003, IdBody = 1004, IdStatus = 1005, IdSend = 1009;

STRING ItemText(HWND dialog, int id) { return WINDOW(GetDlgItem(dialog, id)).GetText(); }

// The push action of the Send button; the user value is the EMAIL.
STRING SendAction(int uservalue, HWND dialog, STRING working)
{
  EMAIL* mail = reinterpret_cast<EMAIL*>(static_cast<INT_PTR>(uservalue));
  if (!mail) return working;
  STRING texts(MailTexts());
  mail->Receiver = ItemText(dialog, IdTo);
  mail->Sender = ItemText(dialog, IdFrom);
  mail->Subject = ItemText(dialog, IdSubject);
  mail->Body = ItemText(dialog, IdBody);
  HWND send = GetDlgItem(dialog, IdSend);
  HWND close = GetDlgItem(dialog, IDCANCEL);
  // Both buttons stay off while the mail goes out, so a second click can neither start another
  // delivery nor close the dialog in between.
  EnableWindow(send, FALSE);
  EnableWindow(close, FALSE);
  if (mail->Body.Length() > 3) {
    ShowInfo(nullptr, texts.Token(0, "|"), texts.Token(1, "|"));
    SetDlgItemTextA(dialog, IdStatus, texts.Token(2, "|"));
    STRING title = WINDOW(dialog).GetText();
    // Send passes 256 as the buffer size, so this array must not be smaller.
    char reply[256] = "";
    if (mail->Send(reply)) {
      SetDlgItemTextA(dialog, IdStatus, texts.Token(3, "|"));
      ShowInfo(dialog, title, texts.Token(3, "|"));
      mail->Sent = 1;
    } else {
      SetDlgItemTextA(dialog, IdStatus, texts.Token(4, "|") || reply);
      STRING message = texts.Token(5, "|");
      message.Replace("$error", reply);
      ShowError(dialog, title, message);
      // Only a failure gives the button back; after a delivery it stays off, so the same dialog
      // cannot send twice.
      EnableWindow(send, TRUE);
    }
  }
  EnableWindow(close, TRUE);
  SetWindowTextA(close, texts.Token(6, "|"));
  return working;
}

} // namespace

const char* MailTexts() { return LanguageId == 7 ? GermanTexts : EnglishTexts; }

int EMAIL::ShowDialog(int templatenumber, const char* caption)
{
  STRING receiver = Receiver, sender = Sender, subject = Subject, body = Body;
  MODALDIALOG dialog(templatenumber, nullptr);
  if (!dialog.Hwnd()) return 0;
  SetWindowTextA(dialog.Hwnd(), caption ? caption : "");
  dialog.AddItem(new EDITITEM(IdTo, &receiver, 128));
  dialog.AddItem(new EDITITEM(IdFrom, &sender, 128));
  dialog.AddItem(new EDITITEM(IdSubject, &subject, 128));
  // A longer body (an enciphered one) is shown whole.
  dialog.AddItem(new EDITITEM(IdBody, &body, std::max(8192, body.Length())));
  dialog.AddItem(new PUSHITEM(IdSend, nullptr, SendAction, static_cast<int>(reinterpret_cast<INT_PTR>(this))));
  SendDlgItemMessageA(dialog.Hwnd(), IdTo, EM_SETREADONLY, TRUE, 0);
  HWND bodyfield = GetDlgItem(dialog.Hwnd(), IdBody);
  // With this style Enter starts a new line in the body instead of pressing the dialog's default
  // button.
  SetWindowLongA(bodyfield, GWL_STYLE, GetWindowLongA(bodyfield, GWL_STYLE) | ES_WANTRETURN);
  SetDlgItemTextA(dialog.Hwnd(), IDCANCEL, LanguageId == 7 ? "Abbruch" : "Cancel");
  Sent = 0;
  dialog.Execute();
  return Sent;
}
