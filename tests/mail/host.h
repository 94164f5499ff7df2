#pragma once
// Host programs for the mail tests: the independent readers (Python on the
// host) are started from the Windows test program and write their result to a
// file, since Wine gives no handle to wait for a host process.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "testing.h"

namespace host {

// A folder of the build tree on the host side ("/..."), made when missing.
inline std::string Folder(const std::string& name)
{
  const char* build = getenv("TARVIK_BUILD");
  std::string folder = std::string(build ? build : "/tmp") + "/" + name;
  CreateDirectoryA(testing_util::HostPath(folder).c_str(), nullptr);
  return folder;
}

// Runs a script of tests/mail with Debian's Python and returns what it wrote
// to outfile (a host path), or "" when nothing came within 30 seconds.
inline std::string RunPython(const std::string& script, const std::string& arguments, const std::string& outfile)
{
  std::string out = testing_util::HostPath(outfile);
  DeleteFileA(out.c_str());
  const char* source = getenv("TARVIK_SOURCE");
  std::string command = "Z:\\usr\\bin\\python3 " + std::string(source ? source : "") + "/tests/mail/" + script + " " +
                        arguments + " " + outfile;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return "";
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  for (int i = 0; i < 300 && !testing_util::Exists(out); i++) Sleep(100);
  return testing_util::ReadBytes(out);
}

} // namespace host
