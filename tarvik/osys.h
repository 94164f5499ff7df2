#pragma once
// Operating-system services: language strings, special folders, versions,
// error and time texts, a millisecond clock, threads and lock objects,
// starting programs and the autostart list. Thin wrappers over Win32 that
// log and assert but never throw.

#include <windows.h>
#include "ovalo.h"
#include "strings.h"

// Passed to OSYS::GetErrorText for the calling thread's last error code.
const int OSYS_LASTERROR = -4711;

// Short in-process lock; recursive (the owning thread may enter again).
class CRITSECT {
public:
  CRITICAL_SECTION* pCritSect = nullptr;

  CRITSECT();
  ~CRITSECT();
  CRITSECT(const CRITSECT&) = delete;
  CRITSECT& operator=(const CRITSECT&) = delete;

  void Enter();
  void Leave();
};

// Manual-reset event: stays signalled until Reset.
class EVENTSEM {
public:
  HANDLE hev = nullptr;

  explicit EVENTSEM(int signalled = 0);
  ~EVENTSEM();
  EVENTSEM(const EVENTSEM&) = delete;
  EVENTSEM& operator=(const EVENTSEM&) = delete;

  void Set();
  void Reset();
  // True when signalled, false on time-out or failure; -1 waits without limit.
  bool Wait(int milliseconds = -1);
};

// Mutex, optionally named so that processes using the same name share it.
class MUTEXSEM {
public:
  HANDLE hmux = nullptr;

  explicit MUTEXSEM(int owned = 0, const char* name = nullptr);
  ~MUTEXSEM();
  MUTEXSEM(const MUTEXSEM&) = delete;
  MUTEXSEM& operator=(const MUTEXSEM&) = delete;

  // True only when ownership was obtained normally; -1 waits without limit.
  // An abandoned mutex gives false (its ownership is handed back at once).
  bool Obtain(int milliseconds = -1);
  void Release();
};

class OSYS {
public:
  // String resource `id` of `module` (the language library by default), at
  // most 255 characters; "<STR-ERR>" when the module has no such string.
  static STRING GetStringFromResource(int id, HMODULE module = ResourceModule);
  // Folder numbers 0-2, 5-8, 10, 11; the path ends in a backslash, or a null
  // STRING when the folder cannot be found.
  static STRING GetWin32SystemPath(unsigned folder);
  // 0: not NT (95/98/Me); 2: NT 5 (2000, XP); 1: any other NT.
  static int GetWindowsVersion();
  // System message for an error code without trailing line ends; "<no error>"
  // when the system has none. OSYS_LASTERROR stands for GetLastError().
  static STRING GetErrorText(int code);
  static STRING GetIsoDate(); // "YYYY-MM-DD", local date
  static STRING GetDate();    // user's short date format
  static STRING GetTime();    // "HH:mm:ss", local time
  // Milliseconds since the first call, or since the last call with reset
  // non-zero (which returns 0). Monotonic.
  static int Milliseconds(int reset = 0);
  static int Time(); // seconds since 1 January 1970
  static void Sleep(int milliseconds);

  // Starts a thread at once; none (nullptr) when it could not be created.
  static HANDLE CreateThread(LPTHREAD_START_ROUTINE function, void* parameter);
  // Waits for the thread to end (-1: no limit, 0: just test). True when it
  // has ended: the handle is then closed. False leaves the handle open.
  static bool WaitThread(HANDLE hThread, int milliseconds = -1);

  // Starts a program ("*" in front: hidden first window) with optional
  // arguments, working folder (nullptr: the current one) and window title.
  // Non-zero when started; when waiting, 1 after the process has ended.
  static int StartProgram(const char* program, const char* arguments, const char* workfolder,
                          const char* title, int wait);
  // Writes (command given) or deletes (command nullptr) the current user's
  // autostart value `name`; "<self>" stands for the running program.
  static bool SetAutostart(const char* name, const char* command);
};

// The same services under their plain names.
inline STRING GetWin32SystemPath(unsigned folder) { return OSYS::GetWin32SystemPath(folder); }
inline int StartProgram(const char* program, const char* arguments, const char* workfolder,
                        const char* title, int wait)
{
  return OSYS::StartProgram(program, arguments, workfolder, title, wait);
}
inline bool SetAutostart(const char* name, const char* command) { return OSYS::SetAutostart(name, command); }
