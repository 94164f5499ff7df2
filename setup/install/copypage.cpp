// The copy page: a progress bar, the wizard's buttons locked, and the copy
// worker on a thread of its own, which extracts the product archives, copies
// the CopyToDest files, writes the uninstall entry and unlocks the wizard.

#include <windows.h>

#include <map>
#include <string>

#include "install/install.h"
#include "install/journal.h"
#include "install/uninstallentry.h"
#include "main.h"
#include "osys.h"
#include "osysfile.h"
#include "safepath.h"
#include "setuptable.h"
#include "shipment.h"
#include "unattended.h"
#include "unzip/unzipper.h"
#include "wincontrols.h"
#include "winmisc.h"

namespace {

// Built by the page on its stack; lives until the worker has ended.
struct COPYWORK {
  SETUPDIALOG& frame;
  PROGRESSBAR& progress;
  DATADIALOG& page;
  // Set while the worker runs; cleared before it enables a button, so that
  // an outcome seen afterwards comes from a button the worker enabled.
  volatile LONG busy;
};

// The bar moves by bytes of the entries that are in place, also within an
// entry. The worker only publishes the percentage when it changes: the page
// shows it from its own thread, so extraction never waits for a paint.
struct PROGRESS {
  PROGRESSBAR* bar;
  unsigned long long base;  // bytes of the entries before the current one
  unsigned long long entry; // bytes of the current entry written so far
  unsigned long long total;
  int shown; // the page starts the bar at 0
};

void ShowProgress(PROGRESS& p, unsigned long long done)
{
  if (p.total == 0) return; // nothing to divide by: the bar jumps to 100 at the end
  int percent;
  if (done >= p.total)
    percent = 100;
  else if (done <= ~0ULL / 100)
    percent = static_cast<int>(done * 100 / p.total);
  else // done * 100 would overflow; total is then far above 100
    percent = static_cast<int>(done / (p.total / 100));
  if (percent == p.shown) return;
  p.shown = percent;
  p.bar->Publish(percent);
}

void EntryProgress(void* context, unsigned long long done)
{
  PROGRESS& p = *static_cast<PROGRESS*>(context);
  p.entry = done;
  ShowProgress(p, p.base + done);
}

// The question after a failed extraction: 1 to try again.
int AskRetry(const char* file)
{
  if (Unattended()) {
    LogPrintf("CopyWorker %s could not be installed: the unattended installation gives up\n", file);
    return 0;
  }
  STRING text = OSYS::GetStringFromResource(2988);
  text.Replace("$FILE", file);
  text.Replace("$PROGRAM", SetupValue("AppName", ""));
  return AskYesNo(nullptr, OSYS::GetStringFromResource(2900), text);
}

// Extraction reports a new file or folder once it is there, and creates the
// files of upcoming entries ahead of the one it writes; a run killed meanwhile
// would leave them behind. So before an archive's first entry, everything its
// entries are going to create is journalled (taking back what never came is
// harmless). Each folder is looked at once; below a new one, nothing is.
class AHEAD {
public:
  // freshfolder: the installation folder did not exist before this copy.
  explicit AHEAD(bool freshfolder) : fresh(freshfolder) {}

