// Message boxes, the save-file dialog, the folder picker and the shell's "open",
// each answered from inside its own modal loop as a user would answer it.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/ui2/answer.h"
#include "ovalo.h"
#include "strings.h"
#include "testing.h"
#include "winmisc.h"

namespace {

// Gives at most 1023 characters, and an empty string if the window has no text.
std::string Text(HWND hwnd) {
  char text[1024] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

class Environment : public ::testing::Environment {
  // Runs before the first test, so the functions under test find their resources in this program.
  void SetUp() override { ResourceModule = GetModuleHandleA(nullptr); }
};
// Registered during static initialisation, because an environment has to be added before the tests
// run. The test framework takes ownership and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// --- message boxes ----------------------------------------------------------------

struct Seen {
  std::string caption, text;
  HICON icon = nullptr;
  HWND owner = nullptr;
  bool foreground = false;
};

// Stores the icon of the first static icon control through lparam. Returning FALSE ends the
// enumeration; if nothing matches, the caller's handle stays null.
BOOL CALLBACK FindIcon(HWND child, LPARAM lparam) {
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  // The mask leaves only the control's type, so other style flags do not disturb the comparison.
  if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HICON*>(lparam) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    return FALSE;
  }
  return TRUE;
}

// Finds the message text as the first static control that is not an icon. Controls without text
// are passed over so that they do not end the search early.
BOOL CALLBACK FindText(HWND child, LPARAM lparam) {
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
      GetWindowTextLengthA(child) > 0) {
    *reinterpret_cast<std::string*>(lparam) = Text(child);
    return FALSE;
  }
  return TRUE;
}

// Builds the answer for one box. It holds seen by reference, so that object must outlive the modal
// call.
std::function<void(HWND)> Observe(Seen& seen, int button) {
  return [&seen, button](HWND box) {
    seen.caption = Text(box);
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&seen.icon));
    EnumChildWindows(box, FindText, reinterpret_cast<LPARAM>(&seen.text));
    seen.owner = GetWindow(box, GW_OWNER);
    seen.foreground = GetForegroundWindow() == box;
    // Pressing the button comes last because it closes the box, after which nothing could be read
    // from it.
    answer::Press(button)(box);
  };
}

TEST(MessageBoxes, ShowAndAsk) {
  HWND owner = CreateWindowA("STATIC", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  enum Kind { Info, Error, Ask };
  struct Case {
    const char* name;
    Kind kind;
    HWND owner;
    const char* caption;
    int button;
    LPCSTR icon;
    // Without a caption of its own a box shows "Tarvik Test", with or without an owner window.
    const char* expectedcaption;
    int expected;
  } cases[] = {
      {"info with caption", Info, owner, "Given", IDOK, IDI_INFORMATION, "Given", 0},
      {"error without caption", Error, nullptr, nullptr, IDOK, IDI_ERROR, "Tarvik Test", 0},
      {"yes", Ask, owner, nullptr, IDYES, IDI_QUESTION, "Tarvik Test", 1},
      {"no", Ask, nullptr, "Question", IDNO, IDI_QUESTION, "Question", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    answer::State state;
    // Has to come before the call under test, which does not return until its box has been
    // answered.
    answer::Arm(state, Observe(seen, c.button));
    // ShowInfo and ShowError give no result to check, so their rows expect this 0 unchanged.
    int result = 0;
    if (c.kind == Info) ShowInfo(c.owner, c.caption, "The text");
    if (c.kind == Error) ShowError(c.owner, c.caption, "The text");
    if (c.kind == Ask) result = AskYesNo(c.owner, c.caption, "The text");
    ASSERT_TRUE(state.done);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(seen.caption, c.expectedcaption);
    EXPECT_EQ(seen.text, "The text");
    // System icons are shared, so loading the same one again gives an equal handle.
    EXPECT_EQ(seen.icon, LoadIconA(nullptr, c.icon));
    EXPECT_EQ(seen.owner, c.owner);
    EXPECT_TRUE(seen.foreground);
  }
  DestroyWindow(owner);
}

// --- save-file dialog ---------------------------------------------------------------

struct SaveSeen {
  std::string folder, name;
  std::vector<std::string> filters;
};

// Reads what the dialog proposes, then types `typed` into the name field and presses
// the button (no name typed when typed is null).
std::function<void(HWND)> AnswerSave(SaveSeen& seen, const char* typed, int button) {
  // The text pointer itself is captured, not a copy, so it must stay valid until the dialog has
  // been answered.
  return [&seen, typed, button](HWND dialog) {
    char buffer[MAX_PATH] = "";
    SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    seen.folder = buffer;
    // Emptied so that a failed query for the name cannot leave the folder in its place.
    buffer[0] = 0;
    SendMessageA(dialog, CDM_GETSPEC, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    seen.name = buffer;
    // cmb1 is the list of file types and cmb13, further down, the file name field.
    HWND combo = GetDlgItem(dialog, cmb1);
    int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; i++) {
      char item[256] = "";
      SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      seen.filters.push_back(item);
    }
    if (typed) SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(typed));
    answer::Press(button)(dialog);
  };
}

TEST(SaveFile, ProposesTheDefaultAndReturnsTheChoice) {
  testing_util::TempDir temp("ui2_save");
  std::string folder = temp.path;
  // Makes the temporary folder current, which is where a default name without a backslash must be
  // placed.
  testing_util::CurrentFolder in(folder);
  struct Case {
    const char* name;
    std::string defaultpath;
    const char* typed;
    std::string folder, proposed, result;
  } cases[] = {
      {"folder and name", folder + "\\Product-Order.txt", "chosen.txt", folder, "Product-Order.txt", folder + "\\chosen.txt"},
      {"no backslash: current folder", "Plain.txt", nullptr, folder, "Plain.txt", folder + "\\Plain.txt"},
      {"final dot removed", folder + "\\x.txt", "order.", folder, "x.txt", folder + "\\order"},
      // An existing folder keeps the name of the last call.
      {"folder only", folder, nullptr, folder, "order", folder + "\\order"},
  };
  // The rows depend on their order. The third types "order." and gets "order" back, and the fourth
  // gives only a folder and is offered that same "order".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveSeen seen;
    answer::State state;
    answer::Arm(state, AnswerSave(seen, c.typed, IDOK));
    const char* chosen = AskSaveFile(nullptr, "Save the order", c.defaultpath.c_str());
    ASSERT_TRUE(state.done);
    EXPECT_EQ(state.caption, "Save the order");
    // Windows ignores case in paths, so folder and result are compared without it; the proposed
    // name must match exactly.
    EXPECT_STRCASEEQ(seen.folder.c_str(), c.folder.c_str());
    EXPECT_EQ(seen.name, c.proposed);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STRCASEEQ(chosen, c.result.c_str());
  }
}

