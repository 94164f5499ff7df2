// WINDOW and DIALOG against real windows: end codes of the modal loop, the
// owner's state, centring, deferred creation, Ctrl+Tab, wrappers and classes.

#include "tarvik/windows_testing.h"
#include <memory>
#include <string>

namespace {

using uitest::RunDriven;

// A visible top-level window of the toolkit's own class, to own dialogs.
struct Owner : WINDOW {
  // The visible default puts the owner's corner at (100, 100), which GeometryHelpers checks in
  // screen coordinates; DialogCentre passes false to get an owner that exists but is hidden.
  Owner(bool visible = true)
    : WINDOW(WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), "Owner", 100, 100, 600, 400, nullptr, 55)
  {
  }
};

// Keeps everything up to the last backslash, so the library is looked for beside the test program
// whatever the current directory is: C:\t\a.exe gives C:\t\windows_test_lib.dll.
std::string LibraryPath()
{
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1) + "windows_test_lib.dll";
}

// Puts the start-up state back after a test that changes it.
struct ModuleState {
  // Both members copy the globals when the object is constructed, so it must be declared before
  // the test assigns them. The destructor also runs when a failed ASSERT leaves the test early.
  HMODULE resource = ResourceModule;
  HINSTANCE program = ProgramInstance;
  ~ModuleState()
  {
    ResourceModule = resource;
    ProgramInstance = program;
  }
};

// ---------------------------------------------------------------------------

struct EndCase {
  const char* name;
  // Called from a timer tick inside the modal loop, with the dialog's handle.
  std::function<void(HWND)> act;
  int expected;
};

TEST(DialogRun, EndCodesAndOwnerState)
{
  // The key is posted, because a sent message would go straight to a window procedure and bypass
  // the modal loop. The focus is read when the step runs, not when the table is built, and the
  // dialog itself gets the key if nothing has the focus.
  auto post = [](UINT message, WPARAM w) {
    return [=](HWND d) { PostMessageA(GetFocus() ? GetFocus() : d, message, w, 0); };
  };
  const EndCase cases[] = {
    {"OK", [](HWND d) { uitest::Click(d, IDOK); }, 1},
    {"Cancel", [](HWND d) { uitest::Click(d, IDCANCEL); }, 0},
    {"other push button", [](HWND d) { uitest::Click(d, 1001); }, 1001},
    {"user button", [](HWND d) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), (LPARAM)GetDlgItem(d, 1002)); }, 1002},
    {"close box", [](HWND d) { SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 2},
    {"Escape key", post(WM_KEYDOWN, VK_ESCAPE), 0},
    {"Enter key (default button)", post(WM_KEYDOWN, VK_RETURN), 1},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh owner and dialog, so an owner left disabled by one case cannot affect
    // the next.
    Owner owner;
    DIALOG dialog(100, owner.hWnd);
    ASSERT_NE(dialog.hWnd, nullptr);
    // Both flags start at the value the checks below reject, so a first step that never ran cannot
    // pass.
    bool ownerEnabledDuring = true, visibleDuring = false;
    int code = RunDriven(dialog, {[&] {
                                    ownerEnabledDuring = IsWindowEnabled(owner.hWnd);
                                    visibleDuring = IsWindowVisible(dialog.hWnd);
                                    // The Escape and Enter cases post to the focused control in
                                    // the next tick, so the focus has to be placed one step
                                    // earlier.
                                    SetFocus(GetDlgItem(dialog.hWnd, 201));
                                  },
                                  [&] { c.act(dialog.hWnd); }});
    EXPECT_EQ(code, c.expected);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_TRUE(visibleDuring);
    // These checks need the dialog object alive, since its destructor takes the window away at the
    // end of the turn.
    EXPECT_TRUE(IsWindowEnabled(owner.hWnd));
    EXPECT_TRUE(IsWindow(dialog.hWnd)) << "Run hides the dialog, the object destroys it";
    EXPECT_FALSE(IsWindowVisible(dialog.hWnd));
  }
}

TEST(DialogRun, ButtonsThatDoNotEndIt)
{
  // Help, a check box and a radio button leave the loop running.
  DIALOG dialog(100, nullptr);
  std::vector<int> open;
  // Run hides the dialog when it ends, so a 1 means the loop survived the click before it. Had a
  // click ended the loop, the remaining steps would not run in it and the list would be shorter
  // than three entries.
  auto still = [&] { open.push_back(IsWindowVisible(dialog.hWnd) ? 1 : 0); };
  int code = RunDriven(dialog, {[&] { uitest::Click(dialog.hWnd, 9); }, still,
                                [&] { uitest::Click(dialog.hWnd, 301); }, still,
                                [&] { uitest::Click(dialog.hWnd, 401); }, still,
                                [&] { uitest::Click(dialog.hWnd, IDCANCEL); }});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(open, (std::vector<int>{1, 1, 1}));
}

