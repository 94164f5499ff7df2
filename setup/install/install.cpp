// The install flow: setup.cfg, the earlier installation, the wizard's seven
// pages, and the clean-up, closing message and start-menu window after it.

#include "install/install.h"

#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "app.h"
#include "elevation.h"
#include "filesinuse.h"
#include "hookqex.h"
#include "install/installrules.h"
#include "install/journal.h"
#include "install/uninstallentry.h"
#include "installscope.h"
#include "main.h"
#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"
#include "safepath.h"
#include "setuptable.h"
#include "shipment.h"
#include "unattended.h"
#include "winmisc.h"

STRING InstallMode("0");
STRING StartmenuFolder("");

namespace {

// Files are cleaned up from the installation folder only when this run put
// files there: a wizard cancelled before copying leaves an earlier
// installation's folder alone.
bool CopyPageEntered = false;

int CopyStep(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Cancelled because programs hold the files: back to the page before, nothing copied.
  if (!FILESINUSE::Settle(frame.Hwnd(), InstallFolder, SetupValue("IniKey", ""), false)) return 10780;
  CopyPageEntered = true;
  return CopyPage(frame, page);
}

// The wizard's pages; the question for whom the product is installed comes
// first when setup.cfg lets the user choose, else the walk starts at welcome.
const SETUPSTEP ScopeSteps[] = {
    {8, 3040, 3041, 2025, nullptr, ScopePage, 0},
    {1, 2912, 2913, 2001, nullptr, WelcomePage, 0},
    {2, 2904, 2905, 2003, nullptr, LicencePage, 0},
    {3, 2902, 2903, 2002, nullptr, DestinationPage, 0},
    {4, 2906, 2907, 2004, nullptr, CopyStep, 0},
    {5, 2916, 2917, 2005, nullptr, ShortcutsPage, 0},
    {6, 2914, 2915, 2006, nullptr, AdvertisementPage, 0},
    {7, 2918, 2919, 2009, nullptr, FinishPage, 0},
    {0, 0, 0, 0, nullptr, nullptr, 0},
};
const SETUPSTEP* const InstallSteps = ScopeSteps + 1;
const int FinalStep = 7;

// Says that a run cannot go on: in the log, and to an interactive user in a box of string id.
int Refuse(int id, const char* logline, int code)
{
  LogPrintf("InstallMain %s: nothing installed, exit code %d\n", logline, code);
  if (!Unattended()) {
    STRING text = OSYS::GetStringFromResource(id);
    text.Replace("$PROGRAM", SetupValue("AppName", ""));
    ShowError(nullptr, BoxCaption(), text);
  }
  return code;
}

// A run for every user without administrator rights runs again elevated with
// extra appended to its arguments: -1 when this process goes on, else its exit code.
int ElevateForMachine(const char* extra)
{
  STRING text = OSYS::GetStringFromResource(3045);
  text.Replace("$PROGRAM", SetupValue("AppName", ""));
  return ElevateThisRun(extra, BoxCaption(), text, SETUPEXIT_CANCELLED);
}

// Whom this run installs for, from InstallScope, the switches and the
// installations there are: -1 when it goes on (Scope set, ask true when the
// wizard asks), else the exit code.
int ChooseScope(const STRING& key, bool& ask)
{
  ask = false;
  SCOPEREQUEST request;
  STRING setting = SetupValue("InstallScope", "");
  request.Setting = ParseScopeSetting(setting);
  if (request.Setting == SCOPESETTING_UNKNOWN) {
    LogPrintf("InstallMain InstallScope %s is unknown: the product is installed for all users\n", setting.Buffer);
    request.Setting = SCOPESETTING_MACHINE;
  }
  request.CurrentUser = TestArg("CURRENTUSER") != 0;
  request.AllUsers = TestArg("ALLUSERS") != 0;
  request.Unattended = Unattended();
  request.MachineInstalled = IsRegistered(HKEY_LOCAL_MACHINE, key);
  request.UserInstalled = IsRegistered(HKEY_CURRENT_USER, key);
  int scope = DecideScope(request);
  switch (scope) {
  case SCOPE_NOTALLOWED:
    return Refuse(3044, "/CURRENTUSER: the product is installed for all users only", SETUPEXIT_DESTINATION);
  case SCOPE_MACHINEONLY:
    return Refuse(3042, "the product is installed for all users, not for the current user", SETUPEXIT_DESTINATION);
  case SCOPE_USERONLY:
    return Refuse(3043, "the product is installed for the current user, not for all users", SETUPEXIT_DESTINATION);
  case SCOPE_ASK:
    ask = true;
    return -1;
  }
  Scope.PerUser = scope == SCOPE_USER;
  LogPrintf("InstallMain installation for %s\n", Scope.PerUser ? "the current user" : "all users");
  return Scope.PerUser ? -1 : ElevateForMachine("");
}

// A dead run's journal lies in the entry of the scope it installed into; while
// the wizard has still to ask, that is any scope whose entry exists.
void RecoverDeadRun(const STRING& key, bool ask)
{
  if (!ask) {
    JournalRecover(!Unattended());
    return;
  }
  for (bool peruser : {false, true}) {
    Scope.PerUser = peruser;
    if (EntryExists(Scope.RootKey(), key)) JournalRecover(!Unattended());
  }
  Scope.PerUser = false;
}

// Set by the scope page when the product goes to all users and this process lacks the rights.
bool MachineRunWanted = false;

void DeleteAfterExtract()
{
  STRINGARRAY items = ListItems(SetupValue("DeleteAfterExtract"));
  for (int i = 0; i < items.Count(); i++) {
    const STRING& item = *items.Get(i);
    if (!IsSafeRelativePath(item)) {
      LogPrintf("InstallMain DeleteAfterExtract skips %s: not a name inside the installation folder\n",
                static_cast<const char*>(item));
      continue;
    }
    STRING path = JoinPath(InstallFolder, item);
    BOOL deleted = DeleteFileA(path);
    LogPrintf("InstallMain DeleteAfterExtract %s %s\n", static_cast<const char*>(path), deleted ? "deleted" : "not deleted");
  }
}

void ShowClosingMessage()
{
  STRING appname = SetupValue("AppName", "");
  STRING caption = OSYS::GetStringFromResource(2900);
  caption.Append(" ").Append(appname);
  STRING text = OSYS::GetStringFromResource(2994);
  text.Replace("$PROGRAM", appname);
  ShowInfo(nullptr, caption, text);
}

} // namespace

