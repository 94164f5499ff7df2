#pragma once
// Helpers shared by the test programs: whole files byte for byte, fresh
// temporary folders, the current directory put back, what assert.log gained,
// the lines of the log, paths of the host's and the build's files as Windows sees them,
// the build's English language library, the folders a folder holds, and folder links made on the host side.

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ovalo.h"
#include "strings.h"
#include "stringarray.h"

namespace testing_util {

// The whole file, byte for byte; empty when it cannot be opened.
inline std::string ReadBytes(const std::string& path)
{
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
  }
  return bytes;
}

// Replaces the file with these bytes; a file that cannot be made fails the test.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Files a folder holds, matching a pattern such as "*.log".
inline std::vector<std::string> List(const std::string& folder, const char* pattern)
{
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

// Folders a folder holds.
inline std::vector<std::string> Folders(const std::string& folder)
{
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

// Removes a file or a tree whatever the attributes say, without entering
// folder links (the link itself goes, what it points to stays).
inline void RemoveTree(const std::string& path)
{
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") RemoveTree(path + "\\" + name);
      } while (FindNextFileA(h, &data));
      FindClose(h);
    }
  }
  RemoveDirectoryA(path.c_str());
}

// A new empty folder below the temporary folder, removed with the object.
// path stays empty when no folder could be made.
class TempDir {
public:
  std::string path;

