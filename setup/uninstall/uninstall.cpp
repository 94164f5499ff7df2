#include "uninstall/uninstall.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "app.h"
#include "elevation.h"
#include "filesinuse.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "setupdialog.h"
#include "setupstate.h"
#include "unattended.h"
#include "uninstall/removal.h"
#include "uninstall/uninstallcopy.h"
#include "winmisc.h"

STRING UninstallKey("");
STRING UninstallFolder("");
STRING UninstallName("");
STRING UninstallEverything("0");
STRING UninstallNoticeOffered("0");

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

void RunWizard(const char* caption)
{
  static const SETUPSTEP steps[] = {
      {11, 2932, 2933, 2013, nullptr, FeedbackPage, 0},
      {12, 2934, 2935, 2014, nullptr, ChoicePage, 0},
      {7, 2936, 2937, 2015, nullptr, RemovalPage, 0},
      {0, 0, 0, 0, nullptr, nullptr, 0},
  };
  SETUPDIALOG frame(caption, Text(2997), 0, -1);
  if (fpNewSetupHook) fpNewSetupHook(2, 0, frame.hWnd, nullptr, 0, (INT_PTR)(const char*)UninstallKey);
  frame.PageHook = fpNewSetupHook;
  frame.RunSteps(steps, 7);
  if (fpNewSetupHook) fpNewSetupHook(3, 0, nullptr, nullptr, 0, 0);
}

} // namespace

