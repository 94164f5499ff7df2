#include "uninstall.h"

#include "ovalo.h"

// Placeholder until the remove flow lands.
int UninstallMain(const char*)
{
  LogPrintf("UninstallMain: the remove flow is not built yet\n");
  return 0;
}
