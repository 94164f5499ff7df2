// The copy page in a wizard of three rows (a page before it, the copy page, a
// final page), driven as a user would: buttons clicked when the worker has
// enabled them, its questions answered, files and the uninstall entry read
// back, the progress bar's positions and the hook calls recorded.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "copy_testing.h"
#include "install/install.h"
#include "install/journal.h"
#include "main.h"
#include "setupdialog.h"
#include "setuptable.h"
#include "testing.h"

using namespace testing_util;
using namespace copy_testing;

namespace {

std::string Archives; // made by make-archives.py at build time

// bin/tool.exe as the archives hold it.
std::string Tool()
{
  std::string tool;
  for (int i = 0; i < 10; i++) tool += "new tool\r\n";
  return tool;
}

// --- what the worker did ------------------------------------------------------

struct Call {
  int code, number;
  HWND frame, bar;
  INT_PTR value;
  std::string text;
};
std::vector<Call> Calls;

int WINAPI RecordNew(int code, int number, HWND frame, HWND bar, INT_PTR, INT_PTR value)
{
  Calls.push_back({code, number, frame, bar, value, ""});
  return 1;
}

int WINAPI RecordOld(int code, const char* text)
{
  Calls.push_back({code, -1, nullptr, nullptr, 0, text ? text : "<null>"});
  return 1;
}

// Every position the bar was given, seen on the thread that owns it.
std::vector<int> Positions;
HHOOK PositionHook = nullptr;

LRESULT CALLBACK WatchPositions(int code, WPARAM wparam, LPARAM lparam)
{
  const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && message->message == PBM_SETPOS) Positions.push_back(static_cast<int>(message->wParam));
  return CallNextHookEx(PositionHook, code, wparam, lparam);
}

// --- questions ------------------------------------------------------------------

struct Box {
  std::string caption, text;
};
std::vector<Box> Boxes;
struct Answer {
  int button;
  std::function<void()> before; // done while the question is open
};
std::deque<Answer> Answers;
HWND FrameWindow = nullptr;
HWND Answered = nullptr;

std::string TextOf(HWND hwnd)
{
  char text[1024] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

BOOL CALLBACK FindBox(HWND hwnd, LPARAM found)
{
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  char name[16] = "";
  GetClassNameA(hwnd, name, sizeof name);
  if (process == GetCurrentProcessId() && lstrcmpA(name, "#32770") == 0 && hwnd != FrameWindow &&
      hwnd != Answered && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Answers the boxes of the worker (and the frame's cancel question) in the order planned.
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR, DWORD)
{
  HWND box = nullptr;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return;
  Answered = box;
  Boxes.push_back({TextOf(box), TextOf(GetDlgItem(box, 0xFFFF))});
  Answer answer{IDNO, nullptr};
  if (Answers.empty()) {
    ADD_FAILURE() << "unexpected question \"" << Boxes.back().text << "\"";
  } else {
    answer = Answers.front();
    Answers.pop_front();
  }
  if (answer.before) answer.before();
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer.button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, answer.button)));
}

// --- waiting inside the page's loop ---------------------------------------------------

struct Wait {
  std::function<bool()> ready;
  std::function<void()> then;
  DWORD deadline;
};
std::deque<Wait> Waits;

DWORD RunDeadline = 0;

void CALLBACK WaitTick(HWND, UINT, UINT_PTR, DWORD)
{
  if (GetTickCount() > RunDeadline) {
    fprintf(stderr, "copypage_test: the wizard is still open after a minute\n");
    fflush(stderr);
    ExitProcess(3);
  }
  if (Waits.empty()) return;
  if (Waits.front().ready()) {
    std::function<void()> then = Waits.front().then;
    Waits.pop_front();
    then();
  } else if (GetTickCount() > Waits.front().deadline) {
    // A page that never gets ready would keep the wizard open for good.
    fprintf(stderr, "copypage_test: a wait timed out\n");
    fflush(stderr);
    ExitProcess(3);
  }
}

// Once ready holds (checked from the page loop's timer), then runs.
void When(std::function<bool()> ready, std::function<void()> then)
{
  Waits.push_back({std::move(ready), std::move(then), GetTickCount() + 60000});
}

HWND Item(int id) { return GetDlgItem(FrameWindow, id); }
bool Enabled(int id) { return IsWindowEnabled(Item(id)) != 0; }
void Click(int id) { PostMessageA(Item(id), BM_CLICK, 0, 0); }

// --- the wizard -------------------------------------------------------------------------

// How the copy page looked when the worker let go of it.
struct Ending {
  bool back, next, cancel;
  int defid;
  std::string status;
};
std::vector<Ending> Endings;