  void Entry(const STRING& name)
  {
    if (!IsSafeRelativePath(name)) return; // extraction refuses it
    bool folderentry = name.Buffer[name.Length() - 1] == '/' || name.Buffer[name.Length() - 1] == '\\';
    std::string path = InstallFolder.Buffer;
    bool isnew = fresh;
    for (int i = 0;; i++) {
      STRING field = name.Token(i, "/\\");
      if (field.Length() == 0) break;
      path.append("\\").append(field.Buffer);
      if (!folderentry && name.Token(i + 1, "/\\").Length() == 0) {
        if (isnew || !FileExists(path.c_str())) CopyJournal.FileCreated(path.c_str());
        break;
      }
      auto known = folders.find(path);
      if (known == folders.end()) {
        bool made = isnew || !IsDirectory(path.c_str());
        if (made) CopyJournal.FolderCreated(path.c_str());
        known = folders.emplace(path, made).first;
      }
      isnew = known->second;
    }
  }

private:
  bool fresh;
  std::map<std::string, bool> folders; // folder -> made by this copy
};

// Extracts every entry of one archive into the installation folder and adds
// the entries to the installed-files list and their bytes to sizes. False when
// the user gave up after a failure (the archive that cannot be read counts as one).
bool ExtractArchive(const char* archive, PROGRESSBAR* bar, STRING& installed, INSTALLEDSIZE& sizes, bool freshfolder)
{
  STRING ask = SetupValue("AskOverwrite", "");
  STRING protect = SetupValue("ProtectedFiles", "");
  for (;;) {
    // A missing archive is asked about at once, without the listing's report.
    if (!Shipment.Exists(archive)) {
      LogPrintf("CopyWorker %s is missing\n", archive);
      if (AskRetry(archive)) continue;
      return false;
    }
    Unzipper unzip(archive, ask, protect);
    // Everything the entries create is journalled below before the first is extracted.
    unzip.SetJournal(&CopyJournal, true);
    STRING name;
    unsigned long long size = unzip.First(name);
    // Neither an entry nor a byte: the archive cannot be read.
    if (unzip.Total() == 0 && name.Length() == 0) {
      LogPrintf("CopyWorker cannot read %s\n", archive);
      if (AskRetry(archive)) continue;
      return false;
    }

    AHEAD ahead(freshfolder);
    for (STRING entry = name; entry.Length() > 0; unzip.Next(entry)) ahead.Entry(entry);
    size = unzip.First(name);

    PROGRESS progress{bar, 0, 0, unzip.Total(), 0};
    if (bar) unzip.SetProgress(EntryProgress, &progress);
    for (int index = 0; name.Length() > 0; index++) {
      progress.entry = 0;
      while (!unzip.Extract(name, InstallFolder)) {
        if (!AskRetry(name)) return false;
        progress.entry = 0;
      }
      // The first entry's size is not handed out: what progress reported of it counts.
      progress.base += index == 0 ? progress.entry : size;
      // A file left as it was keeps its own size, as does the first entry's here.
      if (index == 0 || unzip.LeftAlone())
        sizes.Unknown(name);
      else
        sizes.Written(name, size);
      if (bar) ShowProgress(progress, progress.base);
      if (installed.Length() > 0) installed.Append("|");
      installed.Append(name);
      size = unzip.Next(name);
    }
    return true;
  }
}

// Unlocks Back and Cancel after a failure the user gave up on; Next stays off.
void FailureEnding(COPYWORK& work)
{
  HWND frame = work.frame.hWnd;
  InterlockedExchange(&work.busy, 0);
  EnableWindow(GetDlgItem(frame, 10780), TRUE);
  EnableWindow(GetDlgItem(frame, IDCANCEL), TRUE);
}

} // namespace

