#include "elevation.h"

#include <shellapi.h>

#include <vector>

#include "app.h"
#include "ovalo.h"
#include "unattended.h"
#include "winmisc.h"

const char* const ElevatedSwitch = "/ELEVATED";

bool ELEVATOR::Elevated()
{
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

int ELEVATOR::Relaunch(const char* program, const char* arguments, const char* folder)
{
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = arguments;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    DWORD error = GetLastError();
    LogPrintf("ELEVATOR::Relaunch %s not started: error %lu\n", program, static_cast<unsigned long>(error));
    return error == ERROR_CANCELLED ? REFUSED : FAILED;
  }
  if (!info.hProcess) return FAILED;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  bool known = GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return known ? static_cast<int>(code) : FAILED;
}

ELEVATIONRESULT ElevateIfNeeded(bool machine, ELEVATOR& elevator, const char* program, const char* arguments,
                                const char* folder, int refusedcode)
{
  ELEVATIONRESULT result = {true, 0, false};
  if (!machine || elevator.Elevated()) return result;
  result.GoOn = false;
  // A run started elevated that still lacks the rights would prompt for ever.
  if (TestArg(ElevatedSwitch + 1)) {
    LogPrintf("ElevateIfNeeded started elevated, yet without administrator rights\n");
    result.ExitCode = refusedcode;
    result.Refused = true;
    return result;
  }
  STRING tail = STRING(arguments ? arguments : "");
  if (tail.Length() > 0) tail.Append(" ");
  tail.Append(ElevatedSwitch);
  LogPrintf("ElevateIfNeeded starting %s elevated with %s in %s\n", program, tail.Buffer, folder);
  int code = elevator.Relaunch(program, tail, folder);
  result.Refused = code == ELEVATOR::REFUSED || code == ELEVATOR::FAILED;
  result.ExitCode = result.Refused ? refusedcode : code;
  LogPrintf("ElevateIfNeeded the elevated run %s %d\n", result.Refused ? "did not run:" : "returned", code);
  return result;
}

STRING CommandTail()
{
  const char* line = GetCommandLineA();
  // The program's name: quoted, or up to the first blank.
  if (*line == '"') {
    line++;
    while (*line && *line != '"') line++;
    if (*line) line++;
  } else {
    while (*line && *line != ' ' && *line != '\t') line++;
  }
  while (*line == ' ' || *line == '\t') line++;
  return STRING(line);
}

namespace {

STRING CurrentFolder()
{
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  std::vector<char> folder(n + 1, '\0');
  return n && GetCurrentDirectoryA(n + 1, folder.data()) ? STRING(folder.data()) : STRING("");
}

STRING ProgramFile()
{
  std::vector<char> path(MAX_PATH + 1, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) return STRING(path.data());
    path.resize(path.size() * 2);
  }
}

} // namespace

int ElevateThisRun(const char* extra, const char* caption, const char* refusedtext, int refusedcode)
{
  ELEVATOR elevator;
  ELEVATIONRESULT result =
      ElevateIfNeeded(true, elevator, ProgramFile(), CommandTail() || (extra ? extra : ""), CurrentFolder(), refusedcode);
  if (result.GoOn) return -1;
  if (result.Refused) {
    LogPrintf("ElevateThisRun administrator rights were not granted: nothing done, exit code %d\n", result.ExitCode);
    if (!Unattended()) ShowError(nullptr, caption, refusedtext);
  }
  return result.ExitCode;
}