TEST(DialogRun, KeepVisibleLeavesVisibilityAlone)
{
  DIALOG dialog(100, nullptr);
  // Starts as true because the dialog is expected to stay hidden: with keepvisible set, Run does
  // not show it.
  bool visibleDuring = true;
  int code = RunDriven(dialog, {[&] { visibleDuring = IsWindowVisible(dialog.hWnd); },
                                [&] { dialog.End(1234); }},
                       1);
  EXPECT_EQ(code, 1234);
  EXPECT_FALSE(visibleDuring);

  // The second run covers the opposite state: a dialog already shown stays shown after End. It
  // also runs the same object twice, so an ended dialog must be able to enter its loop again.
  ShowWindow(dialog.hWnd, SW_SHOWNORMAL);
  RunDriven(dialog, {[&] { dialog.End(1); }}, 1);
  EXPECT_TRUE(IsWindowVisible(dialog.hWnd));
}

TEST(DialogRun, QuitMessageEndsTheLoopAndStaysForTheOuterLoop)
{
  Owner owner;
  DIALOG dialog(100, owner.hWnd);
  // Quitting is not an answer from the user, so Run gives 0, the same code as Cancel, and the exit
  // code 7 has to be found in the queue afterwards.
  int code = RunDriven(dialog, {[] { PostQuitMessage(7); }});
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(IsWindowEnabled(owner.hWnd));
  MSG msg;
  // Finding the message proves that the loop passed it on. PM_REMOVE also takes it out of the
  // thread's queue, where it would otherwise end the loop of the next test.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST(DialogRun, DestroyedWhileRunningEndsTheLoop)
{
  Owner owner;
  DIALOG dialog(100, owner.hWnd);
  // The window goes away without End being called, so the loop has to notice that by itself,
  // return 0 and still enable the owner again.
  int code = RunDriven(dialog, {[&] { DestroyWindow(dialog.hWnd); }});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dialog.hWnd, nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.hWnd));
}

TEST(DialogRun, HookResultTakesPrecedence)
{
  // A hook that answers WM_CLOSE keeps the close box from ending the dialog.
  DIALOG dialog(100, nullptr);
  // The comparison gives 1 for WM_CLOSE and 0 for other messages. Zero leaves a message to the
  // normal handling, which is why the click on 1001 in the second step still ends the dialog.
  // Without the hook the close box would have given code 2.
  dialog.Hook = [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_CLOSE; };
  int code = RunDriven(dialog, {[&] { SendMessageA(dialog.hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); },
                                [&] { uitest::Click(dialog.hWnd, 1001); }});
  EXPECT_EQ(code, 1001);
}

// ---------------------------------------------------------------------------

struct Recorder : DIALOG {
  struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    // The object's own hWnd at the time of the message, which shows whether the handle was already
    // stored by then.
    HWND hwnd;
  };
  std::vector<Seen> seen;
  Recorder(int number, HWND parent) : DIALOG(number, parent) {}
  // Notes the two message kinds the tests ask about, then passes everything to the base class, so
  // recording does not change how the dialog behaves.
  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override
  {
    if (message == WM_INITDIALOG || message == WM_KEYDOWN) seen.push_back({message, wparam, lparam, hWnd});
    return DIALOG::DialogProc(message, wparam, lparam);
  }
  int Count(UINT message) const
  {
    int n = 0;
    for (const Seen& s : seen) n += s.message == message;
    return n;
  }
};

TEST(DialogCreation, OverrideSeesDeferredInitOnceTheLoopRuns)
{
  Recorder dialog(100, nullptr);
  // The first WM_INITDIALOG arrives while the DIALOG part is being constructed,
  // so it reaches DIALOG::DialogProc, which posts the deferred one.
  EXPECT_EQ(dialog.Count(WM_INITDIALOG), 0);
  // The deferred message is posted, so it needs a message loop to arrive. Pump stands in for the
  // one in Run.
  uitest::Pump();
  ASSERT_EQ(dialog.Count(WM_INITDIALOG), 1);
  // A zero lparam distinguishes the deferred notice, and the handle noted with it shows that the
  // object already knew its window.
  EXPECT_EQ(dialog.seen[0].lparam, 0);
  EXPECT_EQ(dialog.seen[0].hwnd, dialog.hWnd);
  EXPECT_NE(dialog.hWnd, nullptr);
}

