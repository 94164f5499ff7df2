#pragma once
// Helpers of the array and table tests: a private working folder (assert.log
// lands there), quiet assertions, and byte-exact files.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ovalo.h"
#include "strings.h"

namespace datatest {

inline std::string ReadBytes(const std::string& name)
{
  std::string bytes;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
  fclose(f);
  return bytes;
}

inline void WriteBytes(const std::string& name, const std::string& bytes)
{
  FILE* f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr) << name;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The failed assertions reported since the last call, and a fresh start.
inline std::string TakeAssertLog()
{
  std::string log = ReadBytes("assert.log");
  DeleteFileA("assert.log");
  return log;
}

// True when the report holds an assertion with this condition (and info).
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

inline std::string Bytes(const STRING& s) { return s.NotNull() ? std::string(s.Buffer, s.Length()) : "<null>"; }

inline STRING Make(const std::string& bytes)
{
  STRING s;
  s.Make(static_cast<int>(bytes.size()), bytes.data());
  return s;
}

// A file of the source tree's fixtures, as a Windows path.
inline std::string Fixture(const char* name)
{
  const char* source = getenv("TARVIK_SOURCE");
  std::string root = source ? source : "";
  if (!root.empty() && root[0] == '/') root = "Z:" + root;
  return root + "/tests/fixtures/data/" + name;
}

// Runs the tests in a fresh folder below TEMP with quiet assertions, so that
// no failed assertion opens a box and assert.log can be read back.
inline int Main(int argc, char** argv, const char* folder)
{
  testing::InitGoogleTest(&argc, argv);
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string dir = std::string(temp) + folder + "-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  SetCurrentDirectoryA(dir.c_str());
  LogSwitch("/NOASSERT");
  int rc = RUN_ALL_TESTS();
  SetCurrentDirectoryA(temp);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileA((dir + "\\" + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
  return rc;
}

} // namespace datatest