Ending Look(DATADIALOG& page)
{
  return {Enabled(10780), Enabled(10781), Enabled(IDCANCEL),
          LOWORD(SendMessageA(FrameWindow, DM_GETDEFID, 0, 0)), TextOf(GetDlgItem(page.hWnd, 201))};
}

int BeforeVisits = 0;
std::function<void()> OnBefore; // run on every visit of the first page, before Next
int AfterVisits = 0;

int BeforePage(SETUPDIALOG& frame, DATADIALOG&)
{
  BeforeVisits++;
  if (OnBefore) OnBefore();
  When([] { return true; }, [] { Click(10781); });
  return frame.RunPage();
}

// After a completed copy the user presses Next; after a failure, what the test says.
std::function<void()> AfterFailure;
bool WatchCopy = true; // false: nobody touches the copy page

int CopyRow(SETUPDIALOG& frame, DATADIALOG& page)
{
  DATADIALOG* p = &page;
  if (!WatchCopy) return CopyPage(frame, page);
  // The worker enables Cancel last (before it may post Next itself).
  When([] { return Enabled(IDCANCEL) && (Enabled(10781) || Enabled(10780)); },
       [p] {
         Endings.push_back(Look(*p));
         if (Enabled(10781))
           Click(10781);
         else if (AfterFailure)
           AfterFailure();
       });
  return CopyPage(frame, page);
}

int AfterPage(SETUPDIALOG& frame, DATADIALOG&)
{
  AfterVisits++;
  When([] { return true; }, [] { Click(IDCANCEL); });
  return frame.RunPage();
}

const SETUPSTEP Steps[] = {
    {1, 2902, 2903, 2002, nullptr, BeforePage, 0},
    {2, 2906, 2907, 2004, nullptr, CopyRow, 0},
    {3, 2918, 2919, 2009, nullptr, AfterPage, 0},
    {0, 0, 0, 0, nullptr, nullptr, 0},
};

class CopyPageTest : public ::testing::Test {
protected:
  TempDir dir{"copypage"};
  std::string payload, product;
  std::string key = "CopyTest Page";

  void SetUp() override
  {
    payload = dir.Make("Payload");
    product = dir.path + "\\Product";
    SetCurrentDirectoryA(payload.c_str());
    SetTable({{"IniKey", key.c_str()}, {"AppName", "Prod"}, {"AppVersion", "2.0"}, {"StartmenuName", "Prod"}});
    InstallFolder = product.c_str();
    InstallMode = "0";
    DeleteEntry(key);
    Calls.clear();
    Positions.clear();
    Boxes.clear();
    Answers.clear();
    Waits.clear();
    Endings.clear();
    BeforeVisits = AfterVisits = 0;
    OnBefore = nullptr;
    AfterFailure = nullptr;
    WatchCopy = true;
    fpSetupHook = RecordOld;
    fpNewSetupHook = RecordNew;
  }
  void TearDown() override
  {
    JournalFinish(0, 0);
    SetCurrentDirectoryA(dir.path.c_str());
    DeleteEntry(key);
    EXPECT_TRUE(Answers.empty()) << "a planned question was not asked";
  }

  void Payload(const char* archive, const char* as)
  {
    ASSERT_TRUE(CopyFileA((Archives + "\\" + archive).c_str(), (payload + "\\" + as).c_str(), FALSE));
  }

  // The entry of an earlier installation in the folder path below the test's
  // folder, with record as its value name (none when nullptr).
  void EarlierEntry(const char* path, const char* name, const char* record)
  {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    std::string folder = dir / path;
    RegSetValueExA(h, "UninstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), (DWORD)folder.size() + 1);
    if (record) RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(record), (DWORD)strlen(record) + 1);
    RegCloseKey(h);
  }

  // An installed settings.ini, and a folder where bin/tool.exe goes: writing
  // that entry fails until Unblock takes the folder away, with bin when the
  // copy starts afresh. (A file held open by another program is no failure:
  // it is replaced at the next restart.)
  void BlockTool()
  {
    for (const char* folder : {"", "\\bin", "\\bin\\tool.exe"}) CreateDirectoryA((product + folder).c_str(), nullptr);
    WriteBytes(product + "\\settings.ini", "[old]\r\n");
  }
  void Unblock(bool bin = true)
  {
    RemoveDirectoryA((product + "\\bin\\tool.exe").c_str());
    if (bin) RemoveDirectoryA((product + "\\bin").c_str());
  }

