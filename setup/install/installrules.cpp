/*
 * Settles where the product goes, which mode suits an earlier installation, whether a chosen
 * folder may be used and what licence the user reads. The default folder depends on Scope, so it
 * must be asked for again when Scope changes, as ScopePage does. Folder checks rest on RootLength,
 * applied to the path as typed and as resolved. LicenceText needs ProductTitle filled in
 * beforehand.
 */
#include "install/installrules.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "install/install.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "res/setupres.h"
#include "setuptable.h"
#include "shipment.h"

STRING DefaultInstallFolder()
{
  STRING path = SetupValue("InstallPath");
  // Tested before the "*" form, so that an absolute InstallPath cannot take a per-user
  // installation out of the programs folder.
  if (Scope.PerUser) return UserInstallFolder(path, INSTALLSCOPE::UserProgramsFolder());
  if (path.Length() > 0 && path[0] == '*') return path.Mid(1);
  STRING folder = GetWin32SystemPath(2);
  if (!folder.NotNull()) folder = "";
  return folder || (path.NotNull() ? static_cast<const char*>(path) : "");
}

STRING UserInstallFolder(const STRING& installpath, const STRING& programs)
{
  STRING path = installpath.Length() > 0 && installpath[0] == '*' ? installpath.Mid(1) : installpath;
  STRING name;
  for (int i = 0;; i++) {
    STRING field = path.Token(i, "\\/");
    if (!field.NotNull()) break;
    // The last usable field wins: "D:\Tools\Product" skips "D:", takes "Tools", then "Product".
    // "D:\" yields none and falls to AppName.
    if (field.Length() > 0 && !(field.Length() == 2 && field[1] == ':')) name = field;
  }
  if (name.Length() == 0) name = SetupValue("AppName", "");
  return JoinPath(programs.NotNull() ? programs.Buffer : "", name);
}

MODECHOICE ChooseMode(const STRING& uninstallpath, const STRING& installedversion, const STRING& newversion)
{
  MODECHOICE choice = {nullptr, false, false};
  if (!uninstallpath.NotNull()) return choice;
  int order = CompareNoCase(NullGuard(installedversion, "DisplayVersion"), NullGuard(newversion, "AppVersion"), 0);
  // Installed "1.2" against new "1.3" gives a negative order: mode "2", update only. Equal texts
  // give "1", repair only; installed "1.4" leaves Mode null with both enabled.
  choice.RepairEnabled = order >= 0;
  choice.UpdateEnabled = order != 0;
  if (order < 0) choice.Mode = "2";
  if (order == 0) choice.Mode = "1";
  return choice;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the root of an absolute path ("C:\" or "\\server\share"), 0 when
// the path is not absolute.
int RootLength(const char* path)
{
  int n = static_cast<int>(strlen(path));
  bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  if (n >= 3 && letter && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (n < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  // "\\server\share": both names present.
  int i = 2;
  while (i < n && !IsSeparator(path[i])) i++;
  if (i == 2 || i >= n) return 0;
  // In "\\srv\data\x" the share starts at 6 and the scan stops at 10, the root's length.
  int share = ++i;
  while (i < n && !IsSeparator(path[i])) i++;
  return i > share ? i : 0;
}

} // namespace

bool IsUsableInstallFolder(const char* folder)
{
  // Checked before resolving, because GetFullPathNameA would turn a relative path into an absolute
  // one below the current folder.
  if (!folder || RootLength(folder) == 0) return false;
  // "C:\Tools\.." names the root as well: judge the resolved path.
  std::vector<char> full(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(folder, static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A result this large is the size needed, so the call is repeated with more room.
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameA(folder, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  int root = RootLength(full.data());
  if (root == 0) return false;
  for (DWORD i = root; i < n; i++)
    if (!IsSeparator(full[i])) return true;
  return false;
}

namespace {

STRING BuiltInLicence(int id)
{
  STRING text;
  HRSRC resource = FindResourceA(ProgramInstance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)); // RT_RCDATA
  HGLOBAL data = resource ? LoadResource(ProgramInstance, resource) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  // Raw resource data need not end in a zero byte, hence the explicit size.
  if (bytes) text.Make(static_cast<int>(SizeofResource(ProgramInstance, resource)), static_cast<const char*>(bytes));
  ASSERTINFO(text.NotNull(), "built-in licence text");
  return text.NotNull() ? text : STRING("");
}

} // namespace

STRING LicenceText()
{
  long language = atol(OSYS::GetStringFromResource(2984));
  const char* file = language == 49 ? "LIZENZ.TXT" : language == 12 ? "LICENSEFR.TXT" : "LICENSE.TXT";
  STRING text;
  // Language 12 gets the built-in English text when LICENSEFR.TXT cannot be loaded.
  if (!Shipment.LoadText(file, text)) text = BuiltInLicence(language == 49 ? IDR_LICENCE_GERMAN : IDR_LICENCE_ENGLISH);
  text.Replace("$PROGRAM", ProductTitle);
  // Down to LF first: replacing LF directly would turn an existing CR LF into CR CR LF.
  text.Replace("\r\n", "\n");
  text.Replace("\n", "\r\n");
  return text;
}

STRING FirstLine(const STRING& text)
{
  if (!text.NotNull()) return STRING("");
  STRING line = text;
  line.Replace("\r", "\n");
  return line.Token(0, "\n");
}
