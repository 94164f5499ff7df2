// Data-bound dialogs: values through ToControls/FromControls for every binding,
// disable and hide rules following the user's and the program's changes, push
// actions, and the modal run ended by OK, Cancel and the close box.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "datadialogs.h"
#include "fixtures/ui2/answer.h"
#include "ovalo.h"
#include "wincontrols.h"

namespace {

// Runs once before the first test. The module handle lets dialog resources be found in the test
// program itself, and the up-down class must be registered before a spin field can create its
// control.
class Environment : public ::testing::Environment {
  void SetUp() override {
    ResourceModule = GetModuleHandleA(nullptr);
    LogSwitch("/NOASSERT"); // the failure cases below must not open a box
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
  }
};
// The initializer runs before main, which registers the set-up in time for the run. Googletest
// takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string Text(HWND hwnd) {
  char text[256] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// Sends characters as the keyboard would, so the field's text limit and selection apply;
// SetWindowTextA passes over both. The cast keeps characters above 127 from being sign-extended
// into a wrong WPARAM.
void Type(HWND edit, const char* text) {
  for (const char* p = text; *p; p++) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*p), 1);
}

// The user's click: the button's own handling, then its notification to the dialog.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Tells whether the dialog has been asked to end. The message is removed as well as seen, so a
// second call reports new requests and not the old one.
bool EndPosted(HWND dialog) {
  MSG msg;
  return PeekMessageA(&msg, dialog, WMU_ENDDIALOG, WMU_ENDDIALOG, PM_REMOVE) != 0;
}

// A modeless dialog that can be examined without a message loop. It is shown because
// IsWindowVisible is false for every control of a hidden parent, which would make the hide rule
// impossible to test.
struct Dialog : DATADIALOG {
  Dialog() : DATADIALOG(100, nullptr, GetModuleHandleA(nullptr)) { ShowWindow(hWnd, SW_SHOWNORMAL); }
  HWND Item(int id) const { return GetDlgItem(hWnd, id); }
  // Call it before ToControls, which can select only entries already there. Two entries begin with
  // "De", and Deutschland comes first, which decides what the prefix "de" selects.
  void FillLists() {
    const char* entries[] = {"Austria", "Deutschland", "Denmark"};
    LISTCONTROL list(hWnd, 401), combo(hWnd, 402);
    for (const char* e : entries) {
      list.AddString(e);
      combo.AddString(e);
    }
  }
};

// The expectations check that the item's user value and the dialog handle reach the action. The
// text returned becomes the working text of the next click.
STRING AppendPlus(int uservalue, HWND dialog, STRING working) {
  EXPECT_EQ(uservalue, 77);
  EXPECT_NE(dialog, nullptr);
  working.Append("+");
  return working;
}

// --- bindings ------------------------------------------------------------------------

TEST(Bindings, EditFieldLimitAndSelection) {
  Dialog d;
  STRING bound("hello"), empty;
  d.AddItem(new EDITITEM(201, &bound, 8));
  d.AddItem(new EDITITEM(202, &empty, 64));
  d.ToControls();
  EXPECT_EQ(Text(d.Item(201)), "hello");
  EXPECT_EQ(Text(d.Item(202)), ""); // a null text gives an empty field
  DWORD start = 0, end = 0;
  // ToControls leaves the whole text selected, here positions 0 to 5 of "hello", so typing
  // replaces it.
  SendMessageA(d.Item(201), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  Type(d.Item(201), "0123456789"); // replaces the selection, up to the limit
  d.FromControls();
  // Of the ten characters typed, the first eight fit the limit given to the item; the rest are
  // refused by the field.
  EXPECT_STREQ(bound, "01234567");
  EXPECT_STREQ(empty, "");
}

TEST(Bindings, SpinFields) {
  Dialog d;
  STRING first("42"), second("abc");
  d.AddItem(new SPINITEM(203, &first, 0, 100));
  d.AddItem(new SPINITEM(204, &second, -5, 5));
  d.ToControls();
  EXPECT_EQ(Text(d.Item(203)), "42");
  EXPECT_EQ(Text(d.Item(204)), "0"); // not a number: 0
  // ToControls creates one up-down control for each spin item and numbers them from 65000 in the
  // order the items were added.
  HWND spin1 = d.Item(65000), spin2 = d.Item(65001);
  ASSERT_NE(spin1, nullptr);
  ASSERT_NE(spin2, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(spin1, UDM_GETBUDDY, 0, 0)), d.Item(203));
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(spin2, UDM_GETBUDDY, 0, 0)), d.Item(204));
  // With a lowest value of 0 the field takes digits only, and its limit of 3 is the length of
  // "100", the highest value.
  EXPECT_TRUE(GetWindowLongA(d.Item(203), GWL_STYLE) & ES_NUMBER);
  EXPECT_EQ(SendMessageA(d.Item(203), EM_GETLIMITTEXT, 0, 0), 3);
  SendMessageA(spin1, UDM_SETPOS, 0, MAKELPARAM(77, 0));
  // The position travels in the low 16 bits and is read back as a signed number, so -3 arrives
  // intact and is written to the buddy field, where FromControls finds it.
  SendMessageA(spin2, UDM_SETPOS, 0, MAKELPARAM(-3, 0));
  d.FromControls();
  EXPECT_STREQ(first, "77");
  EXPECT_STREQ(second, "-3");
  d.ToControls(); // a second transfer reuses the up-down controls
  // A third control would mean that the second ToControls had created new ones instead of using
  // 65000 and 65001 again.
  EXPECT_EQ(d.Item(65002), nullptr);
}