STRING BoxCaption()
{
  STRING caption = OSYS::GetStringFromResource(2900);
  caption.Replace("Ovalo", SetupValue("AppName", ""));
  return caption;
}

int ScopePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // An administrator is offered every user, anybody else themselves.
  ELEVATOR elevator;
  bool elevated = elevator.Elevated();
  STRING choice(Scope.PerUser || !elevated ? "0" : "1");
  page.AddItem(new RADIOITEM(221, &choice, 0));
  page.AddItem(new RADIOITEM(222, &choice, 1));
  int outcome = frame.RunPage();
  if (outcome != 10781) return outcome;
  Scope.PerUser = choice == "0";
  LogPrintf("ScopePage installation for %s\n", Scope.PerUser ? "the current user" : "all users");
  InstallFolder = DefaultInstallFolder();
  if (!Scope.PerUser && !elevated) {
    MachineRunWanted = true;
    frame.End();
    return 0;
  }
  return outcome;
}

int InstallMain()
{
  bool unattended = Unattended();
  if (!Shipment.LoadTable(SetupTable, "setup.cfg")) {
    if (unattended)
      LogPrintf("InstallMain setup.cfg not found: nothing installed\n");
    else
      ShowError(nullptr, OSYS::GetStringFromResource(2900), "File SETUP.CFG not found.\r(Program already installed?)");
    return SETUPEXIT_NOCONFIG;
  }
  if (unattended && SetupValue("IniKey", "").Length() == 0) {
    LogPrintf("InstallMain setup.cfg names no IniKey: nothing installed\n");
    return SETUPEXIT_NOCONFIG;
  }
  STRING key = SetupValue("IniKey", "");
  bool ask = false;
  int refused = ChooseScope(key, ask);
  if (refused >= 0) return refused;
  // One installation or removal of a product at a time.
  PRODUCTLOCK lock(key, 0);
  if (!lock.Held()) {
    if (!unattended) ShowAlreadyRunning(SetupValue("AppName", ""));
    return SETUPEXIT_RUNNING;
  }
  if (CompareNoCase(SetupValue("AppName", ""), "QEX", 1) == 0 && fpNewSetupHook == SETUP::NewSetupHookDummy)
    fpNewSetupHook = SETUP::NewSetupHookQEX;
  if (fpSetupHook) fpSetupHook(0, nullptr);
  if (fpNewSetupHook) fpNewSetupHook(0, LanguageId, nullptr, nullptr, 0, reinterpret_cast<INT_PTR>(&SetupTable));
  ApplyLanguageKeys(SetupTable);
  // A copy of this product that died earlier is taken back before anything is read from it.
  RecoverDeadRun(key, ask);

  STRING appname = SetupValue("AppName", "");
  ProductTitle = appname;
  ProductTitle.Append(" ").Append(SetupValue("AppVersion"));
  SetupValue("Advertise", "");

  STRING earlier, installedversion;
  // Nothing is installed when the wizard asks, and no key is made before it has.
  if (!ask) {
    REGISTRY entry(key, UninstallBase, Scope.Root());
    earlier = entry.ReadString("UninstallPath");
    installedversion = entry.ReadString("DisplayVersion");
  }
  InstallFolder = earlier.NotNull() && IsDirectory(earlier) ? earlier : DefaultInstallFolder();
  LogPrintf("InstallMain installation folder %s\n", static_cast<const char*>(InstallFolder));

  std::unique_ptr<SETUPDIALOG> frame;
  int result, code;
  if (unattended) {
    code = SilentInstall(earlier, installedversion, CopyPageEntered);
    result = code == SETUPEXIT_OK || code == SETUPEXIT_RESTART;
  } else {
    frame.reset(new SETUPDIALOG(OSYS::GetStringFromResource(2900), OSYS::GetStringFromResource(2987), 0, -1));
    STRING title = frame->GetText();
    title.Replace("Ovalo", appname);
    SetWindowTextA(frame->Hwnd(), title);
    frame->PageHook = fpNewSetupHook;
    result = frame->RunSteps(ask ? ScopeSteps : InstallSteps, FinalStep);
    code = result == 1 ? SETUPEXIT_OK : SETUPEXIT_CANCELLED;
    if (MachineRunWanted) {
      // The elevated run takes over, the product's lock included.
      lock.Release();
      ShowWindow(frame->Hwnd(), SW_HIDE);
      int elevated = ElevateForMachine(" /ALLUSERS");
      return elevated >= 0 ? elevated : SETUPEXIT_CANCELLED;
    }
  }
  LogPrintf("InstallMain wizard returned %d\n", result);

  if (fpSetupHook && result == 1) fpSetupHook(1, InstallFolder);
  if (fpNewSetupHook) fpNewSetupHook(1, result, nullptr, nullptr, 0, 0);
  // A copy that did not end in a registered installation is taken back; its
  // files are gone then, and a file of the old installation must not be.
  int undone = JournalFinish(result, !unattended);
  if (CopyPageEntered && !undone) DeleteAfterExtract();
  // Reading the entry made its key when there was none: a run that registered
  // no installation leaves no empty key behind, whether it copied or not.
  RemoveEmptyUninstallEntry(key);
  if (unattended) return code;
  ShowWindow(frame->Hwnd(), SW_HIDE);

  if (result == 1) {
    if (atol(SetupValue("NoFinalPopup", "0")) == 0) ShowClosingMessage();
    // Nothing to open when no start-menu folder was made.
    if (IsDirectory(StartmenuFolder))
      ShellExecuteA(nullptr, "open", StartmenuFolder, nullptr, StartmenuFolder, SW_SHOWNORMAL);
  }
  return code;
}
