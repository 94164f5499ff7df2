#pragma once
// Shared by the start-up and logging tests: fresh folders, whole files, and
// a current directory that is put back afterwards.

#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include "ovalo.h"

namespace apptest {

inline std::string ReadFile(const std::string& path)
{
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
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

inline void RemoveTree(const std::string& path)
{
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = path + "\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
      else DeleteFileA(full.c_str());
    } while (FindNextFileA(h, &data));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

// A new empty folder below the temporary folder, removed with the object.
class TempDir {
public:
  std::string path;
  TempDir()
  {
    static int serial = 0;
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    for (;;) {
      path = std::string(base) + "apptest_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
      if (CreateDirectoryA(path.c_str(), nullptr)) break;
    }
  }
  ~TempDir() { RemoveTree(path); }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  std::string Make(const std::string& name) const
  {
    std::string full = path + "\\" + name;
    CreateDirectoryA(full.c_str(), nullptr);
    return full;
  }
};

// Makes a folder the current directory and closes the log when it ends, so
// that no test leaves a log file open for the next.
class InFolder {
public:
  explicit InFolder(const std::string& folder)
  {
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(sizeof buffer, buffer);
    old = buffer;
    SetCurrentDirectoryA(folder.c_str());
  }
  ~InFolder()
  {
    LogSwitch("/LOGITCLOSE");
    SetCurrentDirectoryA(old.c_str());
  }

private:
  std::string old;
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

} // namespace apptest