TEST(Bindings, RadioGroup) {
  // All three buttons share one text, and each stands for a number from 0 to 2. With "1" button
  // 302 is checked, and picking 303 stores "2". With "7" no button matches, and as none is picked,
  // FromControls must leave the "7" alone.
  struct Case {
    const char* name;
    const char* text;
    int checked; // button id, 0 for none
    int click;   // button the user clicks, 0 for none
    const char* after;
  } cases[] = {
      {"second shown, third picked", "1", 302, 303, "2"},
      {"no match, nothing picked", "7", 0, 0, "7"},
      {"null text reads as 0", nullptr, 301, 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    STRING value;
    if (c.text) value = c.text;
    for (int i = 0; i < 3; i++) d.AddItem(new RADIOITEM(301 + i, &value, i));
    d.ToControls();
    // Checks all three buttons, since a group with the right one checked and another left on would
    // be wrong too.
    for (int id = 301; id <= 303; id++) EXPECT_EQ(IsDlgButtonChecked(d.Hwnd(), id) != 0, id == c.checked) << id;
    if (c.click) Click(d.Hwnd(), c.click);
    d.FromControls();
    EXPECT_STREQ(value, c.after);
  }
}

TEST(Bindings, CheckBoxStoresBothStates) {
  Dialog d;
  STRING value("1");
  // One item bound to a check box, not to a radio button. Unticked, it writes "0", whereas an
  // unchecked radio button must not write, or it could overwrite the value of the checked one.
  d.AddItem(new RADIOITEM(311, &value, 1));
  d.ToControls();
  EXPECT_TRUE(IsDlgButtonChecked(d.Hwnd(), 311));
  Click(d.Hwnd(), 311);
  d.FromControls();
  EXPECT_STREQ(value, "0"); // unticking is stored, not ignored
  Click(d.Hwnd(), 311);
  d.FromControls();
  EXPECT_STREQ(value, "1");
}

TEST(Bindings, ListAndComboSelectByPrefix) {
  // A match stores the full entry in its own spelling, not the text searched for. Without a match
  // nothing is selected and FromControls stores an empty text, so "France" is lost; a radio group
  // keeps its unmatched value.
  struct Case {
    const char* name;
    const char* text;
    const char* after;
  } cases[] = {
      {"prefix, any case", "de", "Deutschland"},
      {"full name", "DENMARK", "Denmark"},
      {"no entry", "France", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    d.FillLists();
    STRING list(c.text), combo(c.text);
    d.AddItem(new LISTITEM(401, &list));
    d.AddItem(new LISTITEM(402, &combo));
    d.ToControls();
    d.FromControls();
    EXPECT_STREQ(list, c.after);
    EXPECT_STREQ(combo, c.after);
  }
}

TEST(Bindings, PushActionChangesItsWorkingText) {
  Dialog d;
  STRING bound("start");
  d.AddItem(new PUSHITEM(501, &bound, AppendPlus, 77));
  d.ToControls();
  // Each click works on the result of the one before: "start" becomes "start+" and then "start++",
  // while the bound text waits for FromControls.
  Click(d.Hwnd(), 501);
  Click(d.Hwnd(), 501);
  EXPECT_FALSE(EndPosted(d.Hwnd())); // the dialog stays open
  EXPECT_STREQ(bound, "start");      // only FromControls stores the result
  d.FromControls();
  EXPECT_STREQ(bound, "start++");
}

TEST(Bindings, FailuresDoNoHarm) {
  Dialog d;
  STRING missing("x"), notpush("y");
  d.AddItem(new EDITITEM(999, &missing, 10)); // no such control
  d.AddItem(new EDITITEM(110, &notpush, 10)); // a push button bound to a non-push item
  d.ToControls();
  // The button has an item but no action to run, so the click must neither end the dialog nor
  // change the text.
  Click(d.Hwnd(), 110);
  EXPECT_FALSE(EndPosted(d.Hwnd()));
  d.Cancel();
  // Even an explicit transfer after Cancel must leave both texts as they were, the one without a
  // control included.
  d.FromControls();
  EXPECT_STREQ(missing, "x");
  EXPECT_STREQ(notpush, "y");
}

// --- rules -----------------------------------------------------------------------------

TEST(Rules, DisableWhileEmpty) {
  Dialog d;
  STRING text("");
  d.AddItem(new EDITITEM(202, &text, 64));
  // The first id is the control acted on, the second the one watched: 110 is disabled while 202 is
  // empty. The rule is added before ToControls, because filling 202 is the change that first puts
  // it to the test.
  d.AddDisableRule(110, 202, RULE_UNSET);
  d.ToControls();
  EXPECT_FALSE(IsWindowEnabled(d.Item(110))); // from the moment the empty text is in place
  Type(d.Item(202), "a");
  EXPECT_TRUE(IsWindowEnabled(d.Item(110)));
  SetWindowTextA(d.Item(202), ""); // the program's change counts like the user's
  EXPECT_FALSE(IsWindowEnabled(d.Item(110)));
}

TEST(Rules, HideWhileChecked) {
  Dialog d;
  STRING value("1");
  d.AddItem(new RADIOITEM(311, &value, 1));
  // RULE_HIDE is combined with the test and changes the effect: 120 disappears while 311 is
  // checked, but stays enabled.
  d.AddDisableRule(120, 311, RULE_SET | RULE_HIDE);
  d.ToControls();
  EXPECT_FALSE(IsWindowVisible(d.Item(120)));
  EXPECT_TRUE(IsWindowEnabled(d.Item(120)));
  // The program unticks the box here, with no click by the user, and the rule must follow all the
  // same.
  CHECKBOX(d.Hwnd(), 311).SetCheck(0);
  EXPECT_TRUE(IsWindowVisible(d.Item(120)));
}

TEST(Rules, TwoRulesOnOneControl) {
  Dialog d;
  STRING check("0"), text("");
  d.AddItem(new RADIOITEM(311, &check, 1));
  d.AddItem(new EDITITEM(202, &text, 64));
  // Rules on one control add up: 130 is enabled only while neither holds. Lifting one must not
  // enable it while the other still applies, so each change has to weigh both.
  d.AddDisableRule(130, 311, RULE_SET);
  d.AddDisableRule(130, 202, RULE_EQUALS, "X");
  d.ToControls();
  EXPECT_TRUE(IsWindowEnabled(d.Item(130)));
  // The comparison ignores case, so "x" meets the rule for "X".
  SetWindowTextA(d.Item(202), "x");
  EXPECT_FALSE(IsWindowEnabled(d.Item(130)));
  CHECKBOX(d.Hwnd(), 311).SetCheck(1);
  EXPECT_FALSE(IsWindowEnabled(d.Item(130)));
  SetWindowTextA(d.Item(202), "y");
  EXPECT_FALSE(IsWindowEnabled(d.Item(130))); // the check box still disables it
  CHECKBOX(d.Hwnd(), 311).SetCheck(0);
  EXPECT_TRUE(IsWindowEnabled(d.Item(130)));
}

TEST(Rules, RadioGroupAndLists) {
  Dialog d;
  d.FillLists();
  STRING radio("2"), combo("Denmark");
  for (int i = 0; i < 3; i++) d.AddItem(new RADIOITEM(301 + i, &radio, i));
  d.AddItem(new LISTITEM(402, &combo));
  // The radio text "2" checks button 303, so this rule holds as soon as ToControls has run. The
  // next one does not, as the combo shows Denmark and case is ignored.
  d.AddDisableRule(140, 303, RULE_SET);                  // while the third button is checked
  d.AddDisableRule(110, 402, RULE_DIFFERS, "denmark");   // while the combo shows another entry
  d.ToControls();
  EXPECT_FALSE(IsWindowEnabled(d.Item(140)));
  EXPECT_TRUE(IsWindowEnabled(d.Item(110)));
  Click(d.Hwnd(), 301); // unchecks 303 without a notification of its own
  EXPECT_TRUE(IsWindowEnabled(d.Item(140)));
  // Entry 0 is Austria, which differs from "denmark", so the second rule now disables 110.
  LISTCONTROL(d.Hwnd(), 402).Select(0, 1);
  EXPECT_FALSE(IsWindowEnabled(d.Item(110)));
}

TEST(Rules, EditFieldTests) {
  // The Windows folder and the running program are a directory and a file that exist on whatever
  // machine runs the test.
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  char file[MAX_PATH];
  GetModuleFileNameA(nullptr, file, MAX_PATH);
  // Each text is the one put into 205, and disabled tells whether the rule then holds. A test
  // number that is not known, such as 9, must leave the control enabled.
  struct Case {
    const char* name;
    unsigned test;
    std::string text;
    bool disabled;
  } cases[] = {
      {"not empty", RULE_SET, "a", true},
      {"empty", RULE_UNSET, "a", false},
      {"equals, any case", RULE_EQUALS, "ABC", true},
      {"differs", RULE_DIFFERS, "abc", false},
      {"exists: file", RULE_EXISTS, file, true},
      {"exists: nothing", RULE_EXISTS, "C:\\no\\such\\thing", false},
      {"not exists", RULE_NOTEXISTS, "C:\\no\\such\\thing", true},
      {"directory", RULE_ISDIR, windows, true},
      {"directory: a file", RULE_ISDIR, file, false},
      {"not a directory", RULE_NOTDIR, file, true},
      {"unknown test", 9, "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    // Every row passes "abc", though it matters just to the equals and differs tests; the others
    // look at the text of 205 alone.
    d.AddDisableRule(140, 205, c.test, "abc");
    d.ToControls();
    // Nothing binds 205: the rule waits for a change of it.
    EXPECT_TRUE(IsWindowEnabled(d.Item(140)));
    SetWindowTextA(d.Item(205), c.text.c_str());
    EXPECT_EQ(!IsWindowEnabled(d.Item(140)), c.disabled);
  }
}

// --- modal run -----------------------------------------------------------------------

TEST(ModalDialog, EndingStoresOrKeeps) {
  // Execute returns 1 for OK, 0 for Cancel and 2 for the close box. The close box counts as a way
  // to accept: it stores the values as OK does, and its different code lets a caller tell them
  // apart.
  struct Case {
    const char* name;
    UINT message;
    int button;
    int code;
    const char* edit;
    const char* radio;
    const char* push;
  } cases[] = {
      {"OK stores", WM_COMMAND, IDOK, 1, "changed", "2", "p+"},
      {"Cancel keeps", WM_COMMAND, IDCANCEL, 0, "orig", "0", "p"},
      {"close box stores", WM_CLOSE, 0, 2, "changed", "2", "p+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MODALDIALOG d(100, nullptr, GetModuleHandleA(nullptr));
    STRING edit("orig"), radio("0"), push("p");
    d.AddItem(new EDITITEM(201, &edit, 20));
    for (int i = 0; i < 3; i++) d.AddItem(new RADIOITEM(301 + i, &radio, i));
    d.AddItem(new PUSHITEM(501, &push, AppendPlus, 77));
    answer::State state;
    bool stayed = false;
    // Armed before Execute, which does not return until the dialog has ended; the steps run while
    // it is open. They are the same in each case up to the ending, so a difference in the stored
    // values comes from how the dialog was closed.
    answer::Arm(state, [&](HWND dialog) {
      SetWindowTextA(GetDlgItem(dialog, 201), "changed");
      SendMessageA(GetDlgItem(dialog, 303), BM_CLICK, 0, 0);
      SendMessageA(GetDlgItem(dialog, 501), BM_CLICK, 0, 0);
      // Taken before the ending is asked for: by now the radio and push buttons have been clicked,
      // and neither may have closed the dialog.
      stayed = IsWindowVisible(dialog) && !EndPosted(dialog);
      if (c.message == WM_CLOSE)
        PostMessageA(dialog, WM_CLOSE, 0, 0);
      else
        answer::Press(c.button)(dialog);
    });
    EXPECT_EQ(d.Execute(), c.code);
    // Shows that the steps really ran, so a failure of the next check means that the dialog closed
    // early and not that nobody touched it.
    EXPECT_TRUE(state.done);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(IsWindowVisible(d.Hwnd()));
    EXPECT_STREQ(edit, c.edit);
    EXPECT_STREQ(radio, c.radio);
    // The action ran in all three cases, but its "p+" lives in the working text until the values
    // are stored, so Cancel leaves "p".
    EXPECT_STREQ(push, c.push);
  }
}

} // namespace