bool CopyProduct(HWND frame, PROGRESSBAR* bar)
{
  HWND barwindow = bar ? bar->hWnd : nullptr;
  if (fpNewSetupHook) fpNewSetupHook(6, 0, frame, barwindow, 0, static_cast<INT_PTR>(atol(InstallMode)));

  // A previous attempt of this run is taken back before anything is written.
  JournalStart(InstallFolder, SetupValue("IniKey", ""));
  bool freshfolder = CopyJournal.Created(InstallFolder);
  STRING installed("");
  INSTALLEDSIZE sizes;
  if (!ExtractArchive("setup.fil", bar, installed, sizes, freshfolder)) return false;
  if (Shipment.Exists("custom.fil") && !ExtractArchive("custom.fil", nullptr, installed, sizes, false)) return false;

  STRINGARRAY copies = ListItems(SetupValue("CopyToDest"));
  for (int i = 0; i < copies.Count(); i++) {
    STRING item = *copies.Get(i);
    if (!IsSafeRelativePath(item)) {
      LogPrintf("CopyWorker skips CopyToDest item %s: it leaves the installation folder\n", item.Buffer);
      continue;
    }
    if (!CopyJournal.Copy(item, InstallFolder || "\\" || item, CopyFromShipment))
      LogPrintf("CopyWorker cannot copy %s: %s\n", item.Buffer, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    if (installed.Length() > 0) installed.Append("|");
    installed.Append(item);
    sizes.Unknown(item);
  }

  // Shown before the end is announced.
  if (bar) bar->SetPos(100);
  WriteUninstallEntry(installed, &sizes);
  CopyJournal.Commit();
  if (fpSetupHook) fpSetupHook(7, InstallFolder);
  if (fpNewSetupHook) fpNewSetupHook(7, 0, frame, barwindow, 0, 0);
  return true;
}

namespace {

DWORD WINAPI CopyWorker(void* parameter)
{
  COPYWORK& work = *static_cast<COPYWORK*>(parameter);
  HWND frame = work.frame.hWnd;
  SetDlgItemTextA(work.page.hWnd, 201, OSYS::GetStringFromResource(2909));
  if (!CopyProduct(frame, &work.progress)) {
    FailureEnding(work);
    return 0;
  }

  int nocomplete = static_cast<int>(SetupValue("NoCopyComplete", "0"));
  HWND next = GetDlgItem(frame, 10781);
  InterlockedExchange(&work.busy, 0);
  EnableWindow(next, TRUE);
  if (nocomplete == 0) {
    SetDlgItemTextA(work.page.hWnd, 201, OSYS::GetStringFromResource(2911));
    SendMessageA(frame, DM_SETDEFID, 10781, 0);
    PostMessageA(frame, WMU_FOCUSCONTROL, 10781, 0);
  }
  EnableWindow(GetDlgItem(frame, IDCANCEL), TRUE);
  if (nocomplete != 0) PostMessageA(frame, WM_COMMAND, MAKEWPARAM(10781, BN_CLICKED), reinterpret_cast<LPARAM>(next));
  return 0;
}

// Waits for the worker without time limit while letting through the window
// calls it still sends to this thread's windows after a button was enabled.
void WaitForWorker(HANDLE thread)
{
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(thread);
}

} // namespace

int CopyPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  HWND placeholder = GetDlgItem(page.hWnd, 901);
  RECT rect = {0, 0, 0, 0};
  if (placeholder) {
    GetWindowRect(placeholder, &rect);
    MapWindowPoints(nullptr, page.hWnd, reinterpret_cast<POINT*>(&rect), 2);
    DestroyWindow(placeholder);
  }
  PROGRESSBAR progress(page.hWnd, 901);
  progress.Move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  progress.SetPos(0);

  SetFocus(GetDlgItem(frame.hWnd, IDCANCEL));
  EnableWindow(GetDlgItem(frame.hWnd, 10780), FALSE);
  EnableWindow(GetDlgItem(frame.hWnd, 10781), FALSE);
  EnableWindow(GetDlgItem(frame.hWnd, IDCANCEL), FALSE);

  COPYWORK work{frame, progress, page, 1};
  HANDLE thread = OSYS::CreateThread(CopyWorker, &work);
  if (!thread) {
    LogPrintf("CopyPage cannot start the copy worker\n");
    FailureEnding(work);
  }

  // The page ends only through a button the worker enabled: a close request
  // or a key while it runs leaves the page as it is.
  int outcome;
  for (;;) {
    outcome = frame.RunPage();
    bool button = outcome == 10780 || outcome == 10781 || outcome == 0;
    if (button && !work.busy) break;
  }
  if (thread) WaitForWorker(thread);
  // Back after a failure: the page before expects its Next as it left it.
  if (outcome == 10780) EnableWindow(GetDlgItem(frame.hWnd, 10781), TRUE);
  SetFocus(frame.hWnd);
  return outcome;
}
