#include "sign.h"

#include <windows.h>

#include <vector>

#include "osys.h"
#include "shipment.h"
#include "utf8path.h"

namespace {

// How long a signer may take (a time-stamp server may be slow).
const DWORD SIGNTIMEOUT = 300000;

// An argument as the program's command line splitter reads it back.
std::wstring Quote(const std::wstring& argument)
{
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

typedef char*(CDECL* UNIXNAME)(const WCHAR*);

// Under Wine: its function that names a Windows path on the host; null elsewhere.
UNIXNAME WineUnixName()
{
  return reinterpret_cast<UNIXNAME>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

// A program of the host under Wine (no "MZ" at its start).
bool IsHostProgram(const std::wstring& program)
{
  if (!WineUnixName()) return false;
  HANDLE file = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char start[2] = {};
  DWORD got = 0;
  ReadFile(file, start, 2, &got, nullptr);
  CloseHandle(file);
  return got == 2 && !(start[0] == 'M' && start[1] == 'Z');
}

// The host's shell as a Windows path.
std::wstring HostShell()
{
  typedef WCHAR*(CDECL * DOSNAME)(const char*);
  auto dosname = reinterpret_cast<DOSNAME>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* name = dosname ? dosname("/bin/sh") : nullptr;
  if (!name) return L"";
  std::wstring shell = name;
  HeapFree(GetProcessHeap(), 0, name);
  return shell;
}

std::wstring HostPath(const std::wstring& path)
{
  char* name = WineUnixName()(path.c_str());
  if (!name) return path;
  std::wstring host = Utf8ToWide(name);
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

std::string ReadText(const std::wstring& path)
{
  std::string text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Runs a Windows program with its output in log; its exit code, or -1 when it cannot run.
int RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::wstring& log)
{
  std::wstring line = Quote(program);
  for (const std::wstring& argument : arguments) line += L" " + Quote(argument);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = si.hStdError = output;
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &si, &pi);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!started) return -1;
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, SIGNTIMEOUT) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code)) {
    TerminateProcess(pi.hProcess, 1);
    code = 1;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// Wine starts a host program detached: its process handle cannot be waited
// for and its output goes nowhere. So the host's shell runs it and leaves its
// output in log and, once it has ended, its exit code in log's name + ".rc".
int RunHostProgram(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::wstring& log)
{
  std::wstring rc = log + L".rc";
  DeleteFileW(rc.c_str());
  std::vector<std::wstring> script = {L"-c", L"\"$@\" >\"$0\" 2>&1; echo $? >\"$0.rc.tmp\"; mv \"$0.rc.tmp\" \"$0.rc\"",
                                      HostPath(log), HostPath(program)};
  script.insert(script.end(), arguments.begin(), arguments.end());
  std::wstring line = Quote(HostShell());
  for (const std::wstring& argument : script) line += L" " + Quote(argument);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return -1;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (DWORD waited = 0; waited < SIGNTIMEOUT; waited += 100) {
    std::string code = ReadText(rc);
    if (!code.empty()) {
      DeleteFileW(rc.c_str());
      return atoi(code.c_str());
    }
    Sleep(100);
  }
  return -1;
}

// The last lines of the signer's output, for the message.
std::string Tail(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string tail;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); i++) tail += (tail.empty() ? ": " : " / ") + lines[i];
  return tail;
}

} // namespace

std::string FindSigner(const SIGNOPTIONS& options)
{
  if (!options.Signer.empty()) return options.Signer;
  wchar_t found[MAX_PATH];
  DWORD n = SearchPathW(nullptr, L"osslsigncode.exe", nullptr, MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH ? WideToUtf8(found) : std::string();
}

bool SignOneFile(const std::string& path, const SIGNOPTIONS& options, std::string& error)
{
  std::wstring program = Utf8ToWide(FindSigner(options));
  if (program.empty()) {
    error = "no osslsigncode to sign with (give it with --signer)";
    return false;
  }
  bool host = IsHostProgram(program);
  // The host's program takes the host's paths.
  auto file = [&](const std::string& name) { return host ? HostPath(Utf8ToWide(name)) : Utf8ToWide(name); };
  std::wstring target = Utf8ToWide(path), signing = target + L".signing", log = target + L".signing.log";
  std::vector<std::wstring> arguments = {L"sign"};
  if (options.Key.empty())
    arguments.insert(arguments.end(), {L"-pkcs12", file(options.Certificate)});
  else
    arguments.insert(arguments.end(), {L"-certs", file(options.Certificate), L"-key", file(options.Key)});
  if (!options.PasswordFile.empty()) arguments.insert(arguments.end(), {L"-readpass", file(options.PasswordFile)});
  if (!options.Description.empty()) arguments.insert(arguments.end(), {L"-n", Utf8ToWide(options.Description)});
  arguments.insert(arguments.end(), {L"-in", file(path), L"-out", file(WideToUtf8(signing))});
  DeleteFileW(signing.c_str());

  int code = host ? RunHostProgram(program, arguments, log) : RunProgram(program, arguments, log);
  std::string output = ReadText(log);
  DeleteFileW(log.c_str());
  // What the signer wrote must still be a sound one-file setup, now with a certificate table.
  PAYLOADCHECK check;
  HANDLE result = CreateFileW(signing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool sound = result != INVALID_HANDLE_VALUE && check.Read(result) && check.Stamped && !check.Cause &&
               check.Image.CertificateSize > 0;
  if (result != INVALID_HANDLE_VALUE) CloseHandle(result);
  if (code != 0 || !sound) {
    DeleteFileW(signing.c_str());
    error = code < 0 ? "the signer " + WideToUtf8(program) + " cannot be run"
                     : "the signer " + WideToUtf8(program) + " did not sign " + path + Tail(output);
    return false;
  }
  if (!MoveFileExW(signing.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot replace " + path + ": " + static_cast<const char*>(OSYS::GetErrorText(OSYS_LASTERROR));
    DeleteFileW(signing.c_str());
    return false;
  }
  return true;
}
