#include "filesinuse.h"

#include <restartmanager.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>

#include "app.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"
#include "safepath.h"
#include "setupstate.h"
#include "setuptable.h"
#include "unattended.h"
#include "unzip/widepath.h"
#include "winmisc.h"

namespace {

STRING FullPath(const char* path);

bool Pending = false;
// What this run has asked to be deleted at the restart: full paths in upper case.
std::set<std::string> Deleting;
std::string DeletingKey(const char* path)
{
  std::string key = FullPath(path).Buffer;
  CharUpperBuffA(&key[0], (DWORD)key.size());
  return key;
}

// How long the programs asked to close are waited for.
const DWORD CloseWait = 15000;

const wchar_t SessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t PendingValue[] = L"PendingFileRenameOperations";

// The path without the system's prefixes ("\??\", "\\?\"), for comparing.
std::wstring Plain(std::wstring path)
{
  for (const wchar_t* prefix : {L"\\??\\", L"\\\\?\\"})
    if (path.compare(0, 4, prefix) == 0) return path.substr(4);
  return path;
}

// The absolute, long form of a path, no trailing separator.
STRING FullPath(const char* path)
{
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  STRING result(n > 0 && n < sizeof full ? full : path);
  char longer[MAX_PATH * 2];
  n = GetLongPathNameA(result, longer, sizeof longer);
  if (n > 0 && n < sizeof longer) result = longer;
  while (result.Length() > 3 && result[result.Length() - 1] == '\\') result.DeleteRight(1);
  return result;
}

// path below folder (both full): the part after it, else a null STRING.
STRING Below(const STRING& path, const STRING& folder)
{
  int n = folder.Length();
  if (path.Length() <= n + 1 || _strnicmp(path, folder, n) != 0 || path[n] != '\\') return STRING();
  return path.Mid(n + 1);
}

// This process and the first stage of a removal that waits for it hold the product's files for the run itself.
bool IsOwn(DWORD pid)
{
  STRING parent = GetArgValue("PARENT", 0);
  return pid == GetCurrentProcessId() || (parent.NotNull() && pid == strtoul(parent, nullptr, 10));
}

struct TITLESEARCH {
  DWORD pid;
  STRING title;
};

BOOL CALLBACK FindTitle(HWND hwnd, LPARAM parameter)
{
  TITLESEARCH& s = *reinterpret_cast<TITLESEARCH*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  char title[256];
  if (owner != s.pid || !IsWindowVisible(hwnd) || GetWindowTextA(hwnd, title, sizeof title) <= 0) return TRUE;
  s.title = title;
  return FALSE;
}

// The title of a visible top-level window of the process, "" when it has none.
STRING WindowTitle(DWORD pid)
{
  TITLESEARCH search{pid, STRING("")};
  EnumWindows(FindTitle, reinterpret_cast<LPARAM>(&search));
  return search.title;
}

// Asks each visible top-level window of process pid, owned by no other, to close.
BOOL CALLBACK AskToClose(HWND hwnd, LPARAM pid)
{
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == (DWORD)pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
  return TRUE;
}

STRING ProgramPath(DWORD pid)
{
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return STRING();
  char image[MAX_PATH * 2];
  DWORD size = sizeof image;
  bool ok = QueryFullProcessImageNameA(process, 0, image, &size) != 0;
  CloseHandle(process);
  return ok ? FullPath(image) : STRING();
}

HOLDER MakeHolder(DWORD pid, const STRING& program, const STRING& folder, const char* name)
{
  HOLDER h;
  h.Pid = pid;
  STRING relative = Below(program, folder);
  h.Path = relative.NotNull() ? relative : program;
  h.Name = name && *name ? STRING(name) : WindowTitle(pid);
  if (h.Name.Length() == 0) h.Name = FILENAME(program).Name();
  return h;
}

// The file entries of a "|" list of the uninstall entry: not its folder entries.
std::vector<STRING> ListedFiles(const char* files)
{
  std::vector<STRING> listed;
  STRINGARRAY entries(files ? STRING(files) : STRING(""), "|");
  for (int i = 0; i < entries.Count(); i++) {
    const STRING& entry = *entries.Get(i);
    if (entry.Length() > 0 && entry[entry.Length() - 1] != '/' && entry[entry.Length() - 1] != '\\')
      listed.push_back(entry);
  }
  return listed;
}

// The Restart Manager's answer for the files; empty where it has none (under
// Wine it never names a program).
std::vector<HOLDER> AskRestartManager(const STRING& folder, const char* files)
{
  std::vector<HOLDER> holders;
  HMODULE library = LoadLibraryA("rstrtmgr.dll");
  if (!library) return holders;
  typedef DWORD(WINAPI * START)(DWORD*, DWORD, WCHAR*);
  typedef DWORD(WINAPI * REGISTER)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  typedef DWORD(WINAPI * LIST)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
  typedef DWORD(WINAPI * END)(DWORD);
  auto start = reinterpret_cast<START>(reinterpret_cast<void*>(GetProcAddress(library, "RmStartSession")));
  auto add = reinterpret_cast<REGISTER>(reinterpret_cast<void*>(GetProcAddress(library, "RmRegisterResources")));
  auto list = reinterpret_cast<LIST>(reinterpret_cast<void*>(GetProcAddress(library, "RmGetList")));
  auto end = reinterpret_cast<END>(reinterpret_cast<void*>(GetProcAddress(library, "RmEndSession")));
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {0};
  if (start && add && list && end && start(&session, 0, key) == ERROR_SUCCESS) {
    std::vector<std::wstring> paths;
    for (const STRING& entry : ListedFiles(files)) paths.push_back(AnsiToWide(JoinPath(folder, entry).Buffer));
    std::vector<LPCWSTR> names;
    for (const std::wstring& p : paths) names.push_back(p.c_str());
    UINT needed = 0, count = 0;
    DWORD reasons = 0;
    std::vector<RM_PROCESS_INFO> found;
    if (!names.empty() && add(session, (UINT)names.size(), names.data(), 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
        list(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA) {
      found.resize(needed + 4); // room for programs that started meanwhile
      count = (UINT)found.size();
      if (list(session, &needed, &count, found.data(), &reasons) != ERROR_SUCCESS) count = 0;
    }
    for (UINT i = 0; i < count; i++) {
      DWORD pid = found[i].Process.dwProcessId;
      if (IsOwn(pid)) continue;
      STRING program = ProgramPath(pid);
      holders.push_back(MakeHolder(pid, program.NotNull() ? program : STRING(""), folder,
                                   WideToAnsi(found[i].strAppName).c_str()));
    }
    end(session);
  }
  FreeLibrary(library);
  return holders;
}

// The files of the "|" list below folder that a run replaces or deletes, as
// upper-case full paths; folder is full already, so no request per file.
std::set<std::string> Targets(const STRING& folder, const char* files)
{
  std::set<std::string> targets;
  for (const STRING& entry : ListedFiles(files)) {
    // A name that leaves the folder is nothing the run touches.
    if (!IsSafeRelativePath(entry)) continue;
    std::string key = std::string(folder.Buffer) + "\\" + entry.Buffer;
    for (char& c : key)
      if (c == '/') c = '\\';
    CharUpperBuffA(&key[0], (DWORD)key.size());
    targets.insert(key);
  }
  return targets;
}

// True when a module of the process is one of targets.
bool LoadsOneOf(DWORD pid, const std::set<std::string>& targets)
{
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32 module;
  module.dwSize = sizeof module;
  bool found = false;
  for (BOOL ok = Module32First(snapshot, &module); ok && !found; ok = Module32Next(snapshot, &module))
    found = targets.count(DeletingKey(module.szExePath)) != 0;
  CloseHandle(snapshot);
  return found;
}

// The running processes whose program or a module is one of the files the run
// replaces or deletes. Only those: a product folder that is a system folder
// (an entry may say so) would otherwise name every program of the system.
std::vector<HOLDER> AskProcesses(const STRING& folder, const char* files)
{
  std::vector<HOLDER> holders;
  std::set<std::string> targets = Targets(folder, files);
  if (targets.empty()) return holders;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return holders;
  PROCESSENTRY32 process;
  process.dwSize = sizeof process;
  for (BOOL ok = Process32First(snapshot, &process); ok; ok = Process32Next(snapshot, &process)) {
    DWORD pid = process.th32ProcessID;
    if (pid == 0 || IsOwn(pid)) continue;
    STRING program = ProgramPath(pid);
    if (!program.NotNull()) continue;
    if (targets.count(DeletingKey(program)) || LoadsOneOf(pid, targets))
      holders.push_back(MakeHolder(pid, program, folder, nullptr));
  }
  CloseHandle(snapshot);
  return holders;
}

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

} // namespace

std::vector<HOLDER> FILESINUSE::Find(const char* folder, const char* files)
{
  STRING full = FullPath(folder);
  std::vector<HOLDER> holders = AskRestartManager(full, files);
  if (holders.empty()) holders = AskProcesses(full, files);
  return holders;
}

std::vector<STRING> FILESINUSE::Locked(const char* folder, const char* files)
{
  std::vector<STRING> locked;
  for (const STRING& entry : ListedFiles(files)) {
    HANDLE h = CreateFileA(JoinPath(folder, entry), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED)
      locked.push_back(entry);
  }
  return locked;
}

STRING FILESINUSE::Describe(const std::vector<HOLDER>& holders)
{
  STRING text("");
  for (const HOLDER& h : holders) text.Append(h.Name).Append(" (").Append(h.Path).Append(")\n");
  return text;
}

std::vector<HOLDER> FILESINUSE::Close(const std::vector<HOLDER>& holders, DWORD milliseconds)
{
  std::vector<HANDLE> processes(holders.size(), nullptr);
  for (size_t i = 0; i < holders.size(); i++) {
    processes[i] = OpenProcess(SYNCHRONIZE, FALSE, holders[i].Pid);
    EnumWindows(AskToClose, (LPARAM)holders[i].Pid);
    LogPrintf("FILESINUSE::Close asked %s (%s, process %lu) to close\n", holders[i].Name.Buffer,
              holders[i].Path.Buffer, (unsigned long)holders[i].Pid);
  }
  DWORD start = GetTickCount();
  std::vector<HOLDER> left;
  for (size_t i = 0; i < holders.size(); i++) {
    DWORD spent = GetTickCount() - start;
    bool ended = !processes[i] || WaitForSingleObject(processes[i], spent < milliseconds ? milliseconds - spent : 0) ==
                                      WAIT_OBJECT_0;
    if (processes[i]) CloseHandle(processes[i]);
    if (!ended) left.push_back(holders[i]);
    LogPrintf("FILESINUSE::Close %s %s\n", holders[i].Name.Buffer, ended ? "has ended" : "is still running");
  }
  return left;
}

bool FILESINUSE::Settle(HWND owner, const char* folder, const char* productkey, bool removal)
{
  if (!IsDirectory(folder)) return true;
  STRING files, name;
  {
    REGISTRY entry(productkey, UninstallBase, Scope.Root());
    files = entry.ReadString("UninstallFiles");
    name = entry.ReadString("AppName");
  }
  files.MakeNotNull();
  // The wizard's own title: the installer's with the new product name, the removal's with the installed one.
  STRING caption = Text(removal ? 2901 : 2900);
  caption.Replace("Ovalo", removal ? (name.NotNull() ? name : STRING(productkey)) : SetupValue("AppName", ""));
  std::vector<HOLDER> holders = Find(folder, files);
  if (holders.empty()) {
    LogPrintf("FILESINUSE::Settle no program holds files of %s\n", folder);
    return true;
  }
  for (const HOLDER& h : holders)
    LogPrintf("FILESINUSE::Settle %s (%s, process %lu) holds files of %s\n", h.Name.Buffer, h.Path.Buffer,
              (unsigned long)h.Pid, folder);
  for (const STRING& file : Locked(folder, files)) LogPrintf("FILESINUSE::Settle %s is in use\n", file.Buffer);

  bool close;
  if (Unattended()) {
    close = TestArg("CLOSEAPPLICATIONS") != 0;
  } else {
    STRING text = Text(removal ? 3011 : 3010);
    text.Replace("$LIST", Describe(holders));
    text.Append("\n").Append(Text(removal ? 3017 : 3016));
    int answer = AskYesNoCancel(owner, caption, text);
    if (answer == IDCANCEL) {
      LogPrintf("FILESINUSE::Settle cancelled\n");
      return false;
    }
    close = answer == IDYES;
  }
  if (!close) {
    LogPrintf("FILESINUSE::Settle the programs stay: the files they hold wait for the next restart\n");
    return true;
  }
  std::vector<HOLDER> left = Close(holders, CloseWait);
  if (!left.empty() && !Unattended()) {
    STRING text = Text(removal ? 3013 : 3012);
    text.Replace("$LIST", Describe(left));
    ShowInfo(owner, caption, text);
  }
  return true;
}

bool RestartPending() { return Pending; }
void SetRestartPending() { Pending = true; }

bool HeldByOwnRun(const char* path)
{
  static DWORD parent = 0;
  static HANDLE process = nullptr;
  static std::set<std::string> modules;
  if (!parent) {
    STRING value = GetArgValue("PARENT", 0);
    if (!value.NotNull()) return false;
    parent = strtoul(value, nullptr, 10);
    process = OpenProcess(SYNCHRONIZE, FALSE, parent);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, parent);
    if (snapshot != INVALID_HANDLE_VALUE) {
      MODULEENTRY32 module;
      module.dwSize = sizeof module;
      for (BOOL ok = Module32First(snapshot, &module); ok; ok = Module32Next(snapshot, &module))
        modules.insert(DeletingKey(module.szExePath));
      CloseHandle(snapshot);
    }
  }
  if (!process || WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return false;
  return modules.count(DeletingKey(path)) != 0;
}

bool DeletedAtRestart(const char* path) { return Deleting.count(DeletingKey(path)) != 0; }

namespace {

// The system's list of what changes at the next restart lies below
// HKEY_LOCAL_MACHINE, which a per-user run neither may nor should write.
bool RestartListAllowed(const char* what, const char* path)
{
  if (!Scope.PerUser) return true;
  LogPrintf("%s %s: a per-user run cannot leave it to the next restart\n", what, path);
  return false;
}

} // namespace

bool DeleteAtRestart(const char* path)
{
  if (DeletedAtRestart(path)) return true;
  if (!RestartListAllowed("DeleteAtRestart", path)) return false;
  if (!MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogPrintf("DeleteAtRestart %s: %s\n", path, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    return false;
  }
  LogPrintf("DeleteAtRestart %s is deleted at the next restart\n", path);
  Deleting.insert(DeletingKey(path));
  Pending = true;
  return true;
}

bool ReplaceAtRestart(const char* from, const char* to)
{
  if (!RestartListAllowed("ReplaceAtRestart", to)) return false;
  if (!MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    LogPrintf("ReplaceAtRestart %s: %s\n", to, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    return false;
  }
  LogPrintf("ReplaceAtRestart %s takes the place of %s at the next restart\n", from, to);
  Pending = true;
  return true;
}

bool CancelAtRestart(const char* path)
{
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  bool found = false;
  if (RegQueryValueExW(key, PendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, PendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      std::wstring source = Plain(LongPath(path));
      // Pairs of texts: source, then target (empty for a deletion).
      std::vector<std::wstring> kept;
      const wchar_t* p = data.data();
      const wchar_t* stop = data.data() + size / sizeof(wchar_t);
      while (p < stop && *p) {
        std::wstring from = p;
        p += from.size() + 1;
        std::wstring to = p < stop ? std::wstring(p) : std::wstring();
        p += to.size() + 1;
        if (_wcsicmp(Plain(from).c_str(), source.c_str()) == 0) {
          found = true;
          continue;
        }
        kept.push_back(from);
        kept.push_back(to);
      }
      if (found) {
        std::wstring text;
        for (const std::wstring& s : kept) text.append(s).push_back(L'\0');
        text.push_back(L'\0');
        if (kept.empty())
          RegDeleteValueW(key, PendingValue);
        else
          RegSetValueExW(key, PendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         (DWORD)(text.size() * sizeof(wchar_t)));
        LogPrintf("CancelAtRestart %s waits no longer for the restart\n", path);
      }
    }
  }
  RegCloseKey(key);
  return found;
}
