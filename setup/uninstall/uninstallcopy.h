#pragma once
// TEMPCOPY: the first stage of a removal runs the program from a copy below
// TEMP, so that the product folder holds no running file while it is removed.
// Each copy gets a fresh folder of its own; the final stage gets rid of it
// when it ends.

#include <windows.h>

#include "strings.h"

class TEMPCOPY {
public:
  // Names of the copies' folders begin with this.
  static const char* const Prefix;

  // A new folder below temp that did not exist before (created exclusively,
  // under a unique name); a null STRING when none could be made.
  static STRING MakeFolder(const char* temp);
  // The program and the product folder's setup*.dll files copied into a new
  // folder below TEMP, and the copy started there with "-remove", the quoted
  // key and "-final". False when TEMP is missing, fewer than two libraries
  // are found or any copy failed (the copy is then not started).
  static bool Start(const char* programpath, const char* productfolder, const char* productkey);
  // The copy made as Start makes it, without starting it: the copied
  // program's path, or a null STRING.
  static STRING Prepare(const char* programpath, const char* productfolder);
  // Unattended: the copy started with the switches and "/PARENT:" this
  // process, then waited for until it reports its exit code (or ends).
  // -1 when the copy could not be made or started.
  static int StartAndWait(const char* programpath, const char* productfolder, const char* productkey,
                          const char* switches);
  // The copy's side: tells the waiting first stage its exit code.
  static void ReportToParent(DWORD parent, int code);
  // True once the first stage has ended (or was gone), within milliseconds.
  static bool WaitForParent(DWORD parent, int milliseconds);
  // Deletes the folders that earlier copies left below temp, as far as their
  // files are no longer in use; own (the running copy's folder) stays.
  static void RemoveStale(const char* temp, const char* own);
  // When programpath lies in a copy's folder below TEMP: deletes what can go
  // now and has the rest, and the folder, deleted at the next restart.
  static void RemoveOwnFolder(const char* programpath);
  // The copy's folder that programpath lies in, or a null STRING.
  static STRING OwnFolder(const char* programpath);
};
