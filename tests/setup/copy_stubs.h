/*
 * Keeps the setup table and install settings, and splits lists and fields out of their texts.
 * COPY_WEAK expands to nothing, so these are ordinary definitions and a program can include them
 * in one source file only. SetupValue goes through TableValue, which stores a default in the
 * table, so a later read with another default still gets the first one.
 */
#pragma once
// Until the install flow and the wizard frame are merged: stand-ins for
// the setup table, the install state and RunPage.
#include "install.h"
#include "main.h"
#include "osys.h"
#define COPY_WEAK
COPY_WEAK HASH SetupTable;
COPY_WEAK STRING& TableValue(HASH& table, const char* key, const char* defaultvalue)
{
  STRING& value = table[key];
  if (!value.NotNull() && defaultvalue) value = defaultvalue;
  return value;
}
COPY_WEAK STRING& SetupValue(const char* key, const char* defaultvalue) { return TableValue(SetupTable, key, defaultvalue); }
COPY_WEAK STRINGARRAY ListItems(const STRING& list)
{
  STRINGARRAY items(list, "|");
  // Goes from the end, so a deletion does not shift the items still to be looked at.
  for (int i = items.Count(); i-- > 0;)
    if (items.Get(i)->Length() == 0) items.DeleteAt(i);
  return items;
}
COPY_WEAK STRING ItemField(const STRING& item, int n) { return item.Token(n, ";"); }
COPY_WEAK STRING ProductTitle("");
COPY_WEAK STRING InstallFolder("");
COPY_WEAK STRING InstallMode("0");
COPY_WEAK STRING StartmenuFolder("");
extern const char* const UninstallBase = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
COPY_WEAK SETUPHOOKPROC fpSetupHook = nullptr;
COPY_WEAK NEWSETUPHOOKPROC fpNewSetupHook = nullptr;
COPY_WEAK int SETUPDIALOG::RunPage() { return 0; }