  // Runs the wizard; its result (1 completed, 0 cancelled).
  int Run()
  {
    SETUPDIALOG frame("Setup - Prod", "Do you want to continue?", 0, -1);
    FrameWindow = frame.hWnd;
    Answered = nullptr;
    RunDeadline = GetTickCount() + 60000;
    UINT_PTR answers = SetTimer(nullptr, 0, 20, AnswerTick);
    UINT_PTR waits = SetTimer(nullptr, 0, 10, WaitTick);
    PositionHook = SetWindowsHookExA(WH_CALLWNDPROC, WatchPositions, nullptr, GetCurrentThreadId());
    int result = frame.RunSteps(Steps, 3);
    UnhookWindowsHookEx(PositionHook);
    KillTimer(nullptr, answers);
    KillTimer(nullptr, waits);
    return result;
  }

  std::vector<int> Codes() const
  {
    std::vector<int> codes;
    for (const Call& c : Calls) codes.push_back(c.number == -1 ? -c.code : c.code); // old hook negative
    return codes;
  }
};

TEST_F(CopyPageTest, TwoArchivesAndCopiesReachTheEndAndTheEntry)
{
  // One level deeper than the payload: ..\outside.cfg names a source beside
  // the payload and a target beside the product folder, two different files.
  product = dir.path + "\\Programs\\Product";
  InstallFolder = product.c_str();
  Payload("setup.fil", "setup.fil");
  Payload("custom.fil", "custom.fil");
  WriteBytes(payload + "\\extra.cfg", "extra");
  SetupTable["CopyToDest"] = "extra.cfg||..\\outside.cfg|sub/../x.cfg";
  WriteBytes(payload + "\\..\\outside.cfg", "must stay where it is");
  InstallMode = "2";

  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(AfterVisits, 1);

  EXPECT_EQ(ReadBytes(product + "\\docs\\readme.txt"), "new readme\r\n");
  EXPECT_EQ(ReadBytes(product + "\\custom\\extra.txt"), "custom\r\n");
  EXPECT_EQ(ReadBytes(product + "\\extra.cfg"), "extra");
  EXPECT_EQ(ReadBytes(dir.path + "\\outside.cfg"), "must stay where it is");
  EXPECT_FALSE(Exists(product + "\\..\\outside.cfg"));
  EXPECT_EQ(EntryValue(key, "UninstallFiles"),
            "app.exe|docs/|docs/readme.txt|bin/tool.exe|big.dat|settings.ini|custom/extra.txt|extra.cfg");
  EXPECT_EQ(EntryValue(key, "UninstallPath"), product);
  EXPECT_FALSE(Exists(product + "\\" + JournalFileName));

  // The bar moves forward by percent, also within the large entry, and ends at 100.
  ASSERT_FALSE(Positions.empty());
  EXPECT_EQ(Positions.front(), 0);
  EXPECT_EQ(Positions.back(), 100);
  for (size_t i = 1; i + 1 < Positions.size(); i++) EXPECT_LT(Positions[i - 1], Positions[i]) << i;
  EXPECT_GT(Positions.size(), 10u);

  ASSERT_EQ(Endings.size(), 1u);
  EXPECT_FALSE(Endings[0].back);
  EXPECT_TRUE(Endings[0].next);
  EXPECT_TRUE(Endings[0].cancel);
  EXPECT_EQ(Endings[0].defid, 10781);
  EXPECT_EQ(Endings[0].status, std::string(OSYS::GetStringFromResource(2911)));

  // Code 6 first with the mode, code 7 to both entry points after the entry was written.
  ASSERT_EQ(Codes(), (std::vector<int>{6, -7, 7}));
  EXPECT_EQ(Calls[0].frame, FrameWindow);
  EXPECT_NE(Calls[0].bar, nullptr);
  EXPECT_EQ(Calls[0].value, 2);
  EXPECT_EQ(Calls[1].text, product);
  EXPECT_EQ(Calls[2].bar, Calls[0].bar);
}

TEST_F(CopyPageTest, NoCopyCompleteMovesOnByItself)
{
  Payload("setup.fil", "setup.fil");
  SetupTable["NoCopyComplete"] = "1";
  WatchCopy = false; // nobody presses Next on the copy page: the worker does
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(AfterVisits, 1);
  EXPECT_EQ(Codes(), (std::vector<int>{6, -7, 7}));
}

