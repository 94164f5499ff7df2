#pragma once
// Process-wide state that more than one flow reads: the setup table, the
// product's title and folder, the key of the uninstall entries and the exit
// codes. Written before a worker starts, only read afterwards.

#include "stringarray.h"
#include "strings.h"

// setup.cfg of the current directory, loaded once by the flow that needs it.
extern HASH SetupTable;

// AppName, a blank and AppVersion.
extern STRING ProductTitle;
// Destination chosen on the destination page, no trailing backslash after it.
extern STRING InstallFolder;

// Key of the uninstall entries below HKEY_LOCAL_MACHINE.
extern const char* const UninstallBase;

// Exit codes of unattended runs; interactive runs end with 0. Never reuse a number.
enum : int {
  SETUPEXIT_OK = 0,
  SETUPEXIT_NOCONFIG = 1,    // setup.cfg missing or unusable
  SETUPEXIT_DESTINATION = 2, // the destination was refused
  SETUPEXIT_EXTRACTION = 3,  // extraction failed; nothing registered
  SETUPEXIT_REMOVALKEY = 4,  // removal key unknown or its entry incomplete
  SETUPEXIT_CANCELLED = 5,
  SETUPEXIT_RUNNING = 6,     // another run for the same product holds the lock
  SETUPEXIT_DAMAGED = 7,     // the one-file setup is damaged or cut short; nothing done
  SETUPEXIT_RESTART = 3010   // done; files in use are replaced or deleted at the next restart
};
