#include "uninstall/uninstallcopy.h"

#include <windows.h>

#include <cstdlib>

#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "stringarray.h"
#include "tempfolder.h"
#include "uninstall/removal.h"

// RemoveStale and OwnFolder recognise a copy's folder by this prefix, so folders made under a
// different one would no longer be found by them.
const char* const TEMPCOPY::Prefix = "setup-remove-";

STRING TEMPCOPY::MakeFolder(const char* temp) { return MakeFreshFolder(temp, Prefix); }

STRING TEMPCOPY::Prepare(const char* programpath, const char* productfolder)
{
  STRING temp = TempFolder();
  if (!temp.NotNull() || !IsDirectory(temp)) {
    LogPrintf("TEMPCOPY::Start TEMP %s is no folder\n", NullGuard(temp, "TEMP"));
    return STRING();
  }
  STRINGARRAY files;
  ListFiles(productfolder, "setup*.dll", &files, 0);
  if (files.Count() < 2) {
    LogPrintf("TEMPCOPY::Start %d libraries in %s\n", files.Count(), productfolder);
    return STRING();
  }
  // The program joins the list only after the count, so the test above is about libraries alone.
  files.InsertAt(0, STRING(programpath));
  STRING folder = MakeFolder(temp);
  if (!folder.NotNull()) return STRING();
  bool ok = true;
  // The loop goes on after a failure so that the log names each file that could not be copied; one
  // failure is enough to give up the whole copy.
  for (int i = 0; i < files.Count(); i++) {
    const STRING& from = *files.Get(i);
    STRING to = JoinPath(folder, FILENAME(from).Name());
    if (!CopyFileA(from, to, FALSE)) {
      LogPrintf("TEMPCOPY::Start %s not copied: %s\n", (const char*)from, (const char*)OSYS::GetErrorText(OSYS_LASTERROR));
      ok = false;
    }
  }
  if (!ok) {
    ::DeleteTree(folder, "*", 0);
    return STRING();
  }
  return JoinPath(folder, FILENAME(programpath).Name());
}

bool TEMPCOPY::Start(const char* programpath, const char* productfolder, const char* productkey)
{
  STRING copy = Prepare(programpath, productfolder);
  if (!copy.NotNull()) return false;
  STRING arguments = STRING("-remove \"") || productkey || "\" -final" || Scope.RemoveSwitch();
  StartProgram(copy, arguments, DirectoryOf(copy), nullptr, 0);
  return true;
}

namespace {

// Both processes build the same names from the first stage's process id, which the copy receives
// as /PARENT: id 4120 gives names ending in ".4120". The Local prefix keeps them within the
// session.
STRING DoneEventName(DWORD pid) { STRING name; name.Format("Local\\OvaloSetupDone.%lu", (unsigned long)pid); return name; }
STRING ResultName(DWORD pid) { STRING name; name.Format("Local\\OvaloSetupResult.%lu", (unsigned long)pid); return name; }

} // namespace