  explicit TempDir(const std::string& prefix = "tarviktest")
  {
    static int serial = 0;
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    for (int tries = 0; tries < 1000; tries++) {
      std::string candidate =
          std::string(base) + prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        path = candidate;
        break;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  ~TempDir()
  {
    if (!path.empty() && !kept) RemoveTree(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  // Makes a folder below this one and returns its path.
  std::string Make(const std::string& name) const
  {
    std::string full = path + "\\" + name;
    CreateDirectoryA(full.c_str(), nullptr);
    return full;
  }
  // Leaves the folder in place, for looking into after a failure.
  void Keep() { kept = true; }

private:
  bool kept = false;
};

inline std::string CurrentDirectory()
{
  char buffer[MAX_PATH];
  GetCurrentDirectoryA(sizeof buffer, buffer);
  return buffer;
}

// Puts the current directory back as it was when the object was made;
// given a folder, makes that one current meanwhile.
class CurrentFolder {
public:
  CurrentFolder() : old(CurrentDirectory()) {}
  explicit CurrentFolder(const std::string& folder) : old(CurrentDirectory()) { SetCurrentDirectoryA(folder.c_str()); }
  ~CurrentFolder() { SetCurrentDirectoryA(old.c_str()); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
  std::string old;
};

// A folder of a whole program's own, current while the object lives (the
// assert.log of the library and the tests' files land there), removed at the end.
class WorkFolder {
public:
  explicit WorkFolder(const std::string& prefix) : dir(prefix), current(dir.path) {}
  const std::string& Path() const { return dir.path; }
  void Keep() { dir.Keep(); }

private:
  TempDir dir;
  CurrentFolder current; // made after the folder, so it is left before the folder goes
};

// Makes a folder current and closes the log when it ends, so that no test
// leaves a log file open for the next.
class InFolder {
public:
  explicit InFolder(const std::string& folder) : current(folder) {}
  ~InFolder() { LogSwitch("/LOGITCLOSE"); }

private:
  CurrentFolder current;
};

// The lines of a text with CR LF line ends (a last line without one included).
inline std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A log line without its "[ssss.hh:ttt] " prefix.
inline std::string Message(const std::string& line)
{
  size_t end = line.find("] ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

// What the current directory's assert.log gained since the object was made.
class AssertWatch {
public:
  AssertWatch() : start(ReadBytes("assert.log").size()) {}
  std::string Text() const
  {
    std::string all = ReadBytes("assert.log");
    return all.size() > start ? all.substr(start) : std::string();
  }

private:
  size_t start;
};

// The failed assertions reported in assert.log since the last call, and a fresh start.
inline std::string TakeAssertLog()
{
  std::string log = ReadBytes("assert.log");
  DeleteFileA("assert.log");
  return log;
}

// True when the report holds an assertion with this condition (and, given, this info).
inline bool Reported(const std::string& log, const std::string& condition, const char* info = nullptr)
{
  size_t at = 0;
  while ((at = log.find("Condition: " + condition + "\r\n", at)) != std::string::npos) {
    size_t next = log.find("Condition: ", at + 1);
    std::string block = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (!info || block.find(std::string("Add. Info: ") + info + "\r\n") != std::string::npos) return true;
    at++;
  }
  return false;
}

// A STRING's bytes, "<null>" for a null one.
inline std::string Bytes(const STRING& s) { return s.NotNull() ? std::string(s.Buffer, s.Length()) : "<null>"; }

// The items of an array as their bytes, in order.
inline std::vector<std::string> Items(DYNARRAY& a)
{
  std::vector<std::string> items;
  for (int i = 0; i < a.Count(); i++) items.push_back(Bytes(*a.Get(i)));
  return items;
}

inline STRING Make(const std::string& bytes)
{
  STRING s;
  s.Make(static_cast<int>(bytes.size()), bytes.data());
  return s;
}

// A host path ("/a/b") as the Windows programs under Wine see it ("Z:\a\b").
inline std::string HostPath(const std::string& unixpath)
{
  std::string path = "Z:" + unixpath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A file of the source tree (relative to its top, with forward slashes), as a Windows path.
inline std::string SourcePath(const std::string& relative)
{
  const char* source = getenv("TARVIK_SOURCE");
  return HostPath(std::string(source ? source : "") + "/" + relative);
}

// The .cpp files of a folder of the source tree and of every folder below it, as Windows paths.
inline std::vector<std::string> SourceFiles(const std::string& relative)
{
  std::vector<std::string> files;
  std::vector<std::string> folders = {SourcePath(relative)};
  while (!folders.empty()) {
    std::string folder = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(folder + "\\" + name);
      else if (name.size() > 4 && name.substr(name.size() - 4) == ".cpp") files.push_back(folder + "\\" + name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  return files;
}

// A file of the build folder (relative to its top, with forward slashes), as a Windows path.
inline std::string BuildPath(const std::string& relative)
{
  const char* build = getenv("TARVIK_BUILD");
  return HostPath(std::string(build ? build : "") + "/" + relative);
}

// Loads the build's English language library (dist/) as ResourceModule, as the
// program loads its language library; null when it cannot be loaded.
inline HMODULE UseEnglishLibrary()
{
  HMODULE module = LoadLibraryA(BuildPath("dist/setupenglish.dll").c_str());
  if (module) ResourceModule = module;
  return module;
}

// Runs the tests in a work folder of their own with quiet assertions, so that
// no failed assertion opens a box and assert.log can be read back.
inline int RunQuiet(int argc, char** argv, const char* prefix)
{
  testing::InitGoogleTest(&argc, argv);
  WorkFolder work(prefix);
  LogSwitch("/NOASSERT");
  return RUN_ALL_TESTS();
}

// --- Wine and host links

inline bool IsLink(const std::string& path)
{
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// The host path of a Windows path when running under Wine.
inline std::string UnixPath(const std::string& path) {
  typedef char*(CDECL * UnixName)(const WCHAR*);
  auto unixname = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixname) return "";
  std::wstring wide(path.size() + 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  char* name = unixname(wide.c_str());
  if (!name) return "";
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

inline bool RunAndWait(const std::string& commandline) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::string cmd = commandline;
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return true;
}

// A junction or folder link at link that points to target; false when the
// platform offers no way to make one. Windows: a symbolic link (allowed
// without privilege in developer mode), else a junction. Wine supports
// neither, but shows a host symbolic link as a reparse point; Wine also runs
// host programs, so the host's ln makes one.
inline bool MakeFolderLink(const std::string& link, const std::string& target) {
  typedef BOOLEAN(WINAPI * CreateLink)(LPCSTR, LPCSTR, DWORD);
  auto create = reinterpret_cast<CreateLink>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
  if (!UnderWine()) {
    if (create && (create(link.c_str(), target.c_str(), 1 | 2) || create(link.c_str(), target.c_str(), 1)) &&
        IsLink(link))
      return true;
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring sub = L"\\??\\", print;
    for (char c : target) print += static_cast<wchar_t>(static_cast<unsigned char>(c));
    sub += print;
    std::vector<BYTE> buf(8 + 8 + (sub.size() + print.size() + 2) * 2);
    WORD* w = reinterpret_cast<WORD*>(buf.data());
    reinterpret_cast<DWORD*>(buf.data())[0] = IO_REPARSE_TAG_MOUNT_POINT;
    w[2] = static_cast<WORD>(buf.size() - 8);
    w[4] = 0;
    w[5] = static_cast<WORD>(sub.size() * 2);
    w[6] = static_cast<WORD>(sub.size() * 2 + 2);
    w[7] = static_cast<WORD>(print.size() * 2);
    memcpy(buf.data() + 16, sub.c_str(), (sub.size() + 1) * 2);
    memcpy(buf.data() + 16 + (sub.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
    DWORD got;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                              &got, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryA(link.c_str());
    return ok && IsLink(link);
  }
  size_t cut = link.find_last_of('\\');
  std::string parent = UnixPath(link.substr(0, cut)), to = UnixPath(target);
  if (parent.empty() || to.empty()) return false;
  RunAndWait("Z:\\bin\\ln -s \"" + to + "\" \"" + parent + "/" + link.substr(cut + 1) + "\"");
  // Wine starts a host program detached: its handle does not wait for it.
  for (int i = 0; i < 1000 && !IsLink(link); i++) Sleep(10);
  return IsLink(link);
}

// What waits for the next restart (PendingFileRenameOperations): source and
// target of each operation, "\\??\\" taken off, "" as the target of a deletion
// and "!" before the target of a replacement.
typedef std::vector<std::pair<std::string, std::string>> PENDING;
inline PENDING PendingOperations()
{
  PENDING pending;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return pending;
  DWORD size = 0, type = 0;
  std::vector<char> data;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size + 2);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, (BYTE*)data.data(), &size);
  }
  RegCloseKey(key);
  auto plain = [](std::string s) {
    size_t at = s[0] == '!' ? 1 : 0;
    if (s.compare(at, 4, "\\??\\") == 0) s.erase(at, 4);
    return s;
  };
  for (size_t i = 0; i < data.size() && data[i];) {
    std::string from = &data[i];
    i += from.size() + 1;
    std::string to = i < data.size() ? &data[i] : "";
    i += to.size() + 1;
    pending.emplace_back(plain(from), to.empty() ? to : plain(to));
  }
  return pending;
}
inline void ClearPendingOperations()
{
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
}

// A file held open as a running program holds its document: no delete sharing.
inline HANDLE Hold(const std::string& path)
{
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Removes a tree that may hold host links, which Wine cannot remove through Win32.
inline void RemoveTreeWithLinks(const std::string& path)
{
  // The host's rm runs detached and is waited for by watching the path: for a
  // missing path it would still be running when the caller makes it anew.
  if (!Exists(path)) return;
  std::string host = UnderWine() ? UnixPath(path) : "";
  if (host.empty()) {
    RemoveTree(path);
    return;
  }
  RunAndWait("Z:\\bin\\rm -rf \"" + host + "\"");
  for (int i = 0; i < 1000 && Exists(path); i++) Sleep(10);
}

} // namespace testing_util
