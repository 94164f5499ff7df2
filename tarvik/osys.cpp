#include "osys.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

// Handles appear in log lines as 32-bit numbers.
unsigned HandleNumber(HANDLE h) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(h)); }

// Wait times: any negative value means no limit.
DWORD WaitTime(int milliseconds) { return milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds); }

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct FOLDERVALUE {
  unsigned folder;
  HKEY root;
  const char* key;
  const char* value;
};

const FOLDERVALUE kFolders[] = {
  {0, HKEY_CURRENT_USER, kShellFolders, "Programs"},
  {1, HKEY_CURRENT_USER, kShellFolders, "Startup"},
  {2, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"},
  {5, HKEY_CURRENT_USER, kShellFolders, "AppData"},
  {6, HKEY_CURRENT_USER, kShellFolders, "Personal"},
  {7, HKEY_CURRENT_USER, kShellFolders, "My Pictures"},
  {8, HKEY_CURRENT_USER, kShellFolders, "Desktop"},
  {10, HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs"},
  {11, HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu"},
};

// Reads a string value whole, whatever its size; false when it is missing or
// not text.
LONG ReadStringValue(HKEY key, const char* name, std::string& out)
{
  for (;;) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    std::vector<char> buf(size + 1);
    DWORD got = size;
    rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_MORE_DATA) continue; // grew between the two calls
    if (rc != ERROR_SUCCESS) return rc;
    buf[got] = 0; // a stored value need not carry its terminating zero
    out = buf.data();
    return ERROR_SUCCESS;
  }
}

std::string ExpandEnvironment(const std::string& text)
{
  DWORD need = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  while (need) {
    std::vector<char> buf(need);
    DWORD got = ExpandEnvironmentStringsA(text.c_str(), buf.data(), need);
    if (got == 0) break;
    if (got <= need) return buf.data();
    need = got;
  }
  return text;
}

std::string ModuleFileName()
{
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD got = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) return std::string();
    if (got < buf.size()) return std::string(buf.data(), got);
    buf.resize(buf.size() * 2); // cut to the buffer: try a larger one
  }
}

// Base of the millisecond clock in system ticks; -1 while unset.
std::atomic<long long> ClockBase{-1};

} // namespace

// ---------------------------------------------------------------- CRITSECT

CRITSECT::CRITSECT()
{
  pCritSect = new (std::nothrow) CRITICAL_SECTION;
  if (ASSERT(this->pCritSect) && pCritSect) InitializeCriticalSection(pCritSect);
}

CRITSECT::~CRITSECT()
{
  if (!pCritSect) return;
  DeleteCriticalSection(pCritSect);
  delete pCritSect;
  pCritSect = nullptr;
}

void CRITSECT::Enter()
{
  if (pCritSect) EnterCriticalSection(pCritSect);
}

void CRITSECT::Leave()
{
  if (pCritSect) LeaveCriticalSection(pCritSect);
}

// ---------------------------------------------------------------- EVENTSEM