int TEMPCOPY::StartAndWait(const char* programpath, const char* productfolder, const char* productkey,
                           const char* switches)
{
  STRING copy = Prepare(programpath, productfolder);
  // A negative result tells UninstallMain that no copy did the work, and it then removes from the
  // product folder itself.
  if (!copy.NotNull()) return -1;
  DWORD pid = GetCurrentProcessId();
  // Both objects exist before the copy starts, since ReportToParent only opens them and creates
  // nothing. The event is manual-reset and starts unsignalled.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, DoneEventName(pid));
  HANDLE result = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), ResultName(pid));
  STRING commandline = STRING("\"") || copy || "\" -remove \"" || productkey || "\" -final " || switches;
  commandline.AppendFormat(" /PARENT:%lu", (unsigned long)pid);
  LogPrintf("TEMPCOPY::StartAndWait %s\n", commandline.Buffer);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  STRING folder = DirectoryOf(copy);
  int code = -1;
  if (done && result &&
      CreateProcessA(nullptr, commandline.Buffer, nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) {
    // The copy reports its result before it waits for this process to end,
    // so that it can delete this program's file afterwards.
    HANDLE both[2] = {done, pi.hProcess};
    // The process handle is waited on too, so a copy that ends without reporting cannot block this
    // call for good. If both are signalled the lower index is returned, so a report wins over the
    // exit code.
    DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    DWORD exitcode = 0;
    if (which == WAIT_OBJECT_0) {
      LONG* value = static_cast<LONG*>(MapViewOfFile(result, FILE_MAP_READ, 0, 0, sizeof(LONG)));
      if (value) {
        code = *value;
        UnmapViewOfFile(value);
      }
    } else if (GetExitCodeProcess(pi.hProcess, &exitcode)) {
      code = static_cast<int>(exitcode);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    LogPrintf("TEMPCOPY::StartAndWait the copy returned %d\n", code);
  } else {
    LogPrintf("TEMPCOPY::StartAndWait the copy cannot be started: %s\n", OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    // What could not run stays no longer below TEMP than the copy's folder.
    ::DeleteTree(folder, "*", 0);
  }
  if (done) CloseHandle(done);
  if (result) CloseHandle(result);
  return code;
}

void TEMPCOPY::ReportToParent(DWORD parent, int code)
{
  HANDLE result = OpenFileMappingA(FILE_MAP_WRITE, FALSE, ResultName(parent));
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, DoneEventName(parent));
  if (result) {
    // The value is written before the event is set, because the first stage reads it as soon as
    // the event wakes it.
    LONG* value = static_cast<LONG*>(MapViewOfFile(result, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (value) {
      *value = code;
      UnmapViewOfFile(value);
    }
    CloseHandle(result);
  }
  if (done) {
    SetEvent(done);
    CloseHandle(done);
  }
  LogPrintf("TEMPCOPY::ReportToParent %lu told %d%s\n", (unsigned long)parent, code,
            result && done ? "" : " (it does not listen)");
}

bool TEMPCOPY::WaitForParent(DWORD parent, int milliseconds)
{
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, parent);
  if (!process) return true; // already gone
  // False means the time ran out with the first stage still running; SilentRemove then leaves out
  // its second pass, as the program file would still be in use.
  bool ended = WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
  CloseHandle(process);
  LogPrintf("TEMPCOPY::WaitForParent %lu %s\n", (unsigned long)parent, ended ? "ended" : "still runs");
  return ended;
}

void TEMPCOPY::RemoveStale(const char* temp, const char* own)
{
  if (!temp || !IsDirectory(temp)) return;
  STRING pattern = STRING(Prefix) || "*";
  STRING name;
  FINDFILE find(JoinPath(temp, pattern), &name);
  STRINGARRAY stale;
  // Matches are collected first and deleted afterwards, so the search does not run over a folder
  // that is changing. A link is not collected, since what it leads to is no copy's folder.
  for (bool more = name.NotNull(); more; more = find.Next()) {
    DWORD a = find.Attributes();
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) stale.Add(JoinPath(temp, name));
  }
  STRING mine = REMOVAL::NormalPath(own);
  for (int i = 0; i < stale.Count(); i++) {
    const STRING& folder = *stale.Get(i);
    // The final stage runs from one of these folders and must keep it. Both sides are normalised
    // because TEMP may be given with short names. When own is null, as for a program outside such
    // a folder, no folder is spared.
    if (mine.NotNull() && REMOVAL::NormalPath(folder) == mine) continue;
    // One level only: a copy's folder holds files and nothing else, and a file
    // of a copy that still runs stays with its folder.
    ::DeleteTree(folder, "*", 0);
  }
}

STRING TEMPCOPY::OwnFolder(const char* programpath)
{
  STRING temp = REMOVAL::NormalPath(TempFolder());
  STRING folder = REMOVAL::NormalPath(DirectoryOfPath(programpath));
  if (!temp.NotNull() || !folder.NotNull()) return STRING();
  // The program has to lie in a folder directly below TEMP that carries the prefix. A final stage
  // started from the product folder gets null here, which keeps RemoveOwnFolder away from the
  // installed files.
  if (!(DirectoryOf(folder) == temp)) return STRING();
  STRING name = FILENAME(folder).Name();
  if (_strnicmp(name, Prefix, strlen(Prefix)) != 0) return STRING();
  return folder;
}

namespace {

// The system keeps the list of what goes at the next restart below
// HKEY_LOCAL_MACHINE: a per-user run leaves it to the next removal's RemoveStale.
bool DeleteCopyAtRestart(const char* path)
{
  return !Scope.PerUser && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

} // namespace

void TEMPCOPY::RemoveOwnFolder(const char* programpath)
{
  STRING folder = OwnFolder(programpath);
  if (!folder.NotNull()) return;
  // The running program and the libraries in use cannot be deleted now: the
  // system deletes them at the next restart, the folder after them (where the
  // user may not schedule that, the next removal's RemoveStale takes them).
  STRINGARRAY files;
  ListFiles(folder, "*", &files, 0);
  for (int i = 0; i < files.Count(); i++) {
    const char* file = *files.Get(i);
    if (!DeleteFileA(file) && !DeleteCopyAtRestart(file))
      LogPrintf("TEMPCOPY::RemoveOwnFolder %s stays: %s\n", file, (const char*)OSYS::GetErrorText(OSYS_LASTERROR));
  }
  if (!RemoveDirectoryA(folder) && !DeleteCopyAtRestart(folder))
    LogPrintf("TEMPCOPY::RemoveOwnFolder %s stays: %s\n", (const char*)folder, (const char*)OSYS::GetErrorText(OSYS_LASTERROR));
}
