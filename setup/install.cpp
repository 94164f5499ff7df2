// The install flow: setup.cfg, the earlier installation, the wizard's seven
// pages, and what follows the wizard.

#include "install.h"

#include "main.h"
#include "osys.h"
#include "ovalo.h"
#include "winmisc.h"

STRING ProductTitle("");
STRING InstallFolder("");
STRING InstallMode("0");
STRING StartmenuFolder("");

const char* const UninstallBase = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

int InstallMain()
{
  if (!SetupTable.Load("setup.cfg")) {
    ShowError(nullptr, OSYS::GetStringFromResource(2900), "File SETUP.CFG not found.\r(Program already installed?)");
    return 0;
  }
  LogPrintf("InstallMain the wizard is not built yet\n");
  return 0;
}