EVENTSEM::EVENTSEM(int signalled)
{
  hev = CreateEventA(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
  LogPrintfLevel(7, "EVENTSEM::EVENTSEM created %08x\n", HandleNumber(hev));
  ASSERT(this->hev);
}

EVENTSEM::~EVENTSEM()
{
  HANDLE h = hev;
  bool ok = h && CloseHandle(h);
  hev = nullptr;
  LogPrintfLevel(12, "EVENTSEM::~EVENTSEM deleted %08x\n", HandleNumber(h));
  ASSERT(ok);
}

void EVENTSEM::Set()
{
  LogPrintfLevel(12, "EVENTSEM::Set %08x\n", HandleNumber(hev));
  bool ok = hev && SetEvent(hev);
  ASSERT(ok);
}

void EVENTSEM::Reset()
{
  LogPrintfLevel(12, "EVENTSEM::Reset %08x\n", HandleNumber(hev));
  bool ok = hev && ResetEvent(hev);
  ASSERT(ok);
}

bool EVENTSEM::Wait(int milliseconds)
{
  DWORD rc = hev ? WaitForSingleObject(hev, WaitTime(milliseconds)) : WAIT_FAILED;
  LogPrintfLevel(12, "EVENTSEM::Wait %08x rc=%d\n", HandleNumber(hev), static_cast<int>(rc));
  ASSERT(rc!=WAIT_FAILED);
  return rc == WAIT_OBJECT_0;
}

// ---------------------------------------------------------------- MUTEXSEM

MUTEXSEM::MUTEXSEM(int owned, const char* name)
{
  hmux = CreateMutexA(nullptr, owned ? TRUE : FALSE, name);
  LogPrintfLevel(11, "MUTEXSEM::MUTEXSEM created %08x, name= %s\n", HandleNumber(hmux), name ? name : "<NULL>");
  ASSERT(this->hmux);
}

MUTEXSEM::~MUTEXSEM()
{
  LogPrintfLevel(11, "MUTEXSEM::MUTEXSEM delete %08x\n", HandleNumber(hmux));
  bool ok = hmux && CloseHandle(hmux);
  hmux = nullptr;
  ASSERT(ok);
}

bool MUTEXSEM::Obtain(int milliseconds)
{
  DWORD rc = hmux ? WaitForSingleObject(hmux, WaitTime(milliseconds)) : WAIT_FAILED;
  LogPrintfLevel(11, "MUTEXSEM::MUTEXSEM obtained %08x rc= %d\n", HandleNumber(hmux), static_cast<int>(rc));
  ASSERT(rc!=WAIT_FAILED);
  // An abandoned mutex is owned by this thread now, yet the caller hears
  // "not obtained" and will not release it: give it back, or every other
  // thread would wait on it for ever.
  if (rc == WAIT_ABANDONED) ReleaseMutex(hmux);
  return rc == WAIT_OBJECT_0;
}

void MUTEXSEM::Release()
{
  int rc = hmux ? ReleaseMutex(hmux) : 0;
  LogPrintfLevel(11, "MUTEXSEM::MUTEXSEM released %08x rc= %d\n", HandleNumber(hmux), rc);
  bool ok = rc != 0;
  ASSERT(ok);
}

// ---------------------------------------------------------------- OSYS

STRING OSYS::GetStringFromResource(int id, HMODULE module)
{
  char buf[256];
  int n = LoadStringA(module, static_cast<UINT>(id), buf, sizeof buf);
  STRING result = n > 0 ? STRING(buf) : STRING("<STR-ERR>");
  LogPrintfLevel(12, "OSYS::GetStringFromResource %d returns %s\n", id, static_cast<const char*>(result));
  return result;
}

STRING OSYS::GetWin32SystemPath(unsigned folder)
{
  const FOLDERVALUE* entry = nullptr;
  for (const FOLDERVALUE& f : kFolders)
    if (f.folder == folder) entry = &f;
  if (!entry) {
    ASSERT(FALSE);
    return STRING();
  }

  std::string value;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(entry->root, entry->key, 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) {
    rc = ReadStringValue(key, entry->value, value);
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    char info[40];
    snprintf(info, sizeof info, "GetWin32SystemPath %u", folder);
    SetLastError(static_cast<DWORD>(rc));
    ASSERTQUIET(rc==ERROR_SUCCESS, info);
    return STRING();
  }

  // Expanded whether stored as plain or as expandable text.
  std::string path = ExpandEnvironment(value);
  if (path.empty() || path.back() != '\\') path += '\\';
  return STRING(path.c_str());
}

int OSYS::GetWindowsVersion()
{
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return 1;
#pragma GCC diagnostic pop
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  return info.dwMajorVersion == 5 ? 2 : 1;
}

STRING OSYS::GetErrorText(int code)
{
  DWORD error = code == OSYS_LASTERROR ? GetLastError() : static_cast<DWORD>(code);
  // The system allocates: a fixed buffer would make a long message fail as a whole.
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (n > 255) n = 255;
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  STRING result = "<no error>";
  if (n > 0) result.Make(static_cast<int>(n), text);
  if (text) LocalFree(text);
  return result;
}

STRING OSYS::GetIsoDate()
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[16];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  return STRING(buf);
}

