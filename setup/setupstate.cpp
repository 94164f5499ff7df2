/*
 * Holds the one definition of the state setupstate.h declares extern.
 */
#include "setupstate.h"

HASH SetupTable;
STRING ProductTitle("");
STRING InstallFolder("");

const char* const UninstallBase = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
