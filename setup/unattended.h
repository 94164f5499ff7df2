#pragma once
// Unattended runs: the switches administrators and deployment tools give, the
// exit codes they read, and the lock that keeps two runs for the same product
// apart.

#include <windows.h>

#include "strings.h"

// Exit codes of unattended runs; interactive runs end with 0. Never reuse a number.
enum : int {
  SETUPEXIT_OK = 0,
  SETUPEXIT_NOCONFIG = 1,    // setup.cfg missing or unusable
  SETUPEXIT_DESTINATION = 2, // the destination was refused
  SETUPEXIT_EXTRACTION = 3,  // extraction failed; nothing registered
  SETUPEXIT_REMOVALKEY = 4,  // removal key unknown or its entry incomplete
  SETUPEXIT_CANCELLED = 5,
  SETUPEXIT_RUNNING = 6      // another run for the same product holds the lock
};

// /SILENT or /VERYSILENT: no pages, questions or boxes.
bool Unattended();
// /VERYSILENT: not even a progress window.
bool VerySilent();

// /? or /HELP: the box with the switches.
bool HelpWanted();
void ShowHelp();

// The exit code of a flow: the flow's own in an unattended run, else 0.
int FlowExitCode(int code);

// One run per product key at a time, across processes and sessions. A lock
// left by a process that died is taken over.
class PRODUCTLOCK {
public:
  // Waits up to milliseconds for a run that is ending.
  PRODUCTLOCK(const char* productkey, int milliseconds);
  ~PRODUCTLOCK();
  PRODUCTLOCK(const PRODUCTLOCK&) = delete;
  PRODUCTLOCK& operator=(const PRODUCTLOCK&) = delete;

  bool Held() const { return held; }
  void Release();

private:
  HANDLE mutex = nullptr;
  bool held = false;
};

// Tells an interactive user that another run for the product is going on.
void ShowAlreadyRunning(const char* productname);

// The install flow without pages, once the setup table is loaded and
// InstallFolder holds the default destination: the mode the welcome page
// would preselect, /DIR:, the copy with its progress window, the shortcuts.
// copied tells whether the copy ran. Returns an exit code.
int SilentInstall(const STRING& earlierfolder, const STRING& installedversion, bool& copied);