STRING OSYS::GetDate()
{
  char buf[64];
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buf, sizeof buf)) buf[0] = 0;
  return STRING(buf);
}

STRING OSYS::GetTime()
{
  char buf[64];
  if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH:mm:ss", buf, sizeof buf)) buf[0] = 0;
  return STRING(buf);
}

int OSYS::Milliseconds(int reset)
{
  // Tick counts only move forward, so a difference never jumps back at the
  // turn of a day or a month, nor when the user sets the clock.
  long long now = static_cast<long long>(GetTickCount64());
  if (reset) {
    ClockBase = now;
    return 0;
  }
  long long unset = -1;
  if (ClockBase.compare_exchange_strong(unset, now)) return 0;
  return static_cast<int>(now - ClockBase.load());
}

int OSYS::Time() { return static_cast<int>(time(nullptr)); }

void OSYS::Sleep(int milliseconds) { ::Sleep(WaitTime(milliseconds)); }

HANDLE OSYS::CreateThread(LPTHREAD_START_ROUTINE function, void* parameter)
{
  // 32 KiB is the stack committed at start; the reserve stays the program's
  // default, so a deep call chain still finds room.
  HANDLE h = ::CreateThread(nullptr, 32768, function, parameter, 0, nullptr);
  LogPrintf("OSYS::CreateThread returned %08x\n", HandleNumber(h));
  return h;
}

bool OSYS::WaitThread(HANDLE hThread, int milliseconds)
{
  if (!ASSERT(hThread!=NULL) || !hThread) return false;
  if (milliseconds) LogPrintf("OSYS::WaitThread hThread=%08x, timeout= %d\n", HandleNumber(hThread), milliseconds);
  DWORD rc = WaitForSingleObject(hThread, WaitTime(milliseconds));
  if (rc == WAIT_OBJECT_0) {
    CloseHandle(hThread);
    return true;
  }
  if (milliseconds)
    LogPrintf("OSYS::WaitThread hThread=%08x timeout= %d failed\n", HandleNumber(hThread), milliseconds);
  return false;
}

int OSYS::StartProgram(const char* program, const char* arguments, const char* workfolder, const char* title,
                       int wait)
{
  if (!ASSERT(program != nullptr) || !program) return 0;
  bool hidden = program[0] == '*';
  if (hidden) ++program;
  LogPrintf("START PROGRAM: %s %s\n", program, arguments ? arguments : "");

  // The path is always quoted: unquoted, a path with blanks would be split at
  // the first blank and "C:\Program" tried as a program.
  std::string commandline;
  if (program[0] == '"')
    commandline = program;
  else
    commandline = std::string("\"") + program + "\"";
  if (arguments && *arguments) commandline += std::string(" ") + arguments;

  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.lpTitle = const_cast<char*>(title);
  if (hidden) {
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION pi = {};
  std::vector<char> cmd(commandline.begin(), commandline.end());
  cmd.push_back(0); // CreateProcessA may write into its command line
  int rc = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, workfolder, &si, &pi);
  LogPrintf("START PROGRAM: rc= %d\n", rc);
  if (rc) {
    if (wait) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      rc = 1;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  LogPrintf("START PROGRAM: return\n");
  return rc;
}

bool OSYS::SetAutostart(const char* name, const char* command)
{
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  LONG rc;
  if (command) {
    std::string value = command;
    // The value is a command line: the program's own path goes in quotes.
    if (_stricmp(command, "<self>") == 0) value = "\"" + ModuleFileName() + "\"";
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
  } else {
    rc = RegDeleteValueA(key, name);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
