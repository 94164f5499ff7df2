#include "install/shortcuts.h"

#include <windows.h>
#include <intshcut.h>
#include <io.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "install/install.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "safepath.h"
#include "setuptable.h"

namespace {

// A path of any length in the wide form that IPersistFile takes.
std::wstring Wide(const char* text)
{
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // n includes the ending zero, so the string's size is one more than the text and callers should
  // use c_str(). A failed conversion leaves a single zero, which reads as an empty path.
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
  return wide;
}

// A shell folder without its trailing backslash; null when the system has none.
STRING ShellFolder(unsigned number)
{
  STRING folder = OSYS::GetWin32SystemPath(number);
  // Callers put "\\" between folder and name themselves, so one left here would be doubled.
  if (folder.Length() > 0 && folder[folder.Length() - 1] == '\\') folder.DeleteRight(1);
  return folder;
}

// Adds name to a "|" list.
void AddName(STRING& list, const char* name)
{
  if (list.Length() > 0) list.Append("|");
  list.Append(name);
}

} // namespace

STRING StripMarkers(const char* target)
{
  // Null becomes "", so callers can compare or join the result at once. Mixed markers go too:
  // "*#app.exe" gives "app.exe".
  if (!target) return STRING("");
  while (*target == '*' || *target == '#') target++;
  return STRING(target);
}

bool IsWebAddress(const char* target)
{
  STRING clean = StripMarkers(target);
  // Markers are stripped here as well, so a raw item target and a cleaned one give the same
  // answer. Other schemes count as file names.
  return _strnicmp(clean, "http://", 7) == 0 || _strnicmp(clean, "https://", 8) == 0;
}

// The calling thread must have COM initialised, as MakeShortcuts does. The result separates a
// missing COM object or interface (SHORTCUT_NOOBJECT) from a link whose file could not be written
// (SHORTCUT_NOTSAVED); MakeShortcuts lists the name in the second case but not in the first.
int SaveShellLink(const char* path, const char* description, const char* target,
                   const char* arguments, const char* workfolder, const char* iconfile, int iconindex)
{
  IShellLinkA* link = nullptr;
  HRESULT hres = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link));
  if (!AssertCheck(SUCCEEDED(hres) ? 1 : 0, "SUCCEEDED(hres)", __FILE__, __LINE__, nullptr, 0) || !link)
    return SHORTCUT_NOOBJECT;
  link->SetDescription(description);
  link->SetPath(target);
  link->SetArguments(arguments ? arguments : "");
  link->SetWorkingDirectory(workfolder);
  // Without an icon file no location is set, and the shell shows the target's own icon.
  if (iconfile) link->SetIconLocation(iconfile, iconindex);

  int result = SHORTCUT_NOOBJECT;
  IPersistFile* persist = nullptr;
  hres = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  if (AssertCheck(SUCCEEDED(hres) ? 1 : 0, "SUCCEEDED(hres)", __FILE__, __LINE__,
                  "Programgroup entry or desktop icon", 0) && persist) {
    result = SUCCEEDED(persist->Save(Wide(path).c_str(), TRUE)) ? SHORTCUT_SAVED : SHORTCUT_NOTSAVED;
    persist->Release();
  }
  link->Release();
  if (result == SHORTCUT_NOTSAVED) LogPrintf("SaveShellLink cannot save %s\n", path);
  return result;
}

int SaveInternetShortcut(const char* path, const char* url)
{
  IUniformResourceLocatorA* shortcut = nullptr;
  HRESULT hres = CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IUniformResourceLocatorA, reinterpret_cast<void**>(&shortcut));
  if (!AssertCheck(SUCCEEDED(hres) ? 1 : 0, "SUCCEEDED(hres)", __FILE__, __LINE__, nullptr, 0) || !shortcut)
    return SHORTCUT_NOOBJECT;
  shortcut->SetURL(url, IURL_SETURL_FL_GUESS_PROTOCOL);
  int result = SHORTCUT_NOOBJECT;
  IPersistFile* persist = nullptr;
  hres = shortcut->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  if (AssertCheck(SUCCEEDED(hres) ? 1 : 0, "SUCCEEDED(hres)", __FILE__, __LINE__,
                  "Programgroup entry or desktop icon", 0) && persist) {
    // Kept in a variable because Save and SaveCompleted must be given the same path.
    std::wstring wide = Wide(path);
    result = SUCCEEDED(persist->Save(wide.c_str(), TRUE)) ? SHORTCUT_SAVED : SHORTCUT_NOTSAVED;
    persist->SaveCompleted(wide.c_str());
    persist->Release();
  }
  shortcut->Release();
  if (result == SHORTCUT_NOTSAVED) LogPrintf("SaveInternetShortcut cannot save %s\n", path);
  return result;
}

