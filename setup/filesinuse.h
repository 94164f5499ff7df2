#pragma once
// Files in use: which programs hold the files of a product folder that a run
// must replace or delete, closing them on request (a close message, never by
// force), and what a run leaves for the next restart of the system.

#include <windows.h>

#include <vector>

#include "strings.h"

// A running program that holds files of the product folder.
struct HOLDER {
  DWORD Pid = 0;
  STRING Name; // its window title or application name, else its file name
  STRING Path; // its program, relative to the product folder when it lies in it
};

class FILESINUSE {
public:
  // The programs that hold files of folder; files: the "|" list of the files
  // below it that the run replaces or deletes. The system's Restart Manager
  // is asked first; when it names nobody, the running processes whose program
  // or a module is one of those files. Costs no request per file.
  static std::vector<HOLDER> Find(const char* folder, const char* files);
  // Those of files that cannot be opened for deletion now, one request per file.
  static std::vector<STRING> Locked(const char* folder, const char* files);
  // "Name (path)" for each, one a line.
  static STRING Describe(const std::vector<HOLDER>& holders);
  // Sends a close message to the top-level windows of each program and waits
  // up to milliseconds for all to end. Returns the programs still running.
  static std::vector<HOLDER> Close(const std::vector<HOLDER>& holders, DWORD milliseconds);

  // Before a copy or a removal's file step: finds the holders of files below
  // folder (the files: those the uninstall entry of productkey lists), logs
  // them and the files they hold and, as the run allows, closes
  // them. Unattended, they are closed with /CLOSEAPPLICATIONS; interactive, a
  // box offers closing, going on (the files are then replaced, for a removal
  // deleted, at the next restart) or cancelling. False: cancelled.
  static bool Settle(HWND owner, const char* folder, const char* productkey, bool removal);
};

// --- what waits for the next restart

// True once this run left something for the next restart of the system.
bool RestartPending();
void SetRestartPending();

// The file or empty folder at path is deleted at the next restart (once, however
// often it is asked for); the run then needs it (RestartPending). False when
// the system refuses.
bool DeleteAtRestart(const char* path);
// True while path is a module of the first stage of a removal that waits for
// this run (/PARENT:); it goes when that has ended, not at a restart.
bool HeldByOwnRun(const char* path);
// True when path was given to DeleteAtRestart in this run.
bool DeletedAtRestart(const char* path);
// The file from takes the place of the file at to at the next restart.
bool ReplaceAtRestart(const char* from, const char* to);
// Forgets every operation that waits for the restart with path as its source
// (a run that is taken back leaves nothing waiting). True when any was found.
bool CancelAtRestart(const char* path);