namespace {

// A log-file switch of the first stage for the copy: the same switch with the
// file made absolute and "-final" before its extension, since the first stage
// keeps its own file open and the copy runs in another folder.
STRING FinalLogSwitch(const STRING& word)
{
  int colon = word.Pos(":");
  STRING name = colon >= 0 ? word.Mid(colon + 1) : STRING("");
  if (name.Length() == 0) name = "logit.log";
  if (CompareNoCase(name, "UNIQUE", 1) == 0) return word;
  DWORD size = GetFullPathNameA(name, 0, nullptr, nullptr);
  std::vector<char> full(size + 1, '\0');
  if (size == 0 || GetFullPathNameA(name, size + 1, full.data(), nullptr) == 0) return word;
  STRING path(full.data());
  int dot = -1, slash = -1;
  for (int i = 0; i < path.Length(); i++) {
    if (path[i] == '.') dot = i;
    if (path[i] == '\\' || path[i] == '/') slash = i;
  }
  if (dot <= slash) dot = path.Length();
  path.Insert("-final", dot);
  return (colon >= 0 ? word.Left(colon) : word) || ":" || path;
}

// The switches the final stage of an unattended removal is given: its own,
// and the logging switches, so that the copy logs as the first stage does.
STRING CopySwitches()
{
  STRING switches(VerySilent() ? "/VERYSILENT" : "/SILENT");
  switches.Append(Scope.RemoveSwitch());
  if (TestArg("REMOVEALL")) switches.Append(" /REMOVEALL");
  if (TestArg("CLOSEAPPLICATIONS")) switches.Append(" /CLOSEAPPLICATIONS");
  for (int i = 1; i < ARGTABLE_SIZE && ArgTable[i].NotNull(); i++) {
    STRING word = ArgTable[i];
    if (word.Length() < 4 || (word[0] != '/' && word[0] != '-') || CompareNoCase(word.Mid(1, 3), "LOG", 1) != 0 ||
        word.Pos("\"") >= 0)
      continue;
    bool logfile = CompareNoCase(word.Mid(1, 5), "LOGIT", 1) == 0 && CompareNoCase(word.Mid(1), "LOGITCLOSE", 1) != 0;
    switches.Append(" \"").Append(logfile ? FinalLogSwitch(word) : word).Append("\"");
  }
  return switches;
}

// The removal without pages; a first stage that waits is told the result
// first, and what its running file kept in the product folder goes after it.
int SilentRemove()
{
  UninstallEverything = TestArg("REMOVEALL") ? "1" : "0";
  LogPrintf("UninstallMain unattended removal of %s, %s\n", UninstallKey.Buffer,
            UninstallEverything == "1" ? "user data too" : "user data kept");
  REMOVAL removal(UninstallKey, UninstallFolder, (int)UninstallEverything);
  FILESINUSE::Settle(nullptr, UninstallFolder, UninstallKey, true);
  RemoveProduct(removal, nullptr, nullptr);
  STRING parent = GetArgValue("PARENT", 0);
  if (parent.NotNull()) {
    DWORD pid = static_cast<DWORD>(strtoul(parent, nullptr, 10));
    TEMPCOPY::ReportToParent(pid, RestartPending() ? SETUPEXIT_RESTART : SETUPEXIT_OK);
    if (TEMPCOPY::WaitForParent(pid, 60000)) {
      removal.RemoveFiles();
      if (removal.Everything) removal.RemoveProductFolder();
    }
  }
  LogPrintf("UninstallMain unattended removal done%s\n",
            RestartPending() ? "; files in use are deleted at the next restart" : "");
  return RestartPending() ? SETUPEXIT_RESTART : SETUPEXIT_OK;
}

// The scope the entry was made in: the current user's when the command says
// so, or when only the current user has an entry of that name.
void FindScope(const char* productkey)
{
  Scope.PerUser = TestArg("CURRENTUSER") || (!EntryExists(HKEY_LOCAL_MACHINE, productkey) &&
                                              EntryExists(HKEY_CURRENT_USER, productkey));
  LogPrintf("UninstallMain the entry of %s is looked for below %s\n", productkey,
            Scope.PerUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE");
}

} // namespace

int UninstallMain(const char* programpath)
{
  bool unattended = Unattended();
  UninstallKey = GetArgValue("REMOVE", 0);
  UninstallKey.MakeNotNull();
  FindScope(UninstallKey);
  // REGISTRY creates the key it opens: an unknown product must leave no empty entry behind.
  if (UninstallKey.Length() > 0 && EntryExists(Scope.RootKey(), UninstallKey)) {
    REGISTRY entry(UninstallKey, UninstallBase, Scope.Root());
    UninstallFolder = entry.ReadString("UninstallPath");
    UninstallName = entry.ReadString("AppName");
  }
  UninstallFolder.MakeNotNull();
  UninstallName.MakeNotNull();
  if (UninstallName.Length() == 0) UninstallName = UninstallKey;

  STRING caption = Text(2901);
  caption.Replace("Ovalo", UninstallName);
  if (UninstallFolder.Length() == 0 || UninstallKey.Length() == 0) {
    if (unattended)
      LogPrintf("UninstallMain no uninstall entry with a folder for \"%s\": nothing removed\n", UninstallKey.Buffer);
    else
      ShowError(nullptr, "Ovalo Uninstall", "Files missing or this software has already been uninstalled!");
    return SETUPEXIT_REMOVALKEY;
  }
  STRING question = Text(2989);
  question.Replace("$PROGRAM", UninstallName);

  if (!Scope.PerUser) {
    STRING refused = Text(3046);
    refused.Replace("$PROGRAM", UninstallName);
    int elevated = ElevateThisRun("", caption, refused, SETUPEXIT_CANCELLED);
    if (elevated >= 0) return elevated;
  }

  STRING temp(getenv("TEMP"));
  TEMPCOPY::RemoveStale(temp, TEMPCOPY::OwnFolder(programpath));
  bool final = TestArg("FINAL") != 0;
  // The final stage may start while the first stage is still ending.
  std::unique_ptr<PRODUCTLOCK> lock(new PRODUCTLOCK(UninstallKey, final ? 30000 : 0));
  if (!lock->Held()) {
    if (!unattended) ShowAlreadyRunning(UninstallName);
    return SETUPEXIT_RUNNING;
  }
  if (!final) {
    if (!unattended && !AskYesNo(nullptr, caption, question)) return SETUPEXIT_CANCELLED;
    lock->Release(); // the copy takes it over
    if (unattended) {
      int code = TEMPCOPY::StartAndWait(programpath, UninstallFolder, UninstallKey, CopySwitches());
      if (code >= 0) return code;
      LogPrintf("UninstallMain no copy below TEMP: the removal runs from the product folder\n");
    } else {
      if (TEMPCOPY::Start(programpath, UninstallFolder, UninstallKey)) return SETUPEXIT_OK;
      ShowInfo(nullptr, "Uninst", "Cannot copy to temp.  Local uninstall.");
    }
    lock.reset(new PRODUCTLOCK(UninstallKey, 0));
    if (!lock->Held()) {
      if (!unattended) ShowAlreadyRunning(UninstallName);
      return SETUPEXIT_RUNNING;
    }
  }
  int code = SETUPEXIT_OK;
  if (unattended)
    code = SilentRemove();
  else
    RunWizard(caption);
  TEMPCOPY::RemoveOwnFolder(programpath);
  return code;
}
