// windriver: drives the windows of another program under test as a user would,
// through window messages, so that it needs neither the focus nor real input.
// It runs in the same Wine prefix and wineserver as the program it drives.
//
//   windriver [--timeout SECONDS] [--process TEXT] COMMAND ARGUMENTS...
//
// Windows are top-level windows whose title contains WINDOW (case ignored; a
// leading "=" asks for the whole title). Only visible windows count, and with
// --process (or the environment variable WINDRIVER_PROCESS) only those of a
// process whose executable path contains TEXT. A control is named by its
// number: ID is searched in the window and in the dialogs nested in it (a
// wizard's page), the innermost first, so a page control wins over a frame
// control of the same number; top:ID takes only a direct child of the window.
// Every command waits (polling, up to --timeout, 20 s by default) for its
// window and control to exist before it acts.
//
//   wait WINDOW                     until the window exists; prints its title
//   gone WINDOW                     until no such window exists
//   list                            every top-level window: handle, visible, enabled, class, title
//   controls WINDOW                 the window's controls: depth, id, class, visible, enabled, text
//   wait-control WINDOW ID STATE    until the control is enabled, disabled, visible, hidden,
//                                   checked or unchecked (or just exists: exists)
//   wait-text WINDOW ID TEXT        until the control's text contains TEXT
//   click WINDOW ID                 posts a click once the button is visible and enabled and
//                                   its window is not disabled by a modal box
//   check WINDOW ID 1|0             ticks or unticks a check box, selects a radio button (1),
//                                   and waits until the control shows it
//   settext WINDOW ID TEXT          sets the control's text (as WM_SETTEXT, which notifies)
//   gettext WINDOW ID               prints the control's text (of a list box: its selected item)
//   query WINDOW ID enabled|visible|checked     prints 1 or 0
//   box CAPTION                     waits for a message box with this caption (a part of it;
//                                   "" for any) and prints its text, leaving it open
//   answer CAPTION BUTTON           waits for a message box with this caption, prints its
//                                   text, presses BUTTON (ok, cancel, yes, no or a number)
//                                   and waits until the box is gone
//   close WINDOW                    asks the window to close (WM_CLOSE)
//
// Exit code 0 on success; 1 with a message on stderr when a wait times out or
// the command fails; 2 for a malformed command line.
//
// Clicks are posted (BM_CLICK), never sent, so that a modal loop the click
// starts in the target (a message box, a question) cannot block the driver.
// After a click, wait for something of the next state (wait-text on a header,
// wait-control, answer) before acting on it: the old page may still be there.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

DWORD Timeout = 20000;
std::string Process; // executable path part; empty: every process
const DWORD kPoll = 50;
const UINT kSendTimeout = 5000;

