#pragma once
// Unattended runs: the switches administrators and deployment tools give, the
// exit codes they read, and the lock that keeps two runs for the same product
// apart.

#include <windows.h>

#include <string>
#include <vector>

#include "setupstate.h"

// Every switch of setup.exe beyond the library's; a word that is one of them
// whole is that switch only (/REMOVEALL is never REMOVE with the value ALL).
const std::vector<std::string>& SetupSwitchNames();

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
