// Logging, assertions and the start-up state. This is the ground floor: no
// STRING here, so the clock, the date and time texts and the error text come
// from Win32 directly.
#include "ovalo.h"

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// Of its values only 7 matters in this file: AssertCheck then reports in German.
int LanguageId = 0;
HINSTANCE ProgramInstance = nullptr;
HMODULE ResourceModule = nullptr;
const char* ApplicationTitle = "Ovalo Application";

namespace {

// The longest line written: prefix and message together; the line end may follow.
const int MaxLineLength = 8184;

// Replaced only under LineMutex; INVALID_HANDLE_VALUE means that no file is open.
HANDLE LogFile = INVALID_HANDLE_VALUE;
// Read without the mutex for a cheap early exit in LogWrite, then tested again once the mutex is
// held.
volatile bool LogOn = false;
volatile bool DebugOn = false;
// Bits 0-3 hold the highest detail level let through, the bits above them the categories; "/LOG:"
// only adds bits.
volatile unsigned LevelMask = 0;
volatile bool QuietAssertions = false;
HANDLE LineMutex = nullptr;
volatile LONG TimeBase = -1; // milliseconds of the day of the first line

bool StartsWithNoCase(const char* text, const char* prefix)
{
  return _strnicmp(text, prefix, strlen(prefix)) == 0;
}

// Runs from 0 to 86399999, so it fits an int and starts again at midnight: 01:02:03.004 gives
// 3723004.
int MillisecondsOfDay()
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  return ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
}

std::string DateText(const SYSTEMTIME& st)
{
  char buffer[128] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, sizeof buffer);
  return buffer;
}

std::string TimeText(const SYSTEMTIME& st)
{
  char buffer[64] = "";
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HH:mm:ss", buffer, sizeof buffer);
  return buffer;
}

std::string ModuleFileName()
{
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means that the name was cut, so the room doubles and the
    // call is repeated; 0 on failure ends the loop with an empty name.
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string VFormat(const char* format, va_list args)
{
  va_list copy;
  // The first vsnprintf measures and uses up its argument list, so it gets a copy and the second
  // call still finds args untouched.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::vector<char> buffer(n + 1);
  vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), n);
}

