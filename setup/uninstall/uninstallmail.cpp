// The notice that a removal may send to the maker, offered in the mail dialog.
#include "uninstall/uninstall.h"

#include "email.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "setupstate.h"
#include "windows.h"

// The maker's mailbox for these notices and its mail server.
const char* const UninstallMailTarget = "uninstall@ovalo-software.example;mail.ovalo-software.example";

bool SplitMailTarget(const char* target, STRING& recipient, STRING& host)
{
  STRING text(target);
  recipient = text.Token(0, ";");
  host = text.Token(1, ";");
  recipient.MakeNotNull();
  host.MakeNotNull();
  return recipient.Pos("@") >= 0 && host.Pos(".") >= 0;
}

void SendUninstallMail(const char* text)
{
  REGISTRY entry(UninstallKey, UninstallBase, Scope.Root());
  STRING version = entry.ReadString("Version");
  STRING target = entry.ReadString("UninstallEmail");
  entry.Close();
  if (!version.NotNull()) version = "0.00";
  if (!target.NotNull()) target = UninstallMailTarget;
  STRING recipient, host;
  if (!SplitMailTarget(target, recipient, host)) {
    LogPrintf("SendUninstallMail no usable target %s\n", (const char*)target);
    return;
  }
  STRING subject = UninstallName || " V" || version || " uninstall";
  EMAIL mail(nullptr, recipient, subject, text, host);
  mail.ShowDialog(2090, OSYS::GetStringFromResource(2995).Token(0, "|"));
  UninstallNoticeOffered = "1";
}

STRING SendUninstallMailAction(int id, HWND dialog, STRING working)
{
  SendUninstallMail(WINDOW(GetDlgItem(dialog, id)).GetText());
  return working;
}
