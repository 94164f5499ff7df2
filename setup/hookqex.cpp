#include "hookqex.h"

#include <initializer_list>

#include "osys.h"
#include "osysfile.h"
#include "windows.h"
#include "winmisc.h"

STRING SETUP::QEXOldHome("");
STRING SETUP::QEXNewFolder("");
int SETUP::QEXMigrate = 0;

namespace {

// String 2950 with its one "%s" replaced by folder and "%%" made "%". Not
// formatted through printf: another directive in a translation would read
// arguments that are not there. The text grows as needed, so a long folder
// name is shown whole.
STRING Question(const char* folder)
{
  STRING format = OSYS::GetStringFromResource(2950);
  STRING text("");
  bool placed = false;
  for (int i = 0; i < format.Length(); i++) {
    if (format[i] == '%' && i + 1 < format.Length()) {
      char next = format[i + 1];
      if (next == '%' || (next == 's' && !placed)) {
        text.Append(next == '%' ? "%" : folder);
        placed = placed || next == 's';
        i++;
        continue;
      }
    }
    text.Append(format.Buffer + i, 1);
  }
  return text;
}

void ReadOldHome()
{
  REGISTRY qex("QEX4", "Software\\Ovalo\\", REGROOT_CURRENTUSER);
  SETUP::QEXOldHome = qex.ReadString("HomePath");
  SETUP::QEXOldHome.MakeNotNull();
}

// Leaving the destination page: carry the settings over from the old home?
void Decide(HWND page)
{
  STRING folder = WINDOW(GetDlgItem(page, 201)).GetText();
  if (folder.Length() == 0) return;
  SETUP::QEXNewFolder = folder;
  if (FileExists(JoinPath(folder, "qex.exe")) || FileExists(JoinPath(folder, "phonebk"))) {
    SETUP::QEXMigrate = 0;
    return;
  }
  const STRING& old = SETUP::QEXOldHome;
  if (old.Length() == 0 || !IsDirectory(old)) return;
  // The old home itself: nothing to carry over, and copying files onto themselves could spoil them.
  if (old == folder) {
    SETUP::QEXMigrate = 0;
    return;
  }
  SETUP::QEXMigrate = AskYesNo(GetParent(page), OSYS::GetStringFromResource(2900), Question(old));
}

void CarryOver()
{
  if (SETUP::QEXMigrate == 1) {
    const STRING& from = SETUP::QEXOldHome;
    const STRING& to = SETUP::QEXNewFolder;
    for (const char* tree : {"OPTIONS", "SCRIPT"}) CopyTree(JoinPath(from, tree), JoinPath(to, tree), "*", 1, 0);
    CopyFileA(JoinPath(from, "PHONEBK"), JoinPath(to, "PHONEBK"), FALSE);
  }
  REGISTRY rexx("ExecOptions", "Software\\Enterprise Alternatives\\REXX", REGROOT_CURRENTUSER);
  DWORD zero = 0;
  if (rexx.hkApp) RegSetValueExA(rexx.hkApp, "GlobalSCBs", 0, REG_DWORD, (const BYTE*)&zero, sizeof zero);
}

} // namespace

int WINAPI SETUP::NewSetupHookQEX(int code, int number, HWND, HWND window2, INT_PTR, INT_PTR value)
{
  LogPrintf("SETUP::NewSetupHookQEX %d %d %08x\n", code, number, (unsigned)value);
  if (code == 0)
    ReadOldHome();
  else if (code == 5 && number == 3)
    Decide(window2);
  else if (code == 7)
    CarryOver();
  return 1;
}