TEST(DialogCreation, TemplateComesFromTheGivenModuleOrResourceModule)
{
  ModuleState restore;
  HMODULE library = LoadLibraryA(LibraryPath().c_str());
  ASSERT_NE(library, nullptr) << LibraryPath();
  // From here a DIALOG built without a module argument takes its template from the library.
  ResourceModule = library;
  {
    // The inner block destroys these dialogs before FreeLibrary unloads the module that the
    // template came from.
    DIALOG fromLibrary(300, nullptr);
    EXPECT_NE(fromLibrary.hWnd, nullptr);
    // The third argument wins over ResourceModule: template 100 is in the program, not in the
    // library.
    DIALOG fromProgram(100, nullptr, GetModuleHandleA(nullptr));
    EXPECT_NE(fromProgram.hWnd, nullptr);

    // Missing template: reported, no window, and Run returns at once.
    testing_util::AssertWatch log;
    // The same number 100 as above, but without the module argument, so only the library is
    // searched and creation fails.
    DIALOG missing(100, nullptr);
    EXPECT_EQ(missing.hWnd, nullptr);
    std::string report = log.Text();
    EXPECT_NE(report.find("this->hWnd"), std::string::npos) << report;
    EXPECT_NE(report.find("100"), std::string::npos) << "the template number is the info";
    EXPECT_EQ(missing.Id, 100);
    EXPECT_EQ(missing.Run(0), 0);
  }
  FreeLibrary(library);
}

TEST(DialogKeys, CtrlTabReachesTheDialogTabMovesFocus)
{
  // With Ctrl the dialog procedure gets the key and the focus stays on 201. A plain Tab moves the
  // focus to 202 and never reaches the procedure.
  struct Row {
    bool ctrl;
    bool dialogSeesKey;
    int focusAfter;
  } rows[] = {{true, true, 201}, {false, false, 202}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ctrl ? "Ctrl+Tab" : "Tab");
    Recorder dialog(100, nullptr);
    BYTE saved[256], keys[256];
    // SetKeyboardState changes this thread's key table for good, so the original is kept to be put
    // back.
    GetKeyboardState(saved);
    memcpy(keys, saved, sizeof keys);
    int focus = 0;
    int code = RunDriven(dialog, {[&] {
                                    SetFocus(GetDlgItem(dialog.hWnd, 201));
                                    // The high bit, 0x80, marks a key as held down. The table is
                                    // set before the Tab is posted, so Ctrl already counts as held
                                    // when the loop takes the key from the queue.
                                    keys[VK_CONTROL] = row.ctrl ? 0x80 : 0;
                                    SetKeyboardState(keys);
                                    PostMessageA(GetDlgItem(dialog.hWnd, 201), WM_KEYDOWN, VK_TAB, 0);
                                  },
                                  [&] {
                                    SetKeyboardState(saved);
                                    focus = GetDlgCtrlID(GetFocus());
                                    dialog.End(1);
                                  }});
    // Repeated after the loop in case it ended before the second step could restore the keys.
    SetKeyboardState(saved);
    EXPECT_EQ(code, 1);
    bool sawTab = false;
    // The list also holds WM_INITDIALOG entries, so the message is tested together with the key
    // code.
    for (const auto& s : dialog.seen) sawTab |= s.message == WM_KEYDOWN && s.wparam == VK_TAB;
    EXPECT_EQ(sawTab, row.dialogSeesKey);
    EXPECT_EQ(focus, row.focusAfter);
  }
}

// ---------------------------------------------------------------------------

