// The install flow without pages: an unattended installation.

#include <memory>

#include "app.h"
#include "filesinuse.h"
#include "install/install.h"
#include "install/installrules.h"
#include "install/shortcuts.h"
#include "osys.h"
#include "ovalo.h"
#include "setuptable.h"
#include "unattended.h"
#include "wincontrols.h"
#include "windows.h"

namespace {

struct SILENTCOPY {
  PROGRESSBAR* bar;
  bool copied;
};

DWORD WINAPI SilentCopyWorker(void* parameter)
{
  SILENTCOPY& copy = *static_cast<SILENTCOPY*>(parameter);
  copy.copied = CopyProduct(nullptr, copy.bar);
  return 0;
}

// The copy on a thread of its own while this thread keeps the progress window
// alive; without /VERYSILENT a window with the product title and a bar by bytes.
bool RunCopy()
{
  std::unique_ptr<WINDOW> window;
  std::unique_ptr<PROGRESSBAR> bar;
  if (!VerySilent()) {
    window.reset(new WINDOW(WS_POPUP | WS_CAPTION | WS_BORDER, ProductTitle, 0, 0, 420, 90, nullptr, 0));
    window->AutoDestroy = 1;
    RECT client = window->GetClientRect();
    bar.reset(new PROGRESSBAR(window->hWnd, 901));
    bar->Move(12, (client.bottom - 20) / 2, client.right - 24, 20);
    window->Center(WINDOW(nullptr));
    ShowWindow(window->hWnd, SW_SHOWNORMAL);
    UpdateWindow(window->hWnd);
  }

  SILENTCOPY copy{bar.get(), false};
  HANDLE thread = OSYS::CreateThread(SilentCopyWorker, &copy);
  if (!thread) {
    LogPrintf("SilentInstall no thread for the copy: it runs here\n");
    SilentCopyWorker(&copy);
    return copy.copied;
  }
  // The bar shows what the worker publishes when this loop serves its messages.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  CloseHandle(thread);
  return copy.copied;
}

} // namespace

int SilentInstall(const STRING& earlierfolder, const STRING& installedversion, bool& copied)
{
  copied = false;
  MODECHOICE choice = ChooseMode(earlierfolder, installedversion, SetupValue("AppVersion"));
  if (choice.Mode) InstallMode = choice.Mode;
  LogPrintf("SilentInstall installation mode %s\n", InstallMode.Buffer);

  STRING dir = GetArgValue("DIR", 0);
  if (dir.NotNull()) {
    // An earlier installation fixes the folder, as the destination page does.
    if (InstallMode == "0")
      InstallFolder = dir;
    else
      LogPrintf("SilentInstall /DIR:%s ignored: the earlier installation's folder %s stays\n", dir.Buffer,
                InstallFolder.Buffer);
  }
  int n = InstallFolder.Length();
  if (n > 0 && InstallFolder[n - 1] == '\\') InstallFolder.DeleteRight(1);
  if (!IsUsableInstallFolder(InstallFolder)) {
    LogPrintf("SilentInstall the destination %s is refused: it must be an absolute folder and not a drive root\n",
              NullGuard(InstallFolder, "SilentInstall"));
    return SETUPEXIT_DESTINATION;
  }
  LogPrintf("SilentInstall destination %s\n", InstallFolder.Buffer);

  FILESINUSE::Settle(nullptr, InstallFolder, SetupValue("IniKey", ""), false);
  copied = true;
  if (!RunCopy()) {
    LogPrintf("SilentInstall the extraction failed: nothing is registered\n");
    return SETUPEXIT_EXTRACTION;
  }
  LogPrintf("SilentInstall files copied and the uninstall entry written\n");
  MakeDefaultShortcuts(TestArg("ALLUSERS") != 0, TestArg("NOSHORTCUTS") != 0, TestArg("NODESKTOP") != 0);
  LogPrintf("SilentInstall shortcuts made; start-menu folder %s\n", StartmenuFolder.Buffer);
  if (!RestartPending()) return SETUPEXIT_OK;
  LogPrintf("SilentInstall files in use are replaced at the next restart\n");
  return SETUPEXIT_RESTART;
}