STRING DesktopItem(const STRING& options)
{
  STRING desktop;
  STRINGARRAY items = ListItems(options);
  for (int i = 0; i < items.Count(); i++) {
    STRING item = *items.Get(i);
    STRING target = ItemField(item, 1);
    if (target.Length() == 0 || target[0] != '*') continue;
    STRING arguments = ItemField(item, 2);
    // Each marked item overwrites the one before, so the last '*' item wins; without one the
    // result stays null. "Tool;*tool.exe;-x;tool.ico:2" gives "Tool;#tool.exe;-x": the marker
    // changes and the icon field is dropped.
    desktop = ItemField(item, 0);
    desktop.MakeNotNull();
    desktop.Append(";#").Append(target.Mid(1)).Append(";").Append(arguments.NotNull() ? arguments.Buffer : "");
  }
  return desktop;
}

void MakeShortcuts(int startmenuwanted, int desktopwanted, const STRING& startmenufolder,
                   const STRING& desktopfolder, const STRING& desktopitem)
{
  HRESULT com = CoInitialize(nullptr);

  STRING work("");
  if (startmenuwanted) {
    CreateDirectoryA(startmenufolder, nullptr);
    work = SetupValue("StartmenuOpts", "");
    if (static_cast<int>(SetupValue("StartmenuUninstall", "0")) != 0) {
      STRING name = OSYS::GetStringFromResource(2998);
      name.Replace("$PROGRAM", SetupValue("AppName", ""));
      // The product key is quoted: it may hold blanks.
      STRING item = name || ";setup.exe;-remove \"" || SetupValue("IniKey", "") || "\"" || Scope.RemoveSwitch() ||
                    ";setup.exe:1";
      if (work.Length() > 0) work.Append("|");
      work.Append(item);
    }
  }
  if (desktopwanted && desktopitem.NotNull()) {
    if (work.Length() > 0) work.Append("|");
    work.Append(desktopitem);
  }

  STRING menufiles(""), desktopfiles("");
  STRINGARRAY items = ListItems(work);
  for (int i = 0; i < items.Count(); i++) {
    STRING item = *items.Get(i);
    STRING name = ItemField(item, 0);
    STRING target = ItemField(item, 1);
    target.MakeNotNull();
    // A link name is a file in its folder, never a way out of it.
    if (!IsSafeRelativePath(name)) {
      LogPrintf("MakeShortcuts skips the link name %s\n", NullGuard(name, "MakeShortcuts"));
      continue;
    }
    bool ondesktop = target.Length() > 0 && target[0] == '#';
    STRING clean = StripMarkers(target);

    if (IsWebAddress(clean)) {
      // Internet shortcuts never go to the desktop: the desktop copy of a web
      // item is left out (its start-menu twin is made from the item itself).
      if (ondesktop || !startmenuwanted) continue;
      // A shortcut whose file could not be written is still listed (and logged).
      if (SaveInternetShortcut(startmenufolder || "\\" || name || ".URL", clean) != SHORTCUT_NOOBJECT)
        AddName(menufiles, name);
      continue;
    }

    STRING folder = ondesktop ? desktopfolder : startmenufolder;
    if (!ondesktop && !startmenuwanted) continue;
    STRING arguments = ItemField(item, 2);
    STRING icon = ItemField(item, 3);
    STRING iconpath;
    int iconindex = 0;
    if (icon.NotNull()) {
      STRING iconfile = icon.Token(0, ":");
      iconfile.MakeNotNull();
      iconindex = static_cast<int>(icon.Token(1, ":"));
      iconpath = InstallFolder || "\\" || iconfile;
    }
    STRING path = InstallFolder || "\\" || clean;
    if (SaveShellLink(folder || "\\" || name || ".LNK", name, path, arguments, InstallFolder,
                      icon.NotNull() ? iconpath.Buffer : nullptr, iconindex) != SHORTCUT_NOOBJECT)
      AddName(ondesktop ? desktopfiles : menufiles, name);
  }

  if (SUCCEEDED(com)) CoUninitialize();

  STRING key = SetupValue("IniKey");
  if (key.Length() == 0) return;
  REGISTRY entry(key, UninstallBase, Scope.Root());
  if (menufiles.Length() > 0 && startmenuwanted) {
    entry.Write("UninstallStartmenu", startmenufolder);
    entry.Write("UninstallStartmenuFiles", menufiles);
  }
  if (desktopfiles.Length() > 0) entry.Write("UninstallDesktopFiles", desktopfiles);
}