TEST_F(CopyPageTest, AFailedEntryAnsweredYesIsTriedAgain)
{
  Payload("setup.fil", "setup.fil");
  BlockTool();
  // While the question is open the window is asked to close and Escape is
  // pressed: the page stays, and no cancel question comes.
  Answers.push_back({IDYES, [this] {
                       PostMessageA(FrameWindow, WM_CLOSE, 0, 0);
                       PostMessageA(FrameWindow, WM_KEYDOWN, VK_ESCAPE, 0);
                       Unblock(false);
                     }});

  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].text.find("bin/tool.exe"), std::string::npos) << Boxes[0].text;
  EXPECT_NE(Boxes[0].text.find("Prod"), std::string::npos) << Boxes[0].text;
  EXPECT_EQ(ReadBytes(product + "\\bin\\tool.exe"), Tool());
  EXPECT_EQ(Codes(), (std::vector<int>{6, -7, 7}));
}

TEST_F(CopyPageTest, AFailureAnsweredNoEndsTheWorkerAndBackRunsAFreshOne)
{
  Payload("setup.fil", "setup.fil");
  BlockTool();
  Answers.push_back({IDNO, nullptr});
  AfterFailure = [] { Click(10780); };
  // Back on the first page: the file is free now, Next copies again.
  OnBefore = [this] {
    if (BeforeVisits == 2) Unblock();
  };

  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(BeforeVisits, 2);
  ASSERT_EQ(Endings.size(), 2u);
  EXPECT_TRUE(Endings[0].back);
  EXPECT_FALSE(Endings[0].next);
  EXPECT_TRUE(Endings[0].cancel);
  EXPECT_TRUE(Endings[1].next);
  // The failed run sent no code 7; the fresh one started from the first entry.
  EXPECT_EQ(Codes(), (std::vector<int>{6, 6, -7, 7}));
  EXPECT_EQ(EntryValue(key, "UninstallFiles"), "app.exe|docs/|docs/readme.txt|bin/tool.exe|big.dat|settings.ini");
  EXPECT_EQ(ReadBytes(product + "\\settings.ini"), "[new]\r\n");
}

TEST_F(CopyPageTest, BackToAnotherDestinationLeavesTheFirstOneClean)
{
  Payload("setup.fil", "setup.fil");
  std::string first = product;
  std::string second = dir.path + "\\Second";
  BlockTool();
  WriteBytes(first + "\\mine.txt", "the user's");
  Answers.push_back({IDNO, nullptr});
  AfterFailure = [] { Click(10780); };
  OnBefore = [&] {
    if (BeforeVisits != 2) return;
    Unblock();
    InstallFolder = second.c_str();
  };

  ASSERT_EQ(Run(), 1);
  std::vector<std::string> left = List(first, "*");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"mine.txt", "settings.ini"}));
  EXPECT_EQ(ReadBytes(first + "\\settings.ini"), "[old]\r\n");
  EXPECT_FALSE(Exists(first + "\\docs"));
  EXPECT_FALSE(Exists(first + "\\bin"));
  EXPECT_EQ(ReadBytes(second + "\\bin\\tool.exe"), Tool());
  EXPECT_EQ(EntryValue(key, "UninstallPath"), second);
}

TEST_F(CopyPageTest, MissingSetupFilIsAFailedExtraction)
{
  Answers.push_back({IDNO, nullptr});                 // the question naming setup.fil
  AfterFailure = [] { Click(IDCANCEL); };
  Answers.push_back({IDNO, nullptr});                 // the frame's cancel question: leave

  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_NE(Boxes[0].text.find("setup.fil"), std::string::npos) << Boxes[0].text;
  EXPECT_EQ(EntryValue(key, "UninstallFiles"), "<missing>");
  EXPECT_EQ(Codes(), (std::vector<int>{6}));
  EXPECT_TRUE(Endings.size() == 1 && Endings[0].back && !Endings[0].next);
}

TEST_F(CopyPageTest, ProtectedAndAskOverwriteFiles)
{
  Payload("setup.fil", "setup.fil");
  dir.Make("Product");
  dir.Make("Product\\docs");
  WriteBytes(product + "\\app.exe", "old program");
  WriteBytes(product + "\\settings.ini", "[old]\r\n");
  WriteBytes(product + "\\docs\\readme.txt", "old readme");
  SetupTable["ProtectedFiles"] = "docs\\readme.txt|bin\\tool.exe";
  SetupTable["AskOverwrite"] = "APP.EXE|settings.ini;your settings";
  Answers.push_back({IDNO, nullptr});   // app.exe: keep the old one
  Answers.push_back({IDYES, nullptr});  // settings.ini: replace

  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_NE(Boxes[0].text.find("app.exe"), std::string::npos) << Boxes[0].text;
  EXPECT_NE(Boxes[1].text.find("your settings"), std::string::npos) << Boxes[1].text;
  EXPECT_EQ(Boxes[1].caption, std::string(OSYS::GetStringFromResource(2993)));
  EXPECT_EQ(ReadBytes(product + "\\app.exe"), "old program");
  EXPECT_EQ(ReadBytes(product + "\\settings.ini"), "[new]\r\n");
  EXPECT_EQ(ReadBytes(product + "\\docs\\readme.txt"), "old readme");       // protected and there
  EXPECT_EQ(ReadBytes(product + "\\bin\\tool.exe"), Tool());  // protected, but not there yet
  // Left alone by rule still counts as installed.
  EXPECT_EQ(EntryValue(key, "UninstallFiles"), "app.exe|docs/|docs/readme.txt|bin/tool.exe|big.dat|settings.ini");
}

