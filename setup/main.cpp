// SetupMain: names the application, loads the language library and the
// product's hook library, and runs the order, remove or install flow.

#include "main.h"

#include "app.h"
#include "install/install.h"
#include "order/order.h"
#include "osysfile.h"
#include "ovalo.h"
#include "unattended.h"
#include "uninstall/uninstall.h"

SETUPHOOKPROC fpSetupHook = SETUP::SetupHookDummy;
NEWSETUPHOOKPROC fpNewSetupHook = SETUP::NewSetupHookDummy;

int WINAPI SETUP::SetupHookDummy(int, const char*) { return 1; }

int WINAPI SETUP::NewSetupHookDummy(int code, int number, HWND, HWND, INT_PTR, INT_PTR value)
{
  LogPrintf("SETUP::NewSetupHookDummy %d %d %08x\n", code, number, static_cast<unsigned>(value));
  return 1;
}

namespace {

// The hook library beside the executable, by its full path only: a
// SETUPHOOK.dll in the current folder or on the search path is never loaded.
HMODULE LoadHookLibrary(const char* programpath)
{
  STRING path = JoinPath(DirectoryOfPath(programpath), "SETUPHOOK.dll");
  HMODULE library = LoadLibraryA(path);
  LogPrintf("SetupMain hook library %s %s\n", static_cast<const char*>(path), library ? "loaded" : "not loaded");
  if (!library) return nullptr;
  fpSetupHook = reinterpret_cast<SETUPHOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library, "SetupHook")));
  AssertCheck(fpSetupHook != nullptr, "fpSetupHook", __FILE__, __LINE__, path, 0);
  fpNewSetupHook =
      reinterpret_cast<NEWSETUPHOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library, "NewSetupHook")));
  return library;
}

} // namespace

int SetupMain(int, char** argv)
{
  LoadLanguageLibrary(argv[0], "setup", "1.00");
  if (TestArg("AUTODIR")) SetCurrentDirectoryA(DirectoryOfPath(argv[0]));

  if (HelpWanted()) {
    ShowHelp();
    return 0;
  }

  // Nobody answers a box in an unattended run: a failed assertion goes to the logs.
  if (Unattended()) SetQuietAssertions(1);
  HMODULE hooklibrary = LoadHookLibrary(argv[0]);

  int code = 0;
  if (TestArgValue("ORDER", 0))
    OrderMain();
  else if (TestArgValue("REMOVE", 0))
    code = UninstallMain(argv[0]);
  else
    code = InstallMain();

  if (hooklibrary) {
    // Both pointers lead into the library that goes now.
    fpSetupHook = nullptr;
    fpNewSetupHook = nullptr;
    FreeLibrary(hooklibrary);
  }
  LogPrintf("SetupMain exit code %d\n", FlowExitCode(code));
  return FlowExitCode(code);
}