TEST(SaveFile, CancelGivesNone) {
  SaveSeen seen;
  answer::State state;
  answer::Arm(state, AnswerSave(seen, nullptr, IDCANCEL));
  // Cancelling gives a null pointer, not an empty name.
  EXPECT_EQ(AskSaveFile(nullptr, "Save", ".\\a.txt"), nullptr);
  EXPECT_TRUE(state.done);
}

TEST(SaveFile, FilterList) {
  struct Case {
    const char* name;
    int language;
    // One entry per line, with a bar between description and pattern. A first line without a bar
    // is not offered. In the last row ".txt" is therefore left out and "|*.skip" is dropped for
    // lack of a description, which leaves two entries.
    const char* filter;
    std::vector<std::string> entries;
  } cases[] = {
      {"default", 9, nullptr, {"All Files (*.*)"}},
      {"default in German", 7, nullptr, {"Alle Dateien (*.*)"}},
      {"first line offered", 9, "Text|*.txt\nAll|*.*", {"Text (*.txt)", "All (*.*)"}},
      {"first line reserved, empty description skipped", 9, ".txt\nText|*.txt\n|*.skip\nAll|*.*", {"Text (*.txt)", "All (*.*)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageId = c.language;
    SaveSeen seen;
    answer::State state;
    // Cancelled each time, since only the offered file types matter here.
    answer::Arm(state, AnswerSave(seen, nullptr, IDCANCEL));
    AskSaveFile(nullptr, "Save", ".\\a.txt", c.filter);
    EXPECT_TRUE(state.done);
    EXPECT_EQ(seen.filters, c.entries);
  }
  // Puts English back for the tests that follow.
  LanguageId = 9;
}

// --- push actions on a page ------------------------------------------------------------

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A modeless dialog that lives as long as the object; field 201 holds the folder that the picker
// starts from.
struct Page {
  HWND hwnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), nullptr, PageProc, 0);
  ~Page() { DestroyWindow(hwnd); }
  HWND Edit() const { return GetDlgItem(hwnd, 201); }
};

// The enumeration also visits nested windows, so the tree is found however deep it lies in the
// picker.
BOOL CALLBACK FindTree(HWND child, LPARAM lparam) {
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, WC_TREEVIEWA) != 0) return TRUE;
  *reinterpret_cast<HWND*>(lparam) = child;
  return FALSE;
}

