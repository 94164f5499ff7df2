// The wizard frame: walks through a step table with Back, Next, skips, re-runs
// and cancel; the page hook around every page run; buttons, focus, Enter and
// Escape; bound values across pages; the frame's layout and its failures.
// Pages are driven from inside their own loop: posted clicks and keys, and
// thread timers for what must happen once the page runs.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lang/langids.h"
#include "osys.h"
#include "ovalo.h"
#include "setupdialog.h"
#include "testing.h"

using testing_util::Reported;
using testing_util::TakeAssertLog;

namespace {

// Each walk runs a real SETUPDIALOG on a script held in the globals below, which the timer and
// window callbacks reach without a context argument. A test hands Walk a list of visits and
// answers; Walk starts the answering and guard timers and calls RunSteps. The handler in the rows,
// Scripted, takes the front visit from Plan and lets it act on the page, while RecordHook logs the
// hook calls around it in Calls. Afterwards the test compares Calls, Boxes and the result with
// what it planned. TestModule must be set before a fixture is set up, because SetUp copies it into
// the rows.
HMODULE TestModule = nullptr;
const int kMarker = 555; // ends a page when nothing else did

// --- what the frame did --------------------------------------------------------

struct Call {
  // The code is 4 before a page runs and 5 after it; the number is the idstep of the row.
  int code, number;
  HWND frame, page;
  // The reference is the address of the row's handler. The value is the row's extra before the run
  // and the outcome of the page after it.
  INT_PTR reference, value;
};
std::vector<Call> Calls;

// The last entry made before a handler starts is the code 4 call for its row, and Scripted relies
// on that to learn which row it is in.
int WINAPI RecordHook(int code, int number, HWND frame, HWND page, INT_PTR reference, INT_PTR value)
{
  Calls.push_back({code, number, frame, page, reference, value});
  return 1;
}

struct Box {
  std::string caption, text;
  HWND owner;
};
std::vector<Box> Boxes;
std::deque<int> Answers; // IDYES / IDNO for the boxes to come
HWND FrameWindow = nullptr;
// The box answered last. FindBox passes it over, so a box that is still closing is not recorded
// and answered a second time.
HWND LastBox = nullptr;

// Message boxes and the frame share the dialog class #32770, so the class name alone is not
// enough: the frame and the box already answered are excluded by handle. FALSE stops the
// enumeration at the first match.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM found)
{
  char name[16] = "";
  GetClassNameA(hwnd, name, sizeof name);
  if (lstrcmpA(name, "#32770") == 0 && hwnd != FrameWindow && hwnd != LastBox && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::string TextOf(HWND hwnd)
{
  char text[512] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// Answers the frame's questions from inside their modal loop.
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR, DWORD)
{
  // FindBox writes only on a match, so null afterwards means that no question is open and the tick
  // has nothing to do.
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return;
  LastBox = box;
  // The text of a message box is a static control with the id -1, which is 0xFFFF as a 16-bit id.
  Boxes.push_back({TextOf(box), TextOf(GetDlgItem(box, 0xFFFF)), GetWindow(box, GW_OWNER)});
  // Without a planned answer the box still gets No, so the test fails instead of hanging in the
  // modal loop.
  int answer = IDNO;
  if (Answers.empty())
    ADD_FAILURE() << "unexpected question \"" << Boxes.back().text << "\"";
  else {
    answer = Answers.front();
    Answers.pop_front();
  }
  // Posted rather than sent, so this callback returns to the box's loop before the box handles the
  // button.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
}

// --- actions that run inside a page's loop ---------------------------------------

std::deque<std::function<void()>> Soon;
std::vector<UINT_PTR> SoonTimers;

// A thread timer repeats until it is killed, so that comes first. The action is taken off the
// queue before it runs because it may call Later itself. Ticks are not tied to particular actions:
// each one runs whatever is at the front, which keeps the order of the Later calls.
void CALLBACK SoonTick(HWND, UINT, UINT_PTR id, DWORD)
{
  KillTimer(nullptr, id);
  if (Soon.empty()) return;
  std::function<void()> action = std::move(Soon.front());
  Soon.pop_front();
  action();
}

// Runs the action once the page's loop is waiting (timers come when the queue is empty).
void Later(std::function<void()> action)
{
  Soon.push_back(std::move(action));
  // Without a window SetTimer makes a new timer on every call and returns its id, so there are as
  // many timers as queued actions.
  SoonTimers.push_back(SetTimer(nullptr, 0, 1, SoonTick));
}

// Actions can hold references to locals of the visit or the test that queued them, and they expect
// that visit's page. Scripted therefore drops what is left as soon as the visit returns.
void DropLater()
{
  for (UINT_PTR id : SoonTimers) KillTimer(nullptr, id);
  SoonTimers.clear();
  Soon.clear();
}

// The click waits in the message queue, so it can be given before RunPage and takes effect once
// the loop runs.
void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// --- scripted pages ------------------------------------------------------------------

using Action = std::function<int(SETUPDIALOG&, DATADIALOG&)>;
struct Visit {
  int step;
  Action act;
};
std::deque<Visit> Plan;

// Every row's handler: the next planned visit, which must be for this row.
int Scripted(SETUPDIALOG& frame, DATADIALOG& page)
{
  int step = Calls.empty() ? 0 : Calls.back().number;
  // The outcome 0 is that of a cancel, so an unplanned visit leads the walk to its end instead of
  // round the table again.
  if (Plan.empty()) {
    ADD_FAILURE() << "no visit planned for step " << step;
    return 0;
  }
  // The visit is moved out before it acts, because GuardTick may clear Plan while the page is
  // still in its loop.
  Visit visit = std::move(Plan.front());
  Plan.pop_front();
  EXPECT_EQ(step, visit.step) << "the rows ran in another order";
  int outcome = visit.act(frame, page);
  DropLater();
  return outcome;
}

Action Press(int id)
{
  return [id](SETUPDIALOG& frame, DATADIALOG&) {
    Click(frame.hWnd, id);
    return frame.RunPage();
  };
}
// The handler returns at once and never enters RunPage. This gives outcomes that no button could
// produce on that row, such as a skip, or Back where the button is hidden.
Action Returns(int outcome)
{
  return [outcome](SETUPDIALOG&, DATADIALOG&) { return outcome; };
}
Action CloseBox()
{
  return [](SETUPDIALOG& frame, DATADIALOG&) {
    PostMessageA(frame.hWnd, WM_CLOSE, 0, 0);
    return frame.RunPage();
  };
}

// Rows 1-3 lead to the final row 4.
const SETUPSTEP kSteps[] = {
    {1, 2904, 2905, 500, nullptr, Scripted, 11},
    {2, 2906, 2903, 500, nullptr, Scripted, 22},
    {3, 2904, 2903, 502, nullptr, Scripted, 33},
    {4, 2906, 2905, 501, nullptr, Scripted, 44},
    {0, 0, 0, 0, nullptr, nullptr, 0},
};
// The row on which outcome 0 finishes the wizard with result 1 and no question. The row of zeros
// behind it marks the end of the table.
const int kFinal = 4;

// Breaks a walk that hangs. Emptying both queues keeps later visits from running, and the posted
// message ends the current page with outcome 0. On a row before the final one the frame then asks
// its question, which AnswerTick answers No for want of a plan.
void CALLBACK GuardTick(HWND, UINT, UINT_PTR, DWORD)
{
  ADD_FAILURE() << "a page did not end by itself";
  Plan.clear();
  Answers.clear();
  PostMessageA(FrameWindow, WMU_ENDDIALOG, 0, 0);
}

// Gives each test its own frame and its own copy of the table, so a test can change a page
// template without touching kSteps.
class Frame : public ::testing::Test {
protected:
  SETUPDIALOG frame{"Test Setup", "Do you want to continue?", 0, -1};
  std::vector<SETUPSTEP> steps{std::begin(kSteps), std::end(kSteps)};

  void SetUp() override
  {
    TakeAssertLog();
    for (SETUPSTEP& row : steps) row.module = TestModule;
  }
  // An assertion that a test provokes on purpose must be taken from the log within the test, or it
  // fails here.
  void TearDown() override { EXPECT_EQ(TakeAssertLog(), ""); }

  // Runs the wizard on the plan, answering its questions in order.
  int Walk(std::vector<Visit> plan, std::deque<int> answers = {}, int finalstep = kFinal)
  {
    Calls.clear();
    Boxes.clear();
    Plan.assign(plan.begin(), plan.end());
    Answers = std::move(answers);
    FrameWindow = frame.hWnd;
    // Windows can reuse the handle of a closed window, so the exclusion must not carry over from
    // an earlier walk.
    LastBox = nullptr;
    frame.PageHook = RecordHook;
    UINT_PTR answer = SetTimer(nullptr, 0, 50, AnswerTick);
    // The 20 seconds cover the whole walk, not one page.
    UINT_PTR guard = SetTimer(nullptr, 0, 20000, GuardTick);
    int result = frame.RunSteps(steps.data(), finalstep);
    KillTimer(nullptr, guard);
    KillTimer(nullptr, answer);
    // Leftover visits or answers mean that the walk ended earlier than planned, which the result
    // alone might not show.
    EXPECT_TRUE(Plan.empty()) << Plan.size() << " planned visits did not happen";
    EXPECT_TRUE(Answers.empty()) << Answers.size() << " planned answers were not asked for";
    Plan.clear();
    return result;
  }

  HWND Item(int id) { return GetDlgItem(frame.hWnd, id); }
};

// --- walking the table ------------------------------------------------------------

enum Act { kNext, kBack, kCancel, kClose, kSkip, kOther };
struct Move {
  int step;
  Act act;
};

Action ActionOf(Act act)
{
  switch (act) {
  case kNext: return Press(IDC_NEXT);
  case kBack: return Press(IDC_BACK);
  case kCancel: return Press(IDCANCEL);
  case kClose: return CloseBox();
  case kSkip: return Returns(PAGE_SKIP);
  default: return Returns(7);
  }
}

int OutcomeOf(Act act)
{
  // In the order of Act. The Cancel button ends a page with 0 but the close box with 2, the value
  // of IDCANCEL; so only the button leads to the question, and the close box runs the row again. 7
  // stands for an outcome that is no button and no skip.
  const int outcomes[] = {IDC_NEXT, IDC_BACK, 0, 2, PAGE_SKIP, 7};
  return outcomes[act];
}

// A skip goes on in the direction of the last move: after Next from row 1, row 2 skips to row 3;
// after Back from row 3, it skips to row 1. The question asks whether to continue, so Yes stays on
// the row and No ends the walk with 0. After a Yes the direction is still that of the cancel,
// which is why a skip then asks again.
TEST_F(Frame, WalksTheTableAndHooksEveryPageRun)
{
  struct Case {
    const char* name;
    std::vector<Move> moves;
    std::deque<int> answers;
    int result;
  } cases[] = {
      {"straight through; the final row finishes without a question",
       {{1, kNext}, {2, kNext}, {3, kNext}, {4, kCancel}}, {}, 1},
      {"back and forth",
       {{1, kNext}, {2, kBack}, {1, kNext}, {2, kNext}, {3, kBack}, {2, kNext}, {3, kNext}, {4, kCancel}}, {}, 1},
      {"a skipping row is passed in the direction of travel",
       {{1, kNext}, {2, kSkip}, {3, kBack}, {2, kSkip}, {1, kNext}, {2, kSkip}, {3, kNext}, {4, kCancel}}, {}, 1},
      {"other outcomes and the close box run the row again",
       {{1, kOther}, {1, kClose}, {1, kNext}, {2, kClose}, {2, kNext}, {3, kNext}, {4, kClose}, {4, kCancel}}, {}, 1},
      {"cancel answered No leaves", {{1, kNext}, {2, kCancel}}, {IDNO}, 0},
      {"cancel answered Yes stays",
       {{1, kCancel}, {1, kNext}, {2, kNext}, {3, kCancel}, {3, kNext}, {4, kCancel}}, {IDYES, IDYES}, 1},
      {"a skip after a cancel answered Yes asks again",
       {{1, kNext}, {2, kCancel}, {2, kSkip}}, {IDYES, IDNO}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Visit> plan;
    for (const Move& m : c.moves) plan.push_back({m.step, ActionOf(m.act)});
    size_t questions = c.answers.size();
    EXPECT_EQ(Walk(plan, c.answers), c.result);
    EXPECT_EQ(Boxes.size(), questions);

    // Codes 4 and 5 around every run, skips and re-runs included.
    ASSERT_EQ(Calls.size(), 2 * c.moves.size());
    // Run i owns the entries 2i and 2i + 1: the third move, i = 2, is checked against Calls[4] and
    // Calls[5].
    for (size_t i = 0; i < c.moves.size(); i++) {
      // The ids in the table run from 1 without a gap, so step 3 is at index 2.
      const SETUPSTEP& row = kSteps[c.moves[i].step - 1];
      const Call& before = Calls[2 * i];
      const Call& after = Calls[2 * i + 1];
      SCOPED_TRACE("run " + std::to_string(i + 1));
      EXPECT_EQ(before.code, 4);
      EXPECT_EQ(after.code, 5);
      EXPECT_EQ(before.number, row.idstep);
      EXPECT_EQ(after.number, row.idstep);
      EXPECT_EQ(before.frame, frame.hWnd);
      EXPECT_EQ(after.frame, frame.hWnd);
      EXPECT_NE(before.page, nullptr);
      EXPECT_EQ(after.page, before.page);
      EXPECT_EQ(before.reference, reinterpret_cast<INT_PTR>(&Scripted));
      EXPECT_EQ(after.reference, reinterpret_cast<INT_PTR>(&Scripted));
      EXPECT_EQ(before.value, row.extra);
      EXPECT_EQ(after.value, OutcomeOf(c.moves[i].act));
    }
  }
}

// A cancel answered Yes does not resume the page but makes it again from its template. Field 202
// has no item bound to it, so its text is lost with the old window.
TEST_F(Frame, CancelQuestionAndRebuiltPage)
{
  std::vector<Visit> plan = {
      {1, [](SETUPDIALOG& f, DATADIALOG& page) {
         SetDlgItemTextA(page.hWnd, 202, "typed, not bound");
         Click(f.hWnd, IDCANCEL);
         return f.RunPage();
       }},
      {1, [](SETUPDIALOG& f, DATADIALOG& page) {
         EXPECT_EQ(TextOf(GetDlgItem(page.hWnd, 202)), "") << "the page was not built anew";
         Click(f.hWnd, IDCANCEL);
         return f.RunPage();
       }},
  };
  EXPECT_EQ(Walk(plan, {IDYES, IDNO}), 0);
  ASSERT_EQ(Boxes.size(), 2u);
  for (const Box& box : Boxes) {
    EXPECT_EQ(box.caption, "Test Setup");
    EXPECT_EQ(box.text, "Do you want to continue?");
    EXPECT_EQ(box.owner, frame.hWnd);
  }
}

TEST_F(Frame, ButtonsOfFirstMiddleAndFinalRows)
{
  struct Expect {
    bool back, next;
    const char* cancel;
    int defaultid;
  };
  auto check = [this](const char* where, Expect e) {
    SCOPED_TRACE(where);
    // The style bit is read because IsWindowVisible would also depend on whether the frame itself
    // is shown.
    EXPECT_EQ((GetWindowLongA(Item(IDC_BACK), GWL_STYLE) & WS_VISIBLE) != 0, e.back);
    EXPECT_EQ((GetWindowLongA(Item(IDC_NEXT), GWL_STYLE) & WS_VISIBLE) != 0, e.next);
    EXPECT_EQ(TextOf(Item(IDCANCEL)), e.cancel);
    // The low word of the reply holds the id; the high word only says that there is a default
    // button.
    EXPECT_EQ(LOWORD(SendMessageA(frame.hWnd, DM_GETDEFID, 0, 0)), e.defaultid);
    for (int id : {IDC_BACK, IDC_NEXT, IDCANCEL}) {
      LONG type = GetWindowLongA(Item(id), GWL_STYLE) & BS_TYPEMASK;
      EXPECT_EQ(type, id == e.defaultid ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) << "button " << id;
    }
  };
  std::string finish = static_cast<const char*>(OSYS::GetStringFromResource(3000));
  // Read before the walk, while the button still has its own caption; on the final row it shows
  // string 3000 instead. The Expect values keep pointers into both strings, so these must outlive
  // the walk.
  std::string cancel = TextOf(Item(IDCANCEL));
  Expect first = {false, true, cancel.c_str(), IDC_NEXT};
  Expect middle = {true, true, cancel.c_str(), IDC_NEXT};
  Expect last = {false, false, finish.c_str(), IDCANCEL};
  auto then = [check](const char* where, Expect e, Action action) -> Action {
    // The check comes before the action, when the frame has already set its buttons for the row
    // but the page's loop has not started.
    return [=](SETUPDIALOG& f, DATADIALOG& p) {
      check(where, e);
      return action(f, p);
    };
  };
  // Back is hidden on the final row, so the visit returns IDC_BACK itself. The next visit to row 3
  // shows that the buttons and the caption change back.
  std::vector<Visit> plan = {
      {1, then("first row", first, Press(IDC_NEXT))},
      {2, then("middle row", middle, Press(IDC_NEXT))},
      {3, then("row before the final one", middle, Press(IDC_NEXT))},
      {4, then("final row", last, Returns(IDC_BACK))},
      {3, then("back from the final row", middle, Press(IDC_NEXT))},
      {4, then("final row again", last, Press(IDCANCEL))},
  };
  EXPECT_EQ(Walk(plan), 1);
}

TEST_F(Frame, FocusGoesToTheFirstUsableOrSelectedControl)
{
  struct Case {
    const char* name;
    int page;
    bool finalrow;
    std::function<void(HWND page)> prepare;
    int focus; // id of the control (of the page or the frame) that has the focus
  } cases[] = {
      {"first enabled tab stop", 500, false, [](HWND) {}, 201},
      {"a disabled field is passed over", 500, false, [](HWND p) { EnableWindow(GetDlgItem(p, 201), FALSE); }, 202},
      {"unselected automatic radio buttons are passed over", 502, false, [](HWND) {}, 201},
      {"a selected radio button without a tab stop",
       502, false, [](HWND p) { CheckRadioButton(p, 221, 223, 222); }, 222},
      {"a ticked check box after a disabled field",
       502, false,
       [](HWND p) {
         EnableWindow(GetDlgItem(p, 201), FALSE);
         SendDlgItemMessageA(p, 241, BM_SETCHECK, BST_CHECKED, 0);
       },
       241},
      {"nothing to focus on the page: Next keeps it", 501, false, [](HWND) {}, IDC_NEXT},
      {"nothing to focus on the final page: the finishing button keeps it", 501, true, [](HWND) {}, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps[0].iddialog = c.page;
    int focused = -1;
    // The preparation comes before RunPage so that the choice of the focus sees the disabled and
    // selected controls. The focus is read later, from inside the loop. A value of -1 would mean
    // that the action never ran.
    std::vector<Visit> plan = {{1, [&](SETUPDIALOG& f, DATADIALOG& page) {
                                  c.prepare(page.hWnd);
                                  Later([&] {
                                    focused = GetDlgCtrlID(GetFocus());
                                    PostMessageA(f.hWnd, WMU_ENDDIALOG, c.finalrow ? 0 : IDC_NEXT, 0);
                                  });
                                  return f.RunPage();
                                }}};
    if (!c.finalrow) plan.push_back({2, [](SETUPDIALOG&, DATADIALOG&) { return 0; }});
    // With 1 as the final step the first row itself finishes on outcome 0. Otherwise the walk goes
    // on to row 2, whose outcome 0 brings up the question that No answers.
    Walk(plan, c.finalrow ? std::deque<int>{} : std::deque<int>{IDNO}, c.finalrow ? 1 : kFinal);
    EXPECT_EQ(focused, c.focus);
  }
}

// Adds one sign per call, so the text tells no press from one and one from several.
STRING PushCount(int, HWND, STRING working)
{
  working.Append("+");
  return working;
}

TEST_F(Frame, EnterAndEscapeActOnlyThroughUsableButtons)
{
  struct Case {
    const char* name;
    WPARAM key; // 0: a posted command IDOK instead of a key
    std::function<void(HWND frame, HWND page)> prepare;
    int outcome;
    const char* pushed = ""; // what the page button's action made of its text
  } cases[] = {
      {"Enter presses Next", VK_RETURN, [](HWND, HWND) {}, IDC_NEXT},
      {"Enter with Next disabled does nothing", VK_RETURN,
       [](HWND f, HWND) {
         SendDlgItemMessageA(f, IDC_NEXT, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
         EnableWindow(GetDlgItem(f, IDC_NEXT), FALSE);
       },
       kMarker},
      {"Enter with Next enabled but not default presses it", VK_RETURN,
       [](HWND f, HWND) { SendDlgItemMessageA(f, IDC_NEXT, BM_SETSTYLE, BS_PUSHBUTTON, TRUE); }, IDC_NEXT},
      {"Enter with Next hidden does nothing", VK_RETURN,
       [](HWND f, HWND) { ShowWindow(GetDlgItem(f, IDC_NEXT), SW_HIDE); }, kMarker},
      {"IDOK presses Next", 0, [](HWND, HWND) {}, IDC_NEXT},
      {"IDOK with Next disabled does nothing", 0,
       [](HWND f, HWND) { EnableWindow(GetDlgItem(f, IDC_NEXT), FALSE); }, kMarker},
      {"Enter on a page's button presses that button and keeps the page", VK_RETURN,
       // Tabbing onto a button makes it the default, as WM_NEXTDLGCTL does.
       [](HWND f, HWND p) { SendMessageA(f, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(p, 101)), TRUE); },
       kMarker, "+"},
      {"Escape cancels", VK_ESCAPE, [](HWND, HWND) {}, 0},
      {"Escape with Cancel disabled does nothing", VK_ESCAPE,
       [](HWND f, HWND) { EnableWindow(GetDlgItem(f, IDCANCEL), FALSE); }, kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STRING pushed("");
    std::vector<Visit> plan = {
        {1, Press(IDC_NEXT)},
        {2, [&](SETUPDIALOG& f, DATADIALOG& page) {
           page.AddItem(new PUSHITEM(101, &pushed, PushCount, 0));
           Later([&] {
             c.prepare(f.hWnd, page.hWnd);
             // The focus can be missing after the preparation, for instance when its button was
             // disabled or hidden; the key then goes to the page's first field.
             HWND target = GetFocus() ? GetFocus() : GetDlgItem(page.hWnd, 201);
             if (c.key)
               PostMessageA(target, WM_KEYDOWN, c.key, 1);
             else
               PostMessageA(f.hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
             // Timers come after every posted message and what it posted in turn.
             Later([&] { PostMessageA(f.hWnd, WMU_ENDDIALOG, kMarker, 0); });
           });
           int outcome = f.RunPage();
           // The same frame serves the next case, and the following visit has to press Cancel,
           // which a disabled button would ignore.
           EnableWindow(GetDlgItem(f.hWnd, IDC_NEXT), TRUE);
           EnableWindow(GetDlgItem(f.hWnd, IDCANCEL), TRUE);
           return outcome;
         }},
    };
    // The marker is no move, so row 2 runs again and needs another visit; Next leads to row 3.
    // After Escape, outcome 0, the question comes at once. Each way ends with a single question
    // answered No.
    if (c.outcome == kMarker) plan.push_back({2, Press(IDCANCEL)});
    if (c.outcome == IDC_NEXT) plan.push_back({3, Press(IDCANCEL)});
    EXPECT_EQ(Walk(plan, {IDNO}), 0);
    ASSERT_GE(Calls.size(), 4u);
    // Row 1 made the entries 0 and 1, so entry 3 is the call after the first run of row 2.
    EXPECT_EQ(Calls[3].value, c.outcome);
    EXPECT_STREQ(pushed, c.pushed);
  }
}

TEST_F(Frame, FocusRequestFromAnotherThread)
{
  for (int id : {IDC_BACK, IDCANCEL, IDC_NEXT}) {
    SCOPED_TRACE(id);
    HWND focused = nullptr;
    std::vector<Visit> plan = {
        {1, Press(IDC_NEXT)},
        {2, [&](SETUPDIALOG& f, DATADIALOG&) {
           HWND frame = f.hWnd;
           // SendMessage from another thread returns only when the frame's thread has handled the
           // message, so the end of the page is posted after the focus has moved.
           std::thread worker([frame, id] {
             SendMessageA(frame, WMU_FOCUSCONTROL, id, 0);
             PostMessageA(frame, WMU_ENDDIALOG, kMarker, 0);
           });
           int outcome = f.RunPage();
           // Joining before RunPage would block for good: the worker waits for this thread to take
           // its message. The focus belongs to a thread, so it is read here and not in the worker.
           worker.join();
           focused = GetFocus();
           return outcome;
         }},
        {2, Press(IDCANCEL)},
    };
    Walk(plan, {IDNO});
    EXPECT_EQ(focused, Item(id));
  }
}

// The pages bind these by address and are made anew for every visit, so the values live outside
// them.
STRING Name;
STRING Option;

// Every visit must add the items again because its page is new. The given function runs from a
// timer, when the stored values are already in the controls.
Action Bound(std::function<void(HWND page)> inloop)
{
  return [inloop](SETUPDIALOG& f, DATADIALOG& page) {
    page.AddItem(new EDITITEM(201, &Name, 64));
    page.AddItem(new RADIOITEM(241, &Option, 1));
    HWND p = page.hWnd;
    Later([inloop, p] { inloop(p); });
    return f.RunPage();
  };
}

// The field goes from Anne to Alice, which Next stores and the return to row 1 shows. It is then
// changed to Bob and cancelled; Yes rebuilds the page, and Bob appears only because Cancel stored
// the values too. The ticked box turns Option from 0 to 1.
TEST_F(Frame, BoundValuesSurviveBackNextAndCancel)
{
  Name = "Anne";
  Option = "0";
  std::vector<Visit> plan = {
      {1, Bound([](HWND p) {
         EXPECT_EQ(TextOf(GetDlgItem(p, 201)), "Anne");
         SetDlgItemTextA(p, 201, "Alice");
         SendDlgItemMessageA(p, 241, BM_CLICK, 0, 0);
         Click(GetParent(p), IDC_NEXT);
       })},
      {2, Press(IDC_BACK)},
      {1, Bound([](HWND p) {
         EXPECT_EQ(TextOf(GetDlgItem(p, 201)), "Alice");
         EXPECT_EQ(SendDlgItemMessageA(p, 241, BM_GETCHECK, 0, 0), BST_CHECKED);
         SetDlgItemTextA(p, 201, "Bob");
         Click(GetParent(p), IDCANCEL);
       })},
      {1, Bound([](HWND p) {
         EXPECT_EQ(TextOf(GetDlgItem(p, 201)), "Bob") << "Cancel did not store the values back";
         Click(GetParent(p), IDC_NEXT);
       })},
      {2, Press(IDC_NEXT)},
      {3, Press(IDC_NEXT)},
      {4, Press(IDCANCEL)},
  };
  EXPECT_EQ(Walk(plan, {IDYES}), 1);
  EXPECT_STREQ(Name, "Bob");
  EXPECT_STREQ(Option, "1");
}

// --- the frame itself -----------------------------------------------------------------

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

RECT ClientRect(HWND control)
{
  RECT r;
  GetWindowRect(control, &r);
  // A RECT is two points in a row, so both corners are converted from the screen to the parent in
  // one call.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectRect(const RECT& r, int left, int top, int right, int bottom)
{
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST_F(Frame, LayoutOfTheFrame)
{
  EXPECT_EQ(TextOf(frame.hWnd), "Test Setup");
  // A second window from the same template with a procedure that changes nothing shows where the
  // controls lie before the frame moves them. The header text must end up one pixel lower, at the
  // same size.
  HWND plain = CreateDialogParamA(ResourceModule, MAKEINTRESOURCEA(IDD_FRAME), nullptr, Quiet, 0);
  ASSERT_NE(plain, nullptr);
  RECT before = ClientRect(GetDlgItem(plain, IDC_HEADER_TEXT));
  RECT after = ClientRect(Item(IDC_HEADER_TEXT));
  ExpectRect(after, before.left, before.top + 1, before.right, before.bottom + 1);
  DestroyWindow(plain);
  EXPECT_EQ(GetWindowLongA(Item(IDC_FRAME_MAKER), GWL_STYLE) & WS_VISIBLE, 0);

  RECT header = ClientRect(Item(IDC_HEADER_AREA));
  RECT area = ClientRect(Item(IDC_PAGE_AREA));
  RECT back = ClientRect(Item(IDC_BACK));
  // The line lies a quarter of the way from the page area down to the buttons: with the area
  // ending at 300 and the buttons starting at 320, y is 305.
  int y = area.bottom + (back.top - area.bottom) / 4;
  {
    SCOPED_TRACE("line below the header");
    ExpectRect(ClientRect(Item(100)), 0, header.bottom - 1, header.right, header.bottom + 1);
  }
  {
    SCOPED_TRACE("line above the buttons");
    ExpectRect(ClientRect(Item(101)), 0, y, header.right, y + 2);
  }
  for (int id : {100, 101}) EXPECT_NE(GetDlgItem(frame.hWnd, id), nullptr);
}

COLORREF BrushColour(HBRUSH brush)
{
  LOGBRUSH lb = {};
  // CLR_INVALID differs from every RGB value, so a missing brush never counts as white.
  if (!brush || !GetObjectA(brush, sizeof lb, &lb)) return CLR_INVALID;
  return lb.lbColor;
}

TEST_F(Frame, WhiteHeaderBrushLivesAsLongAsTheFrame)
{
  HDC dc = GetDC(frame.hWnd);
  struct Case {
    int id;
    bool white;
  } cases[] = {{IDC_HEADER_TITLE, true}, {IDC_HEADER_TEXT, true}, {IDC_HEADER_ICON, true}, {IDC_FRAME_MAKER, false}};
  HBRUSH white = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A device context starts with a white background, so another colour is set first; white
    // afterwards must come from the frame's reply.
    SetBkColor(dc, RGB(1, 2, 3));
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageA(frame.hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Item(c.id))));
    EXPECT_EQ(BrushColour(brush) == RGB(255, 255, 255), c.white);
    EXPECT_EQ(GetBkColor(dc) == RGB(255, 255, 255), c.white);
    if (c.white) white = brush;
  }
  // Released before the assertion, which would leave the test early.
  ReleaseDC(frame.hWnd, dc);
  ASSERT_NE(white, nullptr);
  {
    SETUPDIALOG other("Other", "", 0, -1); // made and destroyed: the shared brush goes with it
  }
  // GetObjectType returns 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectType(white), 0u) << "the white brush outlived a frame window";
}

// A description size of -1 keeps the template's font for the header text, while 10 gives it a bold
// Arial of its own. The title gets bold Arial in both rounds.
TEST_F(Frame, PageTakesThePageAreaAndTheHeaderItsTexts)
{
  for (int descriptionsize : {-1, 10}) {
    SCOPED_TRACE(descriptionsize);
    SETUPDIALOG sized("Sized", "", 0, descriptionsize);
    std::vector<SETUPSTEP> table = {{1, 2904, 2905, 500, TestModule, Scripted, 0}, {0, 0, 0, 0, nullptr, nullptr, 0}};
    HFONT templatefont = reinterpret_cast<HFONT>(SendDlgItemMessageA(sized.hWnd, IDC_HEADER_TEXT, WM_GETFONT, 0, 0));
    // This test calls RunSteps itself instead of Walk, so it fills Calls, Plan and the hook on its
    // own, and no timer answers questions or guards the page. Its only row is the final one, so
    // outcome 0 ends the walk without a question.
    Calls.clear();
    Plan = {{1, [&](SETUPDIALOG& f, DATADIALOG& page) {
               EXPECT_EQ(TextOf(GetDlgItem(f.hWnd, IDC_HEADER_TITLE)), "Licence Agreement");
               EXPECT_EQ(TextOf(GetDlgItem(f.hWnd, IDC_HEADER_TEXT)),
                         static_cast<const char*>(OSYS::GetStringFromResource(2905)));
               RECT area = ClientRect(GetDlgItem(f.hWnd, IDC_PAGE_AREA));
               RECT placed = ClientRect(page.hWnd);
               ExpectRect(placed, area.left, area.top, area.right, area.bottom);
               EXPECT_EQ(GetParent(page.hWnd), f.hWnd);
               EXPECT_EQ(GetWindowLongA(page.hWnd, GWL_STYLE) & WS_BORDER, 0);
               // With this style the dialog keyboard handling of the frame steps into the page's
               // controls, so Tab moves between the two windows.
               EXPECT_NE(GetWindowLongA(page.hWnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
               EXPECT_EQ(GetWindowLongA(GetDlgItem(f.hWnd, IDC_PAGE_AREA), GWL_STYLE) & WS_VISIBLE, 0);

               LOGFONTA title = {}, text = {};
               GetObjectA(f.TitleFont, sizeof title, &title);
               EXPECT_STREQ(title.lfFaceName, "Arial");
               EXPECT_EQ(title.lfWeight, 700);
               EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(f.hWnd, IDC_HEADER_TITLE, WM_GETFONT, 0, 0)),
                         f.TitleFont);
               HFONT shown = reinterpret_cast<HFONT>(SendDlgItemMessageA(f.hWnd, IDC_HEADER_TEXT, WM_GETFONT, 0, 0));
               if (descriptionsize == -1) {
                 EXPECT_EQ(f.DescriptionFont, nullptr);
                 EXPECT_EQ(shown, templatefont);
               } else {
                 EXPECT_NE(f.DescriptionFont, nullptr);
                 EXPECT_EQ(shown, f.DescriptionFont);
                 GetObjectA(f.DescriptionFont, sizeof text, &text);
                 EXPECT_STREQ(text.lfFaceName, "Arial");
                 EXPECT_EQ(text.lfWeight, 700);
               }
               return 0;
             }}};
    sized.PageHook = RecordHook;
    EXPECT_EQ(sized.RunSteps(table.data(), 1), 1);
    EXPECT_TRUE(Plan.empty());
    EXPECT_EQ(sized.pSubDlg, nullptr) << "the page outlived its run";
  }
}

// A row that skips when reached by Back from row 2 has nothing before it, so the frame reports
// this and goes forward to row 2 again. With 99 no row is the final one: Next on row 4 reaches the
// row of zeros, and the result is 0.
TEST_F(Frame, FailuresAreReported)
{
  struct Case {
    const char* name;
    int badtemplate; // template of row 2, 0: as in the table
    int finalstep;
    std::vector<Move> moves;
    int result;
    const char* assertion;
  } cases[] = {
      {"Back on the first row runs it again", 0, kFinal,
       {{1, kBack}, {1, kNext}, {2, kNext}, {3, kNext}, {4, kCancel}}, 1, "FALSE"},
      {"a first row that skips itself backwards turns forward", 0, kFinal,
       {{1, kSkip}, {2, kBack}, {1, kSkip}, {2, kNext}, {3, kNext}, {4, kCancel}}, 1, "FALSE"},
      {"walking past the last row ends the walk", 0, 99,
       {{1, kNext}, {2, kNext}, {3, kNext}, {4, kNext}}, 0, "steps[step].idstep!=0"},
      {"a page that cannot be made ends the walk", 599, kFinal, {{1, kNext}}, 0, "this->pSubDlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.badtemplate) steps[1].iddialog = c.badtemplate;
    std::vector<Visit> plan;
    // The first row hides its Back button, so a click could not deliver the outcome and the visit
    // returns it directly.
    for (const Move& m : c.moves)
      plan.push_back({m.step, m.act == kBack && m.step == 1 ? Returns(IDC_BACK) : ActionOf(m.act)});
    EXPECT_EQ(Walk(plan, {}, c.finalstep), c.result);
    // The row whose page could not be made adds no calls: with template 599 only row 1 is logged,
    // with two entries.
    EXPECT_EQ(Calls.size(), 2 * c.moves.size()) << "the hook saw a page that did not run";
    std::string log = TakeAssertLog();
    EXPECT_TRUE(Reported(log, c.assertion)) << log;
    // The cases share one table, so the template is put back for the next one.
    steps[1].iddialog = kSteps[1].iddialog;
  }
}

TEST(FrameLifetime, DestroyedWithAPageIsReported)
{
  TakeAssertLog();
  {
    SETUPDIALOG frame("Test Setup", "", 0, -1);
    // The page is set by hand, without a run that would remove it, so the frame's destructor finds
    // it still there.
    frame.pSubDlg = new DATADIALOG(501, frame.hWnd, TestModule);
  }
  EXPECT_TRUE(Reported(TakeAssertLog(), "!this->pSubDlg"));
}

} // namespace

int main(int argc, char** argv)
{
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // The test program's own module supplies the page templates of the rows. It must be known before
  // RunQuiet, since the fixture copies it for each test.
  ProgramInstance = TestModule = GetModuleHandleA(nullptr);
  if (!testing_util::UseEnglishLibrary()) {
    fprintf(stderr, "cannot load %s\n", testing_util::BuildPath("dist/setupenglish.dll").c_str());
    return 1;
  }
  LanguageId = 9;
  return testing_util::RunQuiet(argc, argv, "setupdialogtest");
}