std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string Format(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

void CreateLineMutex()
{
  if (LineMutex) return;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  // Two threads may both get here; the exchange lets the first mutex stand and the other thread
  // closes its own, so both end up sharing one.
  if (InterlockedCompareExchangePointer(&LineMutex, mutex, nullptr) != nullptr) CloseHandle(mutex);
}

// Behind both log calls: one line, formatted and written under the line mutex.
int LogWrite(const char* format, va_list args)
{
  // Callers report GetLastError() after logging: keep it as it was.
  DWORD lasterror = GetLastError();
  CreateLineMutex();
  // Taken before the wait, so the stamp tells when the call was made, not when the mutex came
  // free.
  int now = MillisecondsOfDay();
  // Set even while logging is off: times count from the first log call of the run, not from the
  // opening of the file. MillisecondsOfDay never gives -1, so the base is set once and then stays.
  InterlockedCompareExchange(&TimeBase, now, -1);
  if (!LogOn && !DebugOn) return 0;

  WaitForSingleObject(LineMutex, INFINITE);
  // With a base of 86390000 and now at 5000 the difference is -86385000, which the next line turns
  // into 15000: 15 seconds.
  int elapsed = now - TimeBase;
  if (elapsed < 0) elapsed += 24 * 60 * 60 * 1000; // the run passed midnight

  // Three bytes beyond the limit, for CR, LF and the closing zero.
  char line[MaxLineLength + 3];
  // Seconds, hundredths and the low 12 bits of the thread id in hex: 12345 ms on thread 0x1a2c
  // gives "[0012.34:a2c] ".
  int length = snprintf(line, sizeof line, "[%04d.%02d:%03x] ", elapsed / 1000, elapsed % 1000 / 10,
                        static_cast<unsigned>(GetCurrentThreadId() & 0xfff));
  // A text without "%" is not a format: it is copied as it is.
  std::string message = strchr(format, '%') ? VFormat(format, args) : std::string(format);
  // A cut message keeps its line end, so that the next line starts on a line of its own.
  bool lineend = !message.empty() && message.back() == '\n';
  if (lineend) message.pop_back();
  // After a prefix of 14 characters 8170 bytes are left; a longer message is cut there, before the
  // line end is put back.
  size_t room = MaxLineLength - length;
  if (message.size() > room) message.resize(room);
  memcpy(line + length, message.data(), message.size());
  length += static_cast<int>(message.size());
  if (lineend) {
    line[length++] = '\r';
    line[length++] = '\n';
  }
  line[length] = 0;

  // Tested again because CloseLog may have run between the first test and the end of the wait.
  if (LogOn && LogFile != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(LogFile, line, length, &written, nullptr);
  }
  if (DebugOn) OutputDebugStringA(line);
  BOOL ok = ReleaseMutex(LineMutex);
  AssertCheck(ok, "ok", __FILE__, __LINE__, nullptr, 0);
  SetLastError(lasterror);
  return 1;
}

// The switches change the file under the line mutex: a writer on another thread
// must never use a handle that was closed meanwhile, since the system may have
// given its number to another file.
class LineLock {
public:
  LineLock()
  {
    // CloseLog can run before anything was logged, so the mutex may not exist yet.
    CreateLineMutex();
    WaitForSingleObject(LineMutex, INFINITE);
  }
  ~LineLock() { ReleaseMutex(LineMutex); }
  // A copy would release the mutex a second time.
  LineLock(const LineLock&) = delete;
  LineLock& operator=(const LineLock&) = delete;
};

// Works with no log open as well, and leaves DebugOn alone, so lines can still go to the debugger.
void CloseLog()
{
  LineLock lock;
  if (LogFile != INVALID_HANDLE_VALUE) CloseHandle(LogFile);
  LogFile = INVALID_HANDLE_VALUE;
  LogOn = false;
}

// "/LOGIT", "/LOGITKEEP", "/LOGITHARD", each with or without ":" and a name.
void OpenLog(const char* text)
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string module = ModuleFileName();
  WIN32_FILE_ATTRIBUTE_DATA status = {};
  GetFileAttributesExA(module.c_str(), GetFileExInfoStandard, &status);

  const char* colon = strchr(text, ':');
  // The first colon ends the switch, so a drive letter in the name survives: "/LOGIT:C:\a.log"
  // gives "C:\a.log". With nothing after the colon the default name is used.
  std::string name = colon && colon[1] ? colon + 1 : "logit.log";
  bool keep = _strnicmp(text, "/LOGITKEEP", 10) == 0;
  bool hard = _strnicmp(text, "/LOGITHARD", 10) == 0;

  // The old handle shares reading only, so it has to be closed before the same name can be opened
  // for writing again.
  CloseLog();
  if (_stricmp(name.c_str(), "UNIQUE") == 0)
    name = Format("LOGIT_%lu_%d.log", static_cast<unsigned long>(time(nullptr)), st.wMilliseconds);

  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            keep ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | (hard ? FILE_FLAG_WRITE_THROUGH : 0), nullptr);
  // CloseLog has already run, so after a failure logging to a file stays off.
  if (file == INVALID_HANDLE_VALUE) return;
  // OPEN_ALWAYS starts at offset 0; without this move the new lines would overwrite the old ones.
  if (keep) SetFilePointer(file, 0, nullptr, FILE_END);
  {
    LineLock lock;
    LogFile = file;
    LogOn = true;
  }

  // The runtime's text form of the program file's modification time.
  ULARGE_INTEGER ft;
  ft.LowPart = status.ftLastWriteTime.dwLowDateTime;
  ft.HighPart = status.ftLastWriteTime.dwHighDateTime;
  // A FILETIME counts 100 ns ticks from 1601, a time_t seconds from 1970: the gap is subtracted
  // and the rest divided by ten million. Earlier times become 0.
  time_t modified = ft.QuadPart > 116444736000000000ULL
                        ? static_cast<time_t>((ft.QuadPart - 116444736000000000ULL) / 10000000ULL)
                        : 0;
  const char* modifiedtext = ctime(&modified);

  if (keep) LogPrintf("\n");
  LogPrintf("START LOGGING at %s %s\n", DateText(st).c_str(), TimeText(st).c_str());
  // ctime ends its text with a line feed, so the format has none of its own.
  LogPrintf("Running as %s %ld bytes, %s", module.c_str(), static_cast<long>(status.nFileSizeLow),
            modifiedtext ? modifiedtext : "\n");
}

