#pragma once
// Drives the order form from inside its own message loops, as a user would:
// a thread timer waits for the next page or message box, checks that it is
// the one the script expects, and acts on it through window messages
// (typing into fields, ticking buttons, pressing Next). A script that meets
// something else records a failure and leaves the form by cancelling.

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lang/langids.h"
#include "windows.h"

namespace order_driver {

// One thing the user meets: a page (by template number) or a message box
// (by a piece of its text), and what the user does there.
struct Event {
  int page = 0;             // 0: a message box, -1: a common dialog
  std::string text;         // a box: part of its text that must be there
  int answer = IDOK;        // a box: the button pressed
  std::function<void(HWND frame, HWND page)> act; // a page: fill in, then press a button
};

inline Event Page(int page, std::function<void(HWND, HWND)> act)
{
  Event e;
  e.page = page;
  e.act = std::move(act);
  return e;
}

// A common dialog (save file, print): the action fills it in and presses a button.
inline Event Dialog(std::function<void(HWND dialog)> act)
{
  Event e;
  e.page = -1;
  e.act = [act](HWND, HWND dialog) { act(dialog); };
  return e;
}

// after: what the user does next, once the box is answered (the frame is
// handed over, null when there is none).
inline Event Box(const std::string& text, int answer = IDOK, std::function<void(HWND frame)> after = nullptr)
{
  Event e;
  e.text = text;
  e.answer = answer;
  if (after) e.act = [after](HWND frame, HWND) { after(frame); };
  return e;
}

struct Seen {
  int page;         // 0 for a box
  std::string text; // a box's caption and text, "caption: text"
};

inline std::string TextOf(HWND window)
{
  int length = GetWindowTextLengthA(window);
  std::string text(length + 1, '\0');
  GetWindowTextA(window, &text[0], length + 1);
  text.resize(length);
  return text;
}
inline std::string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }
inline void Type(HWND dialog, int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }
inline void Press(HWND dialog, int id)
{
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
inline void Tick(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }
inline void Next(HWND frame) { Press(frame, IDC_NEXT); }
inline void Back(HWND frame) { Press(frame, IDC_BACK); }

// A visible window of this thread that has the control id (the mail dialog
// shares its title with the boxes it shows).
struct CONTROLSEARCH {
  int id;
  HWND found;
};
inline BOOL CALLBACK MatchControl(HWND hwnd, LPARAM lparam)
{
  CONTROLSEARCH* search = reinterpret_cast<CONTROLSEARCH*>(lparam);
  if (!IsWindowVisible(hwnd) || !GetDlgItem(hwnd, search->id)) return TRUE;
  search->found = hwnd;
  return FALSE;
}
inline HWND WindowWith(int id)
{
  CONTROLSEARCH search = {id, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class DRIVER {
public:
  std::deque<Event> Script;
  std::vector<Seen> Log;
  std::vector<std::string> Faults;
  // Called with the frame and page on every page, before the script acts (screenshots).
  std::function<void(HWND frame, HWND page, int id)> OnPage;

  DRIVER() { Current() = this; }
  ~DRIVER()
  {
    if (Timer) KillTimer(nullptr, Timer);
    Current() = nullptr;
  }
  DRIVER(const DRIVER&) = delete;
  DRIVER& operator=(const DRIVER&) = delete;

  void Start() { Timer = SetTimer(nullptr, 0, 30, Step); }
  bool Finished() const { return Script.empty() && Faults.empty(); }

private:
  UINT_PTR Timer = 0;
  HWND HandledPage = nullptr;
  std::vector<HWND> HandledBoxes; // answered and perhaps still open (a dialog behind a box)
  HWND StablePage = nullptr;
  int StableTicks = 0;
  int IdleTicks = 0;
  bool Aborting = false;

  static DRIVER*& Current()
  {
    static DRIVER* driver = nullptr;
    return driver;
  }

  struct Found {
    HWND frame = nullptr, box = nullptr;
    std::vector<HWND> boxes; // every other dialog, newest first
  };
  static BOOL CALLBACK FindWindows(HWND hwnd, LPARAM lparam)
  {
    Found* found = reinterpret_cast<Found*>(lparam);
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    if (GetDlgItem(hwnd, IDC_NEXT))
      found->frame = hwnd;
    else
      found->boxes.push_back(hwnd);
    return TRUE;
  }
  static BOOL CALLBACK FindPage(HWND hwnd, LPARAM lparam)
  {
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpA(name, "#32770") == 0 && IsWindowVisible(hwnd)) {
      *reinterpret_cast<HWND*>(lparam) = hwnd;
      return FALSE;
    }
    return TRUE;
  }

  void Fault(const std::string& what)
  {
    Faults.push_back(what);
    Aborting = true;
  }

  // Leaves the form: Cancel on the page, No to the cancel question, OK or
  // Cancel elsewhere.
  void Abort(const Found& found)
  {
    if (!found.boxes.empty()) {
      for (int id : {IDNO, IDOK, IDCANCEL})
        if (GetDlgItem(found.boxes.front(), id)) Press(found.boxes.front(), id);
    } else if (found.frame) {
      Press(found.frame, IDCANCEL);
    }
  }

  void OnTick()
  {
    Found found;
    EnumThreadWindows(GetCurrentThreadId(), FindWindows, reinterpret_cast<LPARAM>(&found));
    std::vector<HWND> alive;
    for (HWND box : HandledBoxes)
      if (IsWindow(box)) alive.push_back(box);
    HandledBoxes = alive;
    for (HWND box : found.boxes) {
      bool handled = false;
      for (HWND old : HandledBoxes) handled |= old == box;
      if (!handled && !found.box) found.box = box;
    }
    if (++IdleTicks > 600) Fault("nothing happened for 18 s");
    if (Aborting) {
      if (IdleTicks % 10 == 0) Abort(found);
      return;
    }
    if (found.box) {
      HandledBoxes.push_back(found.box);
      IdleTicks = 0;
      std::string seen = TextOf(found.box) + ": " + ItemText(found.box, 0xFFFF);
      Log.push_back({0, seen});
      if (!Script.empty() && Script.front().page == -1) {
        Event e = Script.front();
        Script.pop_front();
        e.act(nullptr, found.box);
        return;
      }
      if (Script.empty() || Script.front().page != 0) return Fault("unexpected box \"" + seen + "\"");
      Event e = Script.front();
      Script.pop_front();
      if (seen.find(e.text) == std::string::npos) return Fault("box \"" + seen + "\" lacks \"" + e.text + "\"");
      PostMessageA(found.box, WM_COMMAND, MAKEWPARAM(e.answer, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(found.box, e.answer)));
      if (e.act) e.act(found.frame, nullptr);
      return;
    }
    if (!found.boxes.empty() || !found.frame) return;
    HWND page = nullptr;
    EnumChildWindows(found.frame, FindPage, reinterpret_cast<LPARAM>(&page));
    if (!page || page == HandledPage) return;
    // Act only on a page that has been there for a while: its own loop runs then.
    if (page != StablePage) {
      StablePage = page;
      StableTicks = 0;
    }
    if (++StableTicks < 4) return;
    HandledPage = page;
    IdleTicks = 0;
    int id = 0;
    SendMessageA(page, WMU_GETID, reinterpret_cast<WPARAM>(&id), 0);
    Log.push_back({id, ""});
    if (OnPage) OnPage(found.frame, page, id);
    if (Script.empty() || Script.front().page != id)
      return Fault("unexpected page " + std::to_string(id) +
                   (Script.empty() ? std::string() : ", expected " + std::to_string(Script.front().page)));
    Event e = Script.front();
    Script.pop_front();
    e.act(found.frame, page);
  }

  static void CALLBACK Step(HWND, UINT, UINT_PTR, DWORD)
  {
    if (Current()) Current()->OnTick();
  }
};

} // namespace order_driver