// Prints the message on stderr and returns the exit code rc.
int Report(int rc, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
int Report(int rc, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  fputs("windriver: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return rc;
}

std::string Lower(std::string text)
{
  CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

bool Contains(const std::string& text, const std::string& part) { return Lower(text).find(Lower(part)) != std::string::npos; }

// WINDOW: a part of the title, or "=" and the whole title.
bool TitleMatches(const std::string& title, const std::string& wanted)
{
  if (!wanted.empty() && wanted[0] == '=') return lstrcmpiA(title.c_str(), wanted.c_str() + 1) == 0;
  return Contains(title, wanted);
}

std::string Title(HWND hwnd)
{
  int length = GetWindowTextLengthA(hwnd);
  std::string text(length + 1, '\0');
  text.resize(GetWindowTextA(hwnd, &text[0], length + 1));
  return text;
}

std::string ClassOf(HWND hwnd)
{
  char name[256] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// The selected item of a list box ("" when none is). Asked in UTF-16: Wine
// answers another process's LB_GETTEXT in UTF-16 even when asked in ANSI.
bool SelectedItemOf(HWND hwnd, std::string& text)
{
  text.clear();
  DWORD_PTR selected = 0, length = 0, got = 0;
  if (!SendMessageTimeoutW(hwnd, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &selected)) return false;
  if (static_cast<LRESULT>(selected) == LB_ERR) return true;
  if (!SendMessageTimeoutW(hwnd, LB_GETTEXTLEN, selected, 0, SMTO_ABORTIFHUNG, kSendTimeout, &length)) return false;
  std::vector<wchar_t> wide(length + 1, L'\0');
  if (!SendMessageTimeoutW(hwnd, LB_GETTEXT, selected, reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG,
                           kSendTimeout, &got) ||
      static_cast<LRESULT>(got) == LB_ERR || got > length)
    return false;
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(got), nullptr, 0, nullptr, nullptr);
  text.resize(bytes);
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(got), &text[0], bytes, nullptr, nullptr);
  return true;
}

// A control's own text, asked of its window procedure (other processes' controls
// included); of a list box, its selected item.
bool TextOf(HWND hwnd, std::string& text)
{
  if (_stricmp(ClassOf(hwnd).c_str(), "ListBox") == 0) return SelectedItemOf(hwnd, text);
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &length)) return false;
  std::vector<char> buffer(length + 1, '\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, kSendTimeout, &got))
    return false;
  text.assign(buffer.data(), got);
  return true;
}

// Line ends as the shell reads them.
std::string Printable(std::string text)
{
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string ImageOf(HWND hwnd)
{
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return "";
  std::vector<char> path(32768);
  DWORD size = static_cast<DWORD>(path.size());
  std::string image;
  if (QueryFullProcessImageNameA(process, 0, path.data(), &size)) image.assign(path.data(), size);
  CloseHandle(process);
  return image;
}

bool OfProcess(HWND hwnd) { return Process.empty() || Contains(ImageOf(hwnd), Process); }

BOOL CALLBACK Collect(HWND hwnd, LPARAM list)
{
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> TopWindows()
{
  std::vector<HWND> windows;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Every descendant, in window order.
std::vector<HWND> Children(HWND top)
{
  std::vector<HWND> windows;
  EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> Matching(const std::string& wanted)
{
  std::vector<HWND> found;
  for (HWND hwnd : TopWindows())
    if (IsWindowVisible(hwnd) && TitleMatches(Title(hwnd), wanted) && OfProcess(hwnd)) found.push_back(hwnd);
  return found;
}

// Polls until the test holds or the time-out has passed.
bool Await(const std::function<bool()>& test)
{
  DWORD start = GetTickCount();
  for (;;) {
    if (test()) return true;
    if (GetTickCount() - start >= Timeout) return false;
    Sleep(kPoll);
  }
}

int Depth(HWND control, HWND top)
{
  int depth = 0;
  for (HWND at = control; at && at != top; at = GetParent(at)) depth++;
  return depth;
}

struct ControlName {
  int id = 0;
  bool toponly = false;
};

bool ParseControl(const char* text, ControlName& name)
{
  if (strncmp(text, "top:", 4) == 0) {
    name.toponly = true;
    text += 4;
  }
  char* end = nullptr;
  long id = strtol(text, &end, 0);
  if (!*text || *end) return false;
  name.id = static_cast<int>(id);
  return true;
}

// The control of the window: the innermost match, a visible one before a hidden one.
HWND FindIn(HWND top, const ControlName& name)
{
  if (name.toponly) return GetDlgItem(top, name.id);
  HWND best = nullptr;
  int bestdepth = 0;
  bool bestvisible = false;
  for (HWND hwnd : Children(top)) {
    if (GetDlgCtrlID(hwnd) != name.id) continue;
    int depth = Depth(hwnd, top);
    bool visible = IsWindowVisible(hwnd) != 0;
    if (!best || (visible && !bestvisible) || (visible == bestvisible && depth > bestdepth)) {
      best = hwnd;
      bestdepth = depth;
      bestvisible = visible;
    }
  }
  return best;
}

// The first matching window that has the control.
HWND FindControl(const std::string& window, const ControlName& name, HWND* top = nullptr)
{
  for (HWND hwnd : Matching(window)) {
    if (HWND control = FindIn(hwnd, name)) {
      if (top) *top = hwnd;
      return control;
    }
  }
  return nullptr;
}

// Waits for the control; reports a time-out.
HWND AwaitControl(const std::string& window, const char* id, ControlName& name)
{
  ParseControl(id, name);
  HWND control = nullptr;
  if (!Await([&] { return (control = FindControl(window, name)) != nullptr; })) {
    if (Matching(window).empty())
      Report(1, "no window \"%s\" within %lu ms", window.c_str(), Timeout);
    else
      Report(1, "window \"%s\" has no control %s within %lu ms", window.c_str(), id, Timeout);
    return nullptr;
  }
  return control;
}

// What a user could click: visible and enabled, in a window that no modal box has disabled.
bool Usable(HWND hwnd)
{
  return IsWindow(hwnd) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && IsWindowEnabled(GetAncestor(hwnd, GA_ROOT));
}

int CheckState(HWND hwnd)
{
  DWORD_PTR state = 0;
  if (!SendMessageTimeoutA(hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &state)) return -1;
  return static_cast<int>(state);
}

bool KnownState(const std::string& state)
{
  for (const char* name : {"exists", "enabled", "disabled", "visible", "hidden", "checked", "unchecked"})
    if (state == name) return true;
  return false;
}

// Whether the control is in the named state (one that KnownState knows).
bool InState(HWND hwnd, const std::string& state)
{
  if (state == "exists") return IsWindow(hwnd) != 0;
  if (state == "enabled") return IsWindowEnabled(hwnd) != 0;
  if (state == "disabled") return IsWindow(hwnd) && !IsWindowEnabled(hwnd);
  if (state == "visible") return IsWindowVisible(hwnd) != 0;
  if (state == "hidden") return IsWindow(hwnd) && !IsWindowVisible(hwnd);
  if (state == "checked") return CheckState(hwnd) == BST_CHECKED;
  if (state == "unchecked") return CheckState(hwnd) == BST_UNCHECKED;
  return false;
}

int ButtonNumber(const std::string& name)
{
  std::string n = Lower(name);
  if (n == "ok") return IDOK;
  if (n == "cancel") return IDCANCEL;
  if (n == "yes") return IDYES;
  if (n == "no") return IDNO;
  if (n == "abort") return IDABORT;
  if (n == "retry") return IDRETRY;
  if (n == "ignore") return IDIGNORE;
  char* end = nullptr;
  long id = strtol(name.c_str(), &end, 0);
  return name.empty() || *end ? -1 : static_cast<int>(id);
}

// A system message box: a dialog with the message text (number 0xFFFF) as a direct
// child, enabled (the wizard behind it, of the same caption, is disabled meanwhile).
HWND FindMessageBox(const std::string& caption)
{
  for (HWND hwnd : Matching(caption))
    if (ClassOf(hwnd) == "#32770" && IsWindowEnabled(hwnd) && GetDlgItem(hwnd, 0xFFFF)) return hwnd;
  return nullptr;
}

// --- commands --------------------------------------------------------------------

// The first matching window, waited for; reports a time-out.
HWND AwaitWindow(const std::string& window)
{
  HWND found = nullptr;
  if (!Await([&] {
        std::vector<HWND> all = Matching(window);
        found = all.empty() ? nullptr : all.front();
        return found != nullptr;
      }))
    Report(1, "no window \"%s\" within %lu ms", window.c_str(), Timeout);
  return found;
}

int Wait(const std::string& window)
{
  HWND found = AwaitWindow(window);
  if (!found) return 1;
  printf("%s\n", Title(found).c_str());
  return 0;
}

int Gone(const std::string& window)
{
  if (!Await([&] { return Matching(window).empty(); }))
    return Report(1, "window \"%s\" still there after %lu ms", window.c_str(), Timeout);
  return 0;
}

int List()
{
  for (HWND hwnd : TopWindows()) {
    if (!OfProcess(hwnd)) continue;
    printf("0x%08lx\t%d\t%d\t%s\t%s\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hwnd)),
           IsWindowVisible(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0, ClassOf(hwnd).c_str(), Title(hwnd).c_str());
  }
  return 0;
}

int Controls(const std::string& window)
{
  HWND top = AwaitWindow(window);
  if (!top) return 1;
  for (HWND hwnd : Children(top)) {
    std::string text;
    TextOf(hwnd, text);
    printf("%d\t%d\t%s\t%d\t%d\t%s\n", Depth(hwnd, top), GetDlgCtrlID(hwnd), ClassOf(hwnd).c_str(),
           IsWindowVisible(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0, Printable(text).c_str());
  }
  return 0;
}

int WaitControl(const std::string& window, const char* id, const std::string& state)
{
  if (!KnownState(state)) return Report(2, "unknown state \"%s\"", state.c_str());
  ControlName name;
  ParseControl(id, name);
  if (!Await([&] {
        HWND control = FindControl(window, name);
        return control && InState(control, state);
      }))
    return Report(1, "control %s of \"%s\" not %s within %lu ms", id, window.c_str(), state.c_str(), Timeout);
  return 0;
}

int WaitText(const std::string& window, const char* id, const std::string& part)
{
  ControlName name;
  ParseControl(id, name);
  std::string text;
  if (!Await([&] {
        HWND control = FindControl(window, name);
        return control && TextOf(control, text) && Contains(text, part);
      }))
    return Report(1, "control %s of \"%s\" does not show \"%s\" within %lu ms (last text \"%s\")", id, window.c_str(),
                part.c_str(), Timeout, Printable(text).c_str());
  return 0;
}

int Click(const std::string& window, const char* id)
{
  ControlName name;
  HWND control = AwaitControl(window, id, name);
  if (!control) return 1;
  if (!Await([&] { return Usable(control = FindControl(window, name)); }))
    return Report(1, "control %s of \"%s\" is not visible and enabled, in an enabled window, within %lu ms", id,
                  window.c_str(), Timeout);
  if (!PostMessageA(control, BM_CLICK, 0, 0)) return Report(1, "cannot post the click: error %lu", GetLastError());
  return 0;
}

int Check(const std::string& window, const char* id, const std::string& value)
{
  if (value != "0" && value != "1") return Report(2, "check takes 1 or 0, not \"%s\"", value.c_str());
  int wanted = value == "1" ? BST_CHECKED : BST_UNCHECKED;
  ControlName name;
  HWND control = AwaitControl(window, id, name);
  if (!control) return 1;
  if (!Await([&] { return Usable(control = FindControl(window, name)); }))
    return Report(1, "control %s of \"%s\" is not visible and enabled, in an enabled window, within %lu ms", id,
                  window.c_str(), Timeout);
  int state = CheckState(control);
  if (state < 0) return Report(1, "control %s of \"%s\" does not answer", id, window.c_str());
  if (state != wanted) {
    LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
    if (wanted == BST_UNCHECKED && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
      return Report(1, "a radio button is unticked by choosing another one of its group");
    PostMessageA(control, BM_CLICK, 0, 0);
  }
  if (!Await([&] { return CheckState(control) == wanted; }))
    return Report(1, "control %s of \"%s\" does not show %s within %lu ms", id, window.c_str(), value.c_str(), Timeout);
  return 0;
}

int SetText(const std::string& window, const char* id, const std::string& text)
{
  ControlName name;
  HWND control = AwaitControl(window, id, name);
  if (!control) return 1;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                           kSendTimeout, &result) ||
      !result)
    return Report(1, "control %s of \"%s\" did not take the text", id, window.c_str());
  return 0;
}

int GetText(const std::string& window, const char* id)
{
  ControlName name;
  HWND control = AwaitControl(window, id, name);
  if (!control) return 1;
  std::string text;
  if (!TextOf(control, text)) return Report(1, "control %s of \"%s\" does not answer", id, window.c_str());
  printf("%s\n", Printable(text).c_str());
  return 0;
}

int Query(const std::string& window, const char* id, const std::string& what)
{
  if (what != "enabled" && what != "visible" && what != "checked")
    return Report(2, "query takes enabled, visible or checked, not \"%s\"", what.c_str());
  ControlName name;
  HWND control = AwaitControl(window, id, name);
  if (!control) return 1;
  printf("%d\n", InState(control, what) ? 1 : 0);
  return 0;
}

// The message box, waited for; its text printed. Reports a time-out.
HWND AwaitBox(const std::string& caption)
{
  HWND box = nullptr;
  if (!Await([&] { return (box = FindMessageBox(caption)) != nullptr; })) {
    Report(1, "no message box \"%s\" within %lu ms", caption.c_str(), Timeout);
    return nullptr;
  }
  std::string text;
  TextOf(GetDlgItem(box, 0xFFFF), text);
  printf("%s\n", Printable(text).c_str());
  fflush(stdout);
  return box;
}

int Box(const std::string& caption) { return AwaitBox(caption) ? 0 : 1; }

int Answer(const std::string& caption, const std::string& buttonname)
{
  int button = ButtonNumber(buttonname);
  if (button < 0) return Report(2, "\"%s\" names no button", buttonname.c_str());
  HWND box = AwaitBox(caption);
  if (!box) return 1;
  HWND control = GetDlgItem(box, button);
  if (!control) return Report(1, "message box \"%s\" has no button %d", caption.c_str(), button);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  if (!Await([&] { return !IsWindow(box) || !IsWindowVisible(box); }))
    return Report(1, "message box \"%s\" still there after %lu ms", caption.c_str(), Timeout);
  return 0;
}

int Close(const std::string& window)
{
  HWND top = AwaitWindow(window);
  if (!top) return 1;
  PostMessageA(top, WM_CLOSE, 0, 0);
  return 0;
}

int Usage()
{
  fputs("usage: windriver [--timeout SECONDS] [--process TEXT] COMMAND ARGUMENTS...\n"
        "commands: wait W | gone W | list | controls W | wait-control W ID STATE | wait-text W ID TEXT |\n"
        "          click W ID | check W ID 1|0 | settext W ID TEXT | gettext W ID |\n"
        "          query W ID enabled|visible|checked | box CAPTION | answer CAPTION BUTTON | close W\n",
        stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (const char* process = getenv("WINDRIVER_PROCESS")) Process = process;
  int at = 1;
  while (at < argc && strncmp(argv[at], "--", 2) == 0) {
    std::string option = argv[at];
    if (at + 1 >= argc) return Usage();
    if (option == "--timeout") {
      double seconds = atof(argv[at + 1]);
      if (seconds <= 0) return Usage();
      Timeout = static_cast<DWORD>(seconds * 1000);
    } else if (option == "--process") {
      Process = argv[at + 1];
    } else {
      return Usage();
    }
    at += 2;
  }
  if (at >= argc) return Usage();
  std::string command = argv[at];
  std::vector<std::string> args(argv + at + 1, argv + argc);
  auto count = [&](size_t n) { return args.size() == n; };
  const char* id = args.size() > 1 ? args[1].c_str() : "";

  ControlName parsed;
  bool takesid = command != "wait" && command != "gone" && command != "list" && command != "controls" &&
                 command != "box" && command != "answer" && command != "close";
  if (takesid && args.size() > 1 && !ParseControl(id, parsed))
    return Report(2, "\"%s\" is not a control number", id);

  int rc;
  if (command == "wait" && count(1)) rc = Wait(args[0]);
  else if (command == "gone" && count(1)) rc = Gone(args[0]);
  else if (command == "list" && count(0)) rc = List();
  else if (command == "controls" && count(1)) rc = Controls(args[0]);
  else if (command == "wait-control" && count(3)) rc = WaitControl(args[0], id, args[2]);
  else if (command == "wait-text" && count(3)) rc = WaitText(args[0], id, args[2]);
  else if (command == "click" && count(2)) rc = Click(args[0], id);
  else if (command == "check" && count(3)) rc = Check(args[0], id, args[2]);
  else if (command == "settext" && count(3)) rc = SetText(args[0], id, args[2]);
  else if (command == "gettext" && count(2)) rc = GetText(args[0], id);
  else if (command == "query" && count(3)) rc = Query(args[0], id, args[2]);
  else if (command == "box" && count(1)) rc = Box(args[0]);
  else if (command == "answer" && count(2)) rc = Answer(args[0], args[1]);
  else if (command == "close" && count(1)) rc = Close(args[0]);
  else return Usage();
  fflush(stdout);
  return rc;
}