// A pair is a frequency in Hz and a duration in ms; frequency 0 is a pause. The caller is blocked
// meanwhile: the five steps of the hard signal take 600 ms plus four gaps of 10 ms.
void Beeps(const int (*tones)[2], int count)
{
  for (int i = 0; i < count; i++) {
    if (i) Sleep(10);
    if (tones[i][0]) Beep(tones[i][0], tones[i][1]);
    else Sleep(tones[i][1]);
  }
}

// The system's text for an error code, without the line break at its end.
std::string ErrorText(DWORD code)
{
  if (code == 0) return std::string();
  char* buffer = nullptr;
  // The system allocates the text, hence the LocalFree below. Inserts are ignored because no
  // arguments are passed for them.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n && buffer ? std::string(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

} // namespace

int LogPrintf(const char* format, ...)
{
  if (!format) return 0;
  va_list args;
  va_start(args, format);
  int rc = LogWrite(format, args);
  va_end(args);
  return rc;
}

int LogPrintfLevel(unsigned level, const char* format, ...)
{
  if (!format) return 0;
  // Level 259 is 0x103, detail 3 in category 0x100: it passes with mask 0x103, but fails here with
  // 0x101 and at the next test with 0x003. Levels below 16 have no category and are judged by
  // detail alone.
  if ((level & 0xf) > (LevelMask & 0xf)) return 0;
  if (level >= 16 && (level & ~0xfu & LevelMask) == 0) return 0;
  va_list args;
  va_start(args, format);
  int rc = LogWrite(format, args);
  va_end(args);
  return rc;
}

void SetQuietAssertions(int quiet) { QuietAssertions = quiet != 0; }

int LogSwitch(const char* text)
{
  if (!text) return 0;
  // Exact or with a colon: a plain prefix test for "/LOGIT" would also catch "/LOGITCLOSE".
  if (_stricmp(text, "/LOGIT") == 0 || StartsWithNoCase(text, "/LOGIT:") ||
      _stricmp(text, "/LOGITKEEP") == 0 || StartsWithNoCase(text, "/LOGITKEEP:") ||
      _stricmp(text, "/LOGITHARD") == 0 || StartsWithNoCase(text, "/LOGITHARD:")) {
    OpenLog(text);
    return 1;
  }
  if (StartsWithNoCase(text, "/LOG:")) {
    // Bits add up over several switches: "/LOG:1" and then "/LOG:2" leave detail level 3.
    LevelMask |= static_cast<unsigned>(atol(text + 5));
    // A log that is already open keeps its file.
    if (!LogOn) OpenLog("/LOGIT");
    return 1;
  }
  if (_stricmp(text, "/LOGDEBUG") == 0 || _stricmp(text, "/LOGDBG") == 0) {
    DebugOn = true;
    return 1;
  }
  if (_stricmp(text, "/LOGITCLOSE") == 0) {
    CloseLog();
    return 1;
  }
  if (_stricmp(text, "/NOASSERT") == 0) {
    QuietAssertions = !QuietAssertions;
    return 1;
  }
  return 0;
}