namespace {

// The start-menu folder below programs, then the shortcuts.
void MakeChosenShortcuts(int startmenuwanted, const STRING& programs, int desktopwanted,
                         const STRING& desktopfolder, const STRING& desktopitem)
{
  STRING name = SetupValue("StartmenuName", "");
  StartmenuFolder = programs || "\\" || name;
  // A refused name costs the start-menu entries only; the desktop icon is still made.
  // StartmenuFolder is already set, but MakeShortcuts does not create it when startmenuwanted is
  // 0.
  if (startmenuwanted && !IsSafeRelativePath(name)) {
    LogPrintf("ShortcutsPage the start-menu name %s leaves the programs folder: no start-menu entries\n",
              name.Buffer);
    startmenuwanted = 0;
  }
  MakeShortcuts(startmenuwanted, desktopwanted, StartmenuFolder, desktopfolder, desktopitem);
}

} // namespace

int ShortcutsPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  STRING desktopitem = DesktopItem(SetupValue("StartmenuOpts"));
  int desktopsetting = desktopitem.NotNull() ? static_cast<int>(SetupValue("DesktopIcon", "1")) : 0;
  STRING allusers = ShellFolder(10);
  STRING user = ShellFolder(0);
  STRING desktopfolder = ShellFolder(8);

  HWND h = page.hWnd;
  bool samemode = InstallMode == "1";
  int preselected = samemode ? 223 : 221;
  CheckRadioButton(h, 221, 223, preselected);
  SetFocus(GetDlgItem(h, preselected));
  ShowWindow(GetDlgItem(h, 241), desktopsetting ? SW_SHOW : SW_HIDE);
  CheckDlgButton(h, 241, desktopsetting >= 2 && !samemode ? BST_CHECKED : BST_UNCHECKED);
  // A per-user installation puts nothing into the start menu of all users.
  if (Scope.PerUser || !allusers.NotNull() || _access(allusers, 4) != 0) {
    EnableWindow(GetDlgItem(h, 222), FALSE);
    allusers = user;
  }

  int outcome = frame.RunPage();
  if (outcome != 10781) return outcome;

  int startmenuwanted = IsDlgButtonChecked(h, 223) != BST_CHECKED;
  bool useronly = IsDlgButtonChecked(h, 221) == BST_CHECKED || IsDlgButtonChecked(h, 222) != BST_CHECKED;
  int desktopwanted = IsDlgButtonChecked(h, 241) == BST_CHECKED;
  MakeChosenShortcuts(startmenuwanted, useronly ? user : allusers, desktopwanted, desktopfolder, desktopitem);
  return 10781;
}

void MakeDefaultShortcuts(bool allusers, bool nostartmenu, bool nodesktop)
{
  STRING desktopitem = DesktopItem(SetupValue("StartmenuOpts"));
  int desktopsetting = desktopitem.NotNull() ? static_cast<int>(SetupValue("DesktopIcon", "1")) : 0;
  STRING programs = ShellFolder(0);
  if (allusers && Scope.PerUser) {
    LogPrintf("MakeDefaultShortcuts /ALLUSERS ignored: the installation is for the current user only\n");
  } else if (allusers) {
    STRING common = ShellFolder(10);
    if (common.NotNull() && _access(common, 4) == 0)
      programs = common;
    else
      LogPrintf("MakeDefaultShortcuts no programs folder of all users: the user's own is used\n");
  }
  // As the page preselects: nothing new for the same version again.
  bool samemode = InstallMode == "1";
  int startmenuwanted = !samemode && !nostartmenu;
  int desktopwanted = desktopsetting >= 2 && !samemode && !nodesktop;
  MakeChosenShortcuts(startmenuwanted, programs, desktopwanted, ShellFolder(8), desktopitem);
}