// The name of the folder selected in the picker's tree.
std::string Selected(HWND picker) {
  // Stays null while the picker has no tree yet. Messages sent to a null window give 0, so no item
  // is found and the result is an empty string.
  HWND tree = nullptr;
  EnumChildWindows(picker, FindTree, reinterpret_cast<LPARAM>(&tree));
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  char text[MAX_PATH] = "";
  TVITEMA tv = {};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  if (item) SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Expects a pair of the wanted text and a found flag. The text must match completely, and the
// search stops at the first match.
BOOL CALLBACK HasText(HWND child, LPARAM lparam) {
  auto* wanted = reinterpret_cast<std::pair<std::string, bool>*>(lparam);
  if (Text(child) == wanted->first) wanted->second = true;
  return !wanted->second;
}

TEST(BrowseFolder, StartsAtTheFieldAndStoresTheChoice) {
  testing_util::TempDir temp("ui2_browse");
  std::string folder = temp.path;
  std::string tools = folder + "\\Tools";
  CreateDirectoryA(tools.c_str(), nullptr);
  struct Case {
    const char* name;
    std::string field;
    int button;
    std::string result;
    std::string selected; // part of the name the tree shows for the preselected folder
  } cases[] = {
      // First, as Wine's first picker in a freshly made prefix does not always reach the
      // preselected folder (it stops at the user's folder); later pickers do.
      {"cancel leaves the field", tools + "\\", IDCANCEL, tools + "\\", ""},
      {"trailing backslash removed", tools + "\\", IDOK, tools, "Tools"},
      {"without backslash", tools, IDOK, tools, "Tools"},
      {"drive root keeps it", "C:\\", IDOK, "C:\\", "C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    ASSERT_NE(page.hwnd, nullptr);
    SetWindowTextA(page.Edit(), c.field.c_str());
    std::pair<std::string, bool> title("Choose the folder", false);
    HWND owner = nullptr;
    answer::State state;
    std::string seenselected;
    // The picker can be open before its tree has reached the folder, so readiness is judged by the
    // selected name.
    state.ready = [&](HWND picker) { return Selected(picker).find(c.selected) != std::string::npos; };
    // Everything is captured by reference and filled in while the picker is open; the checks come
    // after BrowseFolder has returned.
    answer::Arm(state, [&](HWND picker) {
      seenselected = Selected(picker);
      EnumChildWindows(picker, HasText, reinterpret_cast<LPARAM>(&title));
      owner = GetWindow(picker, GW_OWNER);
      answer::Press(c.button)(picker);
    });
    // Only the part before the bar is shown as the title, while the whole string comes back
    // unchanged as the result.
    STRING working("Choose the folder|second field");
    STRING result = BrowseFolder(201, page.hwnd, working);
    ASSERT_TRUE(state.done);
    EXPECT_TRUE(title.second);
    EXPECT_NE(seenselected.find(c.selected), std::string::npos) << seenselected;
    EXPECT_EQ(owner, page.hwnd);
    EXPECT_STREQ(result, "Choose the folder|second field");
    // The choice is stored in the page's field. A trailing backslash is removed from a folder but
    // kept for a drive root, because "C:" alone means the current folder on that drive.
    EXPECT_STRCASEEQ(Text(page.Edit()).c_str(), c.result.c_str());
  }
}

// The test prefix records what the shell opens instead of starting a browser or file manager.
std::string ShellLog() {
  // The variable is tested for null first, as a std::string cannot be built from a null pointer.
  return testing_util::HostPath(std::string(getenv("TARVIK_BUILD") ? getenv("TARVIK_BUILD") : "") + "/wine/shell-open.log");
}

std::string WaitForLine(const std::string& prefix) {
  // Tries 400 times with a pause of 50 ms, about 20 seconds in all, because the shell's work may
  // go on after the call has returned.
  for (int i = 0; i < 400; i++) {
    // Opened afresh in every round to see lines added since the last one. A log that does not
    // exist yet simply gives no lines.
    std::ifstream in(ShellLog());
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    Sleep(50);
  }
  // An empty result means that the time ran out.
  return "";
}

TEST(OpenWithShell, OpensAddressesAndFolders) {
  // Lines left from an earlier run would otherwise satisfy the search.
  DeleteFileA(ShellLog().c_str());
  Page page;
  testing_util::TempDir temp("ui2_open");
  std::string folder = temp.path;
  struct Case {
    const char* name;
    std::string target;
    // Only the start of the recorded line is compared, so the folder row checks the kind of action
    // but not the path.
    std::string line;
  } cases[] = {
      {"web address", "http://example.invalid/page?x=1", "browser http://example.invalid/page?x=1"},
      {"folder", folder, "folder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STRING result = OpenWithShell(0, page.hwnd, STRING(c.target.c_str()));
    // The target comes back unchanged as the result, so the log is what shows that something was
    // opened.
    EXPECT_STREQ(result, c.target.c_str());
    std::string line = WaitForLine(c.line);
    EXPECT_FALSE(line.empty()) << "nothing recorded in " << ShellLog();
    EXPECT_TRUE(IsWindow(page.hwnd));
  }
}

} // namespace