TEST_F(CopyPageTest, ArchiveWithoutBytesDividesByNothing)
{
  Payload("empty.fil", "setup.fil");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(EntryValue(key, "UninstallFiles"), "empty/|empty/nothing.txt");
  EXPECT_TRUE(Exists(product + "\\empty\\nothing.txt"));
  EXPECT_EQ(Positions.back(), 100);
}

TEST_F(CopyPageTest, TheEntryTellsWhetherTheInstallationMadeItsFolder)
{
  Payload("setup.fil", "setup.fil");
  const struct {
    const char* what;
    const char* folder;        // below the test's folder
    bool there;                // the folder exists before the copy
    const char* earlierpath;   // UninstallPath of an earlier entry, below the test's folder; nullptr: no entry
    const char* earlierrecord; // its record; nullptr: none
    const char* expected;
  } cases[] = {
      {"a new folder", "Product", false, nullptr, nullptr, "1"},
      {"a new folder two levels deep", "New\\Product", false, nullptr, nullptr, "1"},
      {"a folder that was there", "Product", true, nullptr, nullptr, "0"},
      {"an upgrade in the folder it made", "Product", true, "Product", "1", "1"},
      {"an upgrade in a folder that was there", "Product", true, "Product", "0", "0"},
      {"an upgrade of an entry without a record", "Product", true, "Product", nullptr, "<missing>"},
      {"an earlier entry of another folder", "Product", true, "Other", "1", "0"},
      {"an earlier entry whose folder is gone", "Product", false, "Product", "0", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(dir / "Product");
    RemoveTree(dir / "New");
    DeleteEntry(key);
    std::string folder = dir / c.folder;
    if (c.there) dir.Make(c.folder);
    if (c.earlierpath) EarlierEntry(c.earlierpath, "UninstallFolderCreated", c.earlierrecord);
    InstallFolder = folder.c_str();
    ASSERT_TRUE(CopyProduct(nullptr, nullptr));
    EXPECT_EQ(ReadBytes(folder + "\\bin\\tool.exe"), Tool());
    EXPECT_EQ(EntryValue(key, "UninstallFolderCreated"), c.expected);
  }
}

TEST_F(CopyPageTest, TheEntryRecordsTheFoldersTheInstallationMade)
{
  // Neither bin/ nor custom/ has a folder entry in its archive.
  Payload("setup.fil", "setup.fil");
  Payload("custom.fil", "custom.fil");
  const struct {
    const char* what;
    const char* there;         // a folder below the product folder before the copy; nullptr: none
    const char* earlierpath;   // UninstallPath of an earlier entry, below the test's folder; nullptr: no entry
    const char* earlierrecord; // its folders; nullptr: none
    const char* expected;
  } cases[] = {
      {"a new folder", nullptr, nullptr, nullptr, "docs|bin|custom"},
      {"a folder that was there with one of them", "bin", nullptr, nullptr, "docs|custom"},
      {"an upgrade adds to the record", "bin", "Product", "old\\sub|BIN", "old\\sub|BIN|docs|custom"},
      {"an upgrade of an entry without a record", "bin", "Product", nullptr, "<missing>"},
      {"an earlier entry of another folder", nullptr, "Other", "old", "docs|bin|custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(product);
    DeleteEntry(key);
    if (c.there) {
      dir.Make("Product");
      dir.Make(std::string("Product\\") + c.there);
    }
    if (c.earlierpath) EarlierEntry(c.earlierpath, "UninstallFolders", c.earlierrecord);
    ASSERT_TRUE(CopyProduct(nullptr, nullptr));
    EXPECT_EQ(ReadBytes(product + "\\custom\\extra.txt"), "custom\r\n");
    EXPECT_EQ(EntryValue(key, "UninstallFolders"), c.expected);
    JournalFinish(1, 0);
  }
}

} // namespace

int main(int argc, char** argv)
{
  const char* build = getenv("TARVIK_BUILD");
  Archives = HostPath(std::string(build ? build : "") + "/tests/copy-archives");
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  UseEnglish();
  return RunQuiet(argc, argv, "copypage");
}
