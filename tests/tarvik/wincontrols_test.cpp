// The CONTROL family against live controls of a dialog: what each operation
// does to the control and which notice the dialog receives.

#include "tarvik/windows_testing.h"
#include "wincontrols.h"
#include <memory>

namespace {

// One WM_COMMAND taken apart: control id from the low word, notification code from the high word,
// and the control's window. The comparison lets whole lists of notices be checked at once.
struct Notice {
  int id, code;
  HWND from;
  bool operator==(const Notice& o) const { return id == o.id && code == o.code && from == o.from; }
};

// The dialog records every WM_COMMAND it handles.
struct NoticeDialog : DIALOG {
  std::vector<Notice> notices;
  NoticeDialog() : DIALOG(200, nullptr) {}
  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override
  {
    // Recorded before the base class handles the message, so the entry is there whatever that
    // handling does.
    if (message == WM_COMMAND) notices.push_back({LOWORD(wparam), HIWORD(wparam), (HWND)lparam});
    return DIALOG::DialogProc(message, wparam, lparam);
  }
};

// Already in alphabetical order, so the positions 0, 1 and 2 hold whether or not a list sorts its
// entries.
const char* const Countries[] = {"Austria", "Deutschland", "France"};

void Fill(LISTCONTROL& list)
{
  // Emptied first, so that positions count from 0 whatever the control held before.
  list.ResetContent();
  for (const char* c : Countries) list.AddString(c);
}

// ---------------------------------------------------------------------------

TEST(Buttons, SetCheckNotifiesTheDialogAsAClickDoes)
{
  // Set and get each build a new wrapper around the same window, so a state read back must have
  // been stored in the control and not in the object.
  struct Row {
    int id;
    std::function<LRESULT(HWND, int)> set;
    std::function<int(HWND)> get;
  } rows[] = {
    {301, [](HWND d, int s) { return CHECKBOX(d, 301).SetCheck(s); }, [](HWND d) { return CHECKBOX(d, 301).GetCheck(); }},
    {402, [](HWND d, int s) { return RADIOBUTTON(d, 402).SetCheck(s); }, [](HWND d) { return RADIOBUTTON(d, 402).GetCheck(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    NoticeDialog dialog;
    HWND button = GetDlgItem(dialog.hWnd, row.id);
    // BM_CLICK may fail on a button whose dialog isn't active, so the dialog is shown first.
    ShowWindow(dialog.hWnd, SW_SHOWNORMAL);
    SendMessageA(button, BM_CLICK, 0, 0);
    ASSERT_FALSE(dialog.notices.empty());
    // The last notice of a real click is the model for SetCheck; showing the dialog may have
    // caused others before it.
    Notice click = dialog.notices.back();
    EXPECT_EQ(click, (Notice{row.id, BN_CLICKED, button}));

    // The second 1 changes nothing and must still send its notice.
    for (int state : {0, 1, 1}) {
      dialog.notices.clear();
      row.set(dialog.hWnd, state);
      EXPECT_EQ(row.get(dialog.hWnd), state);
      ASSERT_EQ(dialog.notices.size(), 1u) << "one notice per change, sent before SetCheck returns";
      EXPECT_EQ(dialog.notices[0], click);
    }
    ShowWindow(dialog.hWnd, SW_HIDE);
  }
}

// ---------------------------------------------------------------------------

struct ListRow {
  const char* name;
  int id;
  // LISTCONTROL serves list boxes and combo boxes alike; this is the kind it must recognise from
  // the window.
  int isListbox;
};
const ListRow Lists[] = {{"list box", 501, 1}, {"extended-selection list box", 502, 1}, {"combo box", 503, 0}};

TEST(Lists, SelectNotifiesEvenWhenNothingChanges)
{
  for (const ListRow& row : Lists) {
    SCOPED_TRACE(row.name);
    NoticeDialog dialog;
    LISTCONTROL list(dialog.hWnd, row.id);
    EXPECT_EQ(list.IsListbox, row.isListbox);
    Fill(list);
    // Drops whatever filling the list caused, so that the counts below belong to Select alone.
    dialog.notices.clear();

    // Windows sends no selection notice when a program sets the selection by message, so Select
    // has to send it itself, even for the repeated call.
    list.Select(1, 1);
    list.Select(1, 1);
    EXPECT_EQ(list.GetSelected(0), 1);
    // GetSelected takes the rank among the selected entries, not a position in the list, and
    // answers -1 past the last one.
    EXPECT_EQ(list.GetSelected(1), -1) << "only one entry is selected";
    // Code 1 is both LBN_SELCHANGE and CBN_SELCHANGE, so one expected notice fits all three
    // controls.
    Notice change{row.id, 1, list.hWnd};
    EXPECT_EQ(dialog.notices, (std::vector<Notice>{change, change}));

    list.Select(1, 0);
    EXPECT_EQ(list.GetSelected(0), -1);
    // Taking the selection away notifies as well: two notices from before plus this one.
    EXPECT_EQ(dialog.notices.size(), 3u);
  }
}

TEST(Lists, TextsAndPrefixSearch)
{
  for (const ListRow& row : Lists) {
    SCOPED_TRACE(row.name);
    NoticeDialog dialog;
    LISTCONTROL list(dialog.hWnd, row.id);
    Fill(list);

    // The search ignores case and matches the beginning of an entry, so "de" finds Deutschland at
    // 1.
    EXPECT_EQ(list.FindString("de"), 1);
    EXPECT_EQ(list.FindString("FRA"), 2);
    EXPECT_EQ(list.FindString("Spain"), -1);

    // Index -1 asks for the selected entry, and nothing is selected after filling.
    STRING none = list.GetItemText(-1);
    EXPECT_TRUE(none.NotNull()) << "no selection gives the empty text, not a null one";
    EXPECT_STREQ(none, "");
    EXPECT_STREQ(list.GetItemText(2), "France");
    list.Select(list.FindString("de"), 1);
    EXPECT_STREQ(list.GetItemText(-1), "Deutschland");

    EXPECT_EQ(list.InsertString("Belgium", 1), 1);
    // Four entries are there by now, and Zypern comes last in the alphabet too, so it lands at 4
    // with or without sorting.
    EXPECT_EQ(list.AddString("Zypern"), 4);
    EXPECT_STREQ(list.GetItemText(1), "Belgium");
    list.ResetContent();
    EXPECT_STREQ(list.GetItemText(0), "") << "a failed length request gives the empty text";
  }
}

TEST(Lists, SingleSelectionHasNoSecondEntry)
{
  for (const ListRow& row : Lists) {
    // The extended-selection box can hold several selected entries, so this rule isn't for it.
    if (row.id == 502) continue;
    SCOPED_TRACE(row.name);
    NoticeDialog dialog;
    LISTCONTROL list(dialog.hWnd, row.id);
    Fill(list);
    list.Select(2, 1);
    EXPECT_EQ(list.GetSelected(0), 2);
    EXPECT_EQ(list.GetSelected(1), -1);
  }
}

TEST(Lists, MultipleSelectionIsNotCutAtAFixedCount)
{
  NoticeDialog dialog;
  LISTCONTROL list(dialog.hWnd, 502);
  for (int i = 0; i < 300; i++) list.AddString(STRING(i));
  // Each third entry from 1 on is deselected: 1, 4, up to 298, which is 100 of 300. The other 200
  // remain, the last being 299, since 299 % 3 is 2.
  for (int i = 0; i < 300; i += 1) list.Select(i, i % 3 != 1); // 0, 2, 3, 5, ...
  std::vector<int> selected;
  // Counts ranks upward until -1; a fixed-size buffer behind GetSelected would end this loop
  // early.
  for (int n = 0; list.GetSelected(n) != -1; n++) selected.push_back(list.GetSelected(n));
  ASSERT_EQ(selected.size(), 200u);
  EXPECT_EQ(selected[0], 0);
  EXPECT_EQ(selected[1], 2);
  EXPECT_EQ(selected[199], 299);
  // With several entries selected, -1 gives the text of the first.
  EXPECT_STREQ(list.GetItemText(-1), "0");
}

// ---------------------------------------------------------------------------

TEST(Spin, RangeLimitsTheBuddyToTheDigitsOfUpper)
{
  NoticeDialog dialog;
  // Created without place or size, because UDS_ALIGNRIGHT puts it at the buddy's edge once there
  // is one. UDS_SETBUDDYINT writes the position into the buddy's text.
  SPINBUTTON spin("msctls_updown32", WS_VISIBLE | UDS_NOTHOUSANDS | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                  "", 0, 0, 0, 0, dialog.hWnd, 65000);
  ASSERT_NE(spin.hWnd, nullptr);
  HWND buddy = GetDlgItem(dialog.hWnd, 601);
  // Must come before SetRange, which sets the text limit on the buddy.
  SendMessageA(spin.hWnd, UDM_SETBUDDY, (WPARAM)buddy, 0);

  // The limit is the number of digits in upper alone: 100 gives 3 and 32767 gives 5. Lower and its
  // sign don't count, so -32767 to 0 gives 1.
  struct Row {
    int lower, upper;
    int limit;
  } rows[] = {{0, 100, 3}, {1, 9, 1}, {-5, 5, 1}, {0, 32767, 5}, {-32767, 0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.lower << ".." << row.upper);
    spin.SetRange(row.lower, row.upper);
    EXPECT_EQ((int)SendMessageA(buddy, EM_GETLIMITTEXT, 0, 0), row.limit);
    int low = 0, high = 0;
    SendMessageA(spin.hWnd, UDM_GETRANGE32, (WPARAM)&low, (LPARAM)&high);
    EXPECT_EQ(low, row.lower);
    EXPECT_EQ(high, row.upper);
  }

  // Out of the 16-bit range: reported, the field still limited by the digits.
  testing_util::AssertWatch log;
  spin.SetRange(-40000, 40000);
  std::string report = log.Text();
  EXPECT_NE(report.find("upr<=32767"), std::string::npos) << report;
  EXPECT_NE(report.find("lwr>=-32767"), std::string::npos) << report;
  // 40000 has five digits.
  EXPECT_EQ((int)SendMessageA(buddy, EM_GETLIMITTEXT, 0, 0), 5);

  spin.SetRange(-5, 5);
  for (int pos : {-3, 0, 4}) {
    spin.SetPos(pos);
    // Read as an unsigned 16-bit value, -3 would come back as 65533.
    EXPECT_EQ(spin.GetPos(), pos) << "the position is signed";
  }
}

TEST(Progress, NewBarShowsZeroOfHundredAndGoesWithItsObject)
{
  NoticeDialog dialog;
  // Kept outside the block, so that the window can still be asked for after its object is gone.
  HWND handle;
  {
    PROGRESSBAR bar(dialog.hWnd, 900);
    handle = bar.hWnd;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(bar.IsClass("msctls_progress32"));
    EXPECT_TRUE(GetWindowLongA(handle, GWL_STYLE) & WS_VISIBLE);
    PBRANGE range;
    SendMessageA(handle, PBM_GETRANGE, 0, (LPARAM)&range);
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(SendMessageA(handle, PBM_GETPOS, 0, 0), 0);

    // SetRange takes only the upper end.
    bar.SetRange(250);
    bar.SetPos(40);
    SendMessageA(handle, PBM_GETRANGE, 0, (LPARAM)&range);
    EXPECT_EQ(range.iHigh, 250);
    EXPECT_EQ(SendMessageA(handle, PBM_GETPOS, 0, 0), 40);
  }
  EXPECT_FALSE(IsWindow(handle));
}

// Every position the bar takes, seen on its own thread.
std::vector<int> Taken;
// A hook procedure gets no parameter of the test's own, so the hook and the recorded positions
// have to be global.
HHOOK TakenHook = nullptr;
LRESULT CALLBACK WatchTaken(int code, WPARAM wparam, LPARAM lparam)
{
  const CWPSTRUCT* message = (const CWPSTRUCT*)lparam;
  // This kind of hook sees sent messages before the window does, but not posted ones, so a
  // published position has to arrive as a sent message to be recorded.
  if (code == HC_ACTION && message->message == PBM_SETPOS) Taken.push_back((int)message->wParam);
  return CallNextHookEx(TakenHook, code, wparam, lparam);
}

// Lives on the test's stack and is used by the thread through a pointer, so the test must wait for
// the thread before it goes out of scope.
struct Worker {
  PROGRESSBAR& bar;
  std::vector<int> publish;
  int last; // set with SetPos after the published ones; -1: none
};
DWORD WINAPI MoveBar(void* parameter)
{
  Worker& w = *(Worker*)parameter;
  for (int position : w.publish) w.bar.Publish(position);
  if (w.last >= 0) w.bar.SetPos(w.last);
  return 0;
}

TEST(Progress, AnotherThreadPublishesWithoutWaitingAndSetPosComesAfterInOrder)
{
  NoticeDialog dialog;
  PROGRESSBAR bar(dialog.hWnd, 900);
  Taken.clear();
  // Limited to the current thread, which created the bar and so receives its messages.
  TakenHook = SetWindowsHookExA(WH_CALLWNDPROC, WatchTaken, nullptr, GetCurrentThreadId());

  // This thread serves no message meanwhile: a worker that waited for the bar would never end.
  Worker first{bar, {10, 20, 30}, -1};
  HANDLE thread = CreateThread(nullptr, 0, MoveBar, &first, 0, nullptr);
  // WaitForSingleObject lets no sent message through, so the worker can finish only if Publish
  // doesn't wait for the bar.
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // Sending within one thread calls the window directly and doesn't deliver what other threads
  // have sent, so the published positions are still outstanding and the bar reads 0.
  EXPECT_EQ(SendMessageA(bar.hWnd, PBM_GETPOS, 0, 0), 0);
  uitest::Pump();
  EXPECT_EQ(Taken, (std::vector<int>{10, 20, 30}));

  // SetPos waits, and the positions published before it are taken first.
  Taken.clear();
  Worker second{bar, {40, 50}, 90};
  thread = CreateThread(nullptr, 0, MoveBar, &second, 0, nullptr);
  // Wakes with WAIT_OBJECT_0 + 1 while a sent message is pending and leaves the loop once the
  // thread has ended or the time runs out. Without serving messages here, SetPos in the worker
  // would wait for this thread and neither would go on.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    // PeekMessageA delivers pending sent messages as a side effect, even though it removes nothing
    // from the queue.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(thread);
  UnhookWindowsHookEx(TakenHook);
  EXPECT_EQ(Taken, (std::vector<int>{40, 50, 90}));
  EXPECT_EQ(SendMessageA(bar.hWnd, PBM_GETPOS, 0, 0), 90);
}

// ---------------------------------------------------------------------------

TEST(Control, WrappersAndFailedCreation)
{
  NoticeDialog dialog;
  // Id -1 wraps the dialog window itself instead of one of its controls.
  CONTROL self(dialog.hWnd, -1);
  EXPECT_EQ(self.hWnd, dialog.hWnd);
  EXPECT_EQ(self.Id, 200);
  EDITFIELD edit(dialog.hWnd, 602);
  EXPECT_EQ(edit.Id, 602);
  // A wrapper around an existing control leaves the window to the dialog, unlike the progress bar
  // above, whose window goes with its object.
  EXPECT_EQ(edit.AutoDestroy, 0);

  // A control that cannot be created leaves a null handle; its operations do nothing.
  CHECKBOX broken("NoSuchControlClass", 0, "", 0, 0, 10, 10, dialog.hWnd, 950);
  EXPECT_EQ(broken.hWnd, nullptr);
  // Cleared so that a notice from the broken box would stand out.
  dialog.notices.clear();
  EXPECT_EQ(broken.SetCheck(1), 0);
  EXPECT_EQ(broken.GetCheck(), 0);
  EXPECT_TRUE(dialog.notices.empty());

  LISTCONTROL missing(dialog.hWnd, 4711);
  EXPECT_EQ(missing.hWnd, nullptr);
  // The 0 doesn't mean that entry 0 is selected: without a window the answer is 0 and not -1, so
  // hWnd has to tell the two apart.
  EXPECT_EQ(missing.GetSelected(0), 0);
  EXPECT_STREQ(missing.GetItemText(-1), "");
}

} // namespace