RECT WorkArea()
{
  RECT r;
  // The work area is the primary monitor without the task bar, the reference for dialogs that have
  // no visible owner.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

TEST(DialogCentre, OverOwnerOrWorkAreaAndClampedAtZero)
{
  struct Row {
    const char* name;
    int number;
    int owner; // 0 none, 1 visible, 2 hidden
  } rows[] = {{"visible owner", 100, 1}, {"hidden owner", 100, 2}, {"no owner", 100, 0}, {"too big", 110, 1}};
  RECT work = WorkArea();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The owner is created in every row but passed on only when row.owner is not 0.
    Owner owner(row.owner == 1);
    DIALOG dialog(row.number, row.owner ? owner.hWnd : nullptr);
    ASSERT_NE(dialog.hWnd, nullptr);
    RECT d = uitest::Rect(dialog.hWnd);
    // A hidden owner counts as none, so the expected centre is then that of the work area.
    RECT ref = row.owner == 1 ? uitest::Rect(owner.hWnd) : work;
    int w = d.right - d.left, h = d.bottom - d.top;
    // Centring a 1200 wide dialog in a work area from 0 to 1000 would put its left edge at 500 -
    // 600 = -100, hiding the start of the dialog. The edge is expected at 0 instead. Height is
    // handled separately in the same way.
    if (w > work.right - work.left) {
      EXPECT_EQ(d.left, 0);
    } else {
      // One pixel is allowed for halving odd sizes: a 301 wide dialog over an owner from 100 to
      // 700 may start at 249 or 250, which gives a centre of 399 or 400 against 400.
      EXPECT_NEAR(d.left + w / 2, (ref.left + ref.right) / 2, 1);
    }
    if (h > work.bottom - work.top) {
      EXPECT_EQ(d.top, 0);
    } else {
      EXPECT_NEAR(d.top + h / 2, (ref.top + ref.bottom) / 2, 1);
    }
  }
}

// ---------------------------------------------------------------------------

TEST(Wrapper, IdsRectsAndButtonKinds)
{
  // A null handle stands for the desktop: it has no number, and its rectangle is the work area
  // rather than the full screen.
  WINDOW desktop(nullptr);
  EXPECT_EQ(desktop.Id, -1);
  RECT work = WorkArea(), r = desktop.GetRect();
  EXPECT_TRUE(EqualRect(&work, &r));

  DIALOG dialog(100, nullptr);
  // A temporary wrapper around an existing handle. The lines below go on using the dialog, so the
  // wrapper's end must not destroy the window.
  EXPECT_EQ(WINDOW(dialog.hWnd).Id, 100) << "asked with WMU_GETID";
  EXPECT_EQ(dialog.GetItem(201).Id, 201);
  EXPECT_EQ(dialog.GetItem(201).GetParent().Id, 100);
  // A control that does not exist gives a wrapper with Id -1 instead of a failure.
  EXPECT_EQ(dialog.GetItem(4711).Id, -1);

  // The user button 1002 counts as a push button. The check box 301 and the edit field 201 are
  // neither kind, although a check box shares the Button window class with the others.
  struct Kind {
    int id;
    bool push, radio;
  } kinds[] = {{IDOK, true, false},  {IDCANCEL, true, false}, {1002, true, false}, {301, false, false},
               {401, false, true},   {403, false, true},      {201, false, false}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(WINDOW::IsPushButton(GetDlgItem(dialog.hWnd, k.id)), k.push);
    EXPECT_EQ(WINDOW::IsRadioButton(GetDlgItem(dialog.hWnd, k.id)), k.radio);
  }
  // The class is registered as "Edit", so the lower-case name shows that the comparison ignores
  // case.
  EXPECT_TRUE(dialog.GetItem(201).IsClass("edit"));
  EXPECT_STREQ(dialog.GetItem(IDOK).GetClassName(), "Button");
  EXPECT_STREQ(dialog.GetItem(IDCANCEL).GetText(), "Cancel");
  // An empty field must give an empty string, not a null one.
  STRING empty = dialog.GetItem(202).GetText();
  EXPECT_TRUE(empty.NotNull());
  EXPECT_EQ(empty.Length(), 0);
}

TEST(Wrapper, GeometryHelpers)
{
  Owner owner;
  WINDOW child(WS_CHILD | WS_VISIBLE, "", 10, 20, 30, 40, owner.hWnd, 77);
  RECT r = child.GetRect(); // client coordinates of the parent
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // A size of -1 keeps the present value, so the width stays 30 while the height changes from 40
  // to 15.
  child.Move(50, 60, -1, 15);
  r = child.GetRect();
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right - r.left, 30);
  EXPECT_EQ(r.bottom - r.top, 15);
  r = owner.GetRect(); // top-level: screen coordinates
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);

  HFONT font = WINDOW::CreateFont("Arial", 10, 1, 0);
  ASSERT_NE(font, nullptr);
  LOGFONTA lf;
  GetObjectA(font, sizeof lf, &lf);
  HDC screen = GetDC(nullptr);
  // Converts points to pixels at 72 points to the inch: at 96 dots per inch, 10 points give 13.
  // The negative sign asks for the character height without internal leading.
  EXPECT_EQ(lf.lfHeight, -MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  // The font belongs to the caller.
  DeleteObject(font);
}