void LogHotkey(UINT message, WPARAM, LPARAM lparam)
{
  if (message != WM_NOTIFY || !lparam) return;
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
  // NMLVKEYDOWN begins with an NMHDR, so the larger structure is read only once the code shows
  // that it is there.
  if (header->code != LVN_KEYDOWN) return;
  if (!(GetAsyncKeyState(VK_CONTROL) & 0x8000) || !(GetAsyncKeyState(VK_SHIFT) & 0x8000)) return;

  static const int on[][2] = {{440, 200}, {660, 100}, {880, 100}};
  static const int hard[][2] = {{440, 200}, {660, 100}, {880, 100}, {0, 100}, {880, 100}};
  static const int off[][2] = {{880, 100}, {660, 100}, {440, 100}};
  switch (reinterpret_cast<const NMLVKEYDOWN*>(lparam)->wVKey) {
  case VK_F5:
    LogSwitch("/LOGIT");
    Beeps(on, 3);
    break;
  case VK_F6:
    LogSwitch("/LOGITHARD");
    Beeps(hard, 5);
    break;
  case VK_F8:
    LogSwitch("/LOGITCLOSE");
    Beeps(off, 3);
    break;
  }
}

// A failure goes to the log and to assert.log before the quiet tests, so a quiet assertion leaves
// the same traces and then returns 1.
int AssertCheck(int condition, const char* conditiontext, const char* sourcefile, int line,
                const char* info, int quiet)
{
  if (condition) return 1;
  // Read first, since the calls below may change it.
  DWORD error = GetLastError();
  std::string errortext = ErrorText(error);

  const char* file = sourcefile ? sourcefile : "";
  // Keeps what follows the last separator: "tarvik/ovalo.cpp" becomes "ovalo.cpp".
  for (const char* p = file; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') file = p + 1;
  if (!info) info = "<null>";
  if (!conditiontext) conditiontext = "";

  bool german = LanguageId == 7;
  std::string details =
      german ? Format("    Bedingung: %s\r\n    Datei: %s Zeile %d\r\n    Code : %ldL (%s)\r\n    Info : %s\r\n",
                      conditiontext, file, line, static_cast<long>(error), errortext.c_str(), info)
             : Format("    Condition: %s\r\n    Location : %s line %d\r\n    Last Err.: %ldL (%s)\r\n"
                      "    Add. Info: %s\r\n",
                      conditiontext, file, line, static_cast<long>(error), errortext.c_str(), info);
  std::string question =
      german ? Format("Es ist eine unerwartete Situation aufgetreten!\n\nBitte melden Sie die Umst\xe4"
                      "nde des Fehlers und die folgenden\nInformationen an uns (siehe auch Datei "
                      "assert.log):\n\n%s\nWollen Sie jetzt versuchen mit dem Programm fortzufahren?",
                      details.c_str())
             : Format("Unexpected condition encountered!\n\nPlease contact us and provide the \nfollowing "
                      "information (see assert.log):\n\n%s\nDo you want to try to continue with the program?",
                      details.c_str());

  LogPrintf("*** ASSERTION FAILED: \r\n%s\n", details.c_str());

  SYSTEMTIME st;
  GetLocalTime(&st);
  const char* title = ApplicationTitle ? ApplicationTitle : "";
  // Opened for appending, so earlier reports stay; if it cannot be opened, the report goes on
  // without it.
  if (FILE* f = fopen("assert.log", "ab")) {
    fprintf(f, "--- %s --- %s %s ---\r\n\r\n", title, DateText(st).c_str(), TimeText(st).c_str());
    fprintf(f, "%s\r\n\r\n", details.c_str());
    fclose(f);
  }

  if (QuietAssertions || quiet) return 1;
  std::string caption = std::string(title) + " / " + TimeText(st);
  int answer = MessageBoxA(nullptr, question.c_str(), caption.c_str(),
                           MB_ICONERROR | MB_YESNO | MB_SETFOREGROUND);
  if (answer == IDYES) return 1;
  // Without a debugger the break would end the program: request it only when one listens.
  if (IsDebuggerPresent()) DebugBreak();
  return 0;
}
