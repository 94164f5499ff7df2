// setup-pack: the maker's packager. Checks a product source folder and writes
// the shipment that setup.exe installs from.
//   setup-pack SOURCE --out FOLDER [OPTIONS]      (setup-pack --help)

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "pack.h"
#include "utf8path.h"

namespace {

// A line of UTF-8 on the console as text, into a file or pipe as bytes.
void Print(DWORD which, const std::string& text)
{
  // GetConsoleMode succeeds only on a console handle, so it tells a console from a file or pipe.
  // WriteConsoleW takes UTF-16 and so does not depend on the console's code page.
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0, written = 0;
  std::string line = text + "\n";
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = Utf8ToWide(line);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

// The plural is formed for every number but 1: 0 errors, 1 error, 2 errors.
std::string Count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string OwnFolder()
{
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut off, so the buffer doubles until
    // the path fits.
    DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return WideToUtf8(path.substr(0, path.find_last_of(L'\\')));
}

} // namespace

int main()
{
  int count = 0;
  // The wide command line keeps characters that main's narrow arguments could lose. Word 0 is the
  // program itself and is skipped below.
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; i++) args.push_back(WideToUtf8(words[i]));
  LocalFree(words);
  // The null pointer is passed on as such, so that an unset variable stays distinct from one with
  // a value.
  const wchar_t* epoch = _wgetenv(L"SOURCE_DATE_EPOCH");
  std::string epochtext = epoch ? WideToUtf8(epoch) : "";

  PACKOPTIONS options;
  options.Programs = OwnFolder();
  std::string error;
  if (!ParsePackOptions(args, epoch ? epochtext.c_str() : nullptr, options, error)) {
    Print(STD_ERROR_HANDLE, "setup-pack: " + error);
    return 2;
  }
  if (options.Help) {
    Print(STD_OUTPUT_HANDLE, PackUsage());
    return 0;
  }

  PACKREPORT report;
  std::string failure, step;
  int result = PackProduct(options, report, failure, step);
  // Messages and failures go to standard error; standard output gets only the help text or the
  // line of success. The exit code is PackProduct's result, while 2 above marks a bad command
  // line.
  for (const PACKMESSAGE& message : report.Messages()) Print(STD_ERROR_HANDLE, message.Format());
  if (!failure.empty()) Print(STD_ERROR_HANDLE, "setup-pack: error: " + failure);
  std::string counts = Count(report.Errors(), "error") + ", " + Count(report.Warnings(), "warning");
  if (result == 0)
    Print(STD_OUTPUT_HANDLE, "setup-pack: shipment written to " + FullPath(options.Out) + " (" + counts + ")");
  else
    Print(STD_ERROR_HANDLE, "setup-pack: nothing written" + (step.empty() ? "" : ": " + step + " failed") + " (" +
                                counts + ")");
  return result;
}