// ---------------------------------------------------------------------------

struct Counting : WINDOW {
  int creates = 0;
  HWND knownAtCreate = nullptr;
  Counting(HWND parent, int id) : WINDOW(WS_CHILD | WS_VISIBLE, "line", 0, 0, 100, 2, parent, id) {}
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override
  {
    // The real WM_CREATE carries a pointer to the creation data in lparam, so a zero there singles
    // out the deferred notice.
    if (message == WM_CREATE && lparam == 0) {
      creates++;
      knownAtCreate = hWnd;
    }
    return WINDOW::WindowProc(message, wparam, lparam);
  }
};

TEST(ToolkitWindow, ClassesCreationAndOwnership)
{
  Owner owner;
  int first = -1, second = -1;
  {
    // Each object registers a window class of its own under a running number. Nothing else may
    // create a toolkit window between these two, or the numbers would not follow each other.
    Counting a(owner.hWnd, 81), b(owner.hWnd, 82);
    STRING ca = a.GetClassName(), cb = b.GetClassName();
    ASSERT_EQ(sscanf(ca, "AppWindow%d", &first), 1) << (const char*)ca;
    ASSERT_EQ(sscanf(cb, "AppWindow%d", &second), 1) << (const char*)cb;
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(GetDlgCtrlID(a.hWnd), 81) << "a child's number is its control id";
    EXPECT_EQ((HBRUSH)GetClassLongPtrA(a.hWnd, GCLP_HBRBACKGROUND), (HBRUSH)GetStockObject(LTGRAY_BRUSH));

    // The deferred notice is still in the queue, so the override has not seen it until Pump
    // delivers it.
    EXPECT_EQ(a.creates, 0);
    uitest::Pump();
    EXPECT_EQ(a.creates, 1) << "the deferred WM_CREATE reaches the override";
    EXPECT_EQ(a.knownAtCreate, a.hWnd);

  }

  auto owned = std::make_unique<Counting>(owner.hWnd, 83);
  // Kept separately because the object that holds the handle is gone when the last check is made.
  HWND handle = owned->hWnd;
  { WINDOW copy(*owned); } // a copy never owns the window
  EXPECT_TRUE(IsWindow(handle));
  owned.reset();
  EXPECT_FALSE(IsWindow(handle));

  // Destroyed from outside (with its parent): the object forgets the window.
  Owner parent;
  Counting line(parent.hWnd, 84);
  // Destroying the parent also destroys its child windows, without going through the child's
  // object.
  parent.Destroy();
  EXPECT_EQ(line.hWnd, nullptr);
}

TEST(ToolkitWindow, ClassIconFallbacks)
{
  ModuleState restore;
  HMODULE program = GetModuleHandleA(nullptr);
  HMODULE library = LoadLibraryA(LibraryPath().c_str());
  ASSERT_NE(library, nullptr);
  // The rows follow the search order. The library has no icon 7, so row two falls back to icon 1
  // of the program. In row three the program has no icon 55 and no ProgramInstance is set, so icon
  // 1 of ResourceModule is used. In row four nothing is found and the system icon remains.
  struct Row {
    const char* name;
    HMODULE resource;
    HINSTANCE programInstance;
    int id;
    // LoadIconA returns the same shared handle for the same resource, so handles can be compared
    // directly.
    HICON expected;
  } rows[] = {
    {"icon Id of ResourceModule", program, nullptr, 7, LoadIconA(program, MAKEINTRESOURCEA(7))},
    {"icon 1 of ProgramInstance", library, program, 7, LoadIconA(program, MAKEINTRESOURCEA(1))},
    {"icon 1 of ResourceModule", program, nullptr, 55, LoadIconA(program, MAKEINTRESOURCEA(1))},
    {"system icon", library, nullptr, 7, LoadIconA(nullptr, IDI_APPLICATION)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both globals must be set before the WINDOW is built, because the class gets its icon during
    // construction.
    ResourceModule = row.resource;
    ProgramInstance = row.programInstance;
    WINDOW w(WS_OVERLAPPED, "icon", 0, 0, 50, 50, nullptr, row.id);
    ASSERT_NE(w.hWnd, nullptr);
    EXPECT_EQ((HICON)GetClassLongPtrA(w.hWnd, GCLP_HICON), row.expected);
  }
  // ResourceModule may still name the library here; restore resets it when the test returns, so no
  // window may be created in between.
  FreeLibrary(library);
}

} // namespace
