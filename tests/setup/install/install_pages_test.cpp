// The install wizard's pages in the real frame, driven from a thread timer
// as a user would drive them: the installation mode from the uninstall
// entry, the licence box and Next, the destination's checks, the
// advertisement and finish texts.

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "install/install.h"
#include "osys.h"
#include "osysfile.h"
#include "print/readback.h"
#include "setuptable.h"
#include "testing.h"

using namespace testing_util;

namespace {

// An unset TARVIK_BUILD gives a path starting at "/dist/". The null check is needed because
// std::string must not be built from a null pointer.
std::string Dist(const char* file)
{
  const char* build = getenv("TARVIK_BUILD");
  return HostPath(std::string(build ? build : "") + "/dist/" + file);
}

std::string Text(HWND hwnd)
{
  WINDOW w(hwnd);
  return Bytes(w.GetText());
}

// --- a user inside the process ------------------------------------------------
// Steps run one after the other from a thread timer, inside whatever message
// loop runs (the frame's or a message box's); a step returns false to be
// asked again at the next tick. A step that never succeeds fails the test,
// and the user then cancels everything so that no window stays open.

using STEP = std::function<bool()>;

// State shared by RunWizard, which fills it, and Tick, which works through it. It is a global
// because a timer callback gets no user pointer.
struct USER {
  std::vector<STEP> steps;
  size_t next = 0;
  // Counts the failed tries of the current step only; Tick sets it back to 0 when a step succeeds.
  int ticks = 0;
  // Once set it stays set until RunWizard replaces the whole struct, so the remaining steps are
  // not run.
  bool escaping = false;
  // Points at a local of RunWizard and is null outside a run.
  SETUPDIALOG* frame = nullptr;
};
USER User;

// Carries the query into IsDialog and the result out of it; found stays null if no window matches.
struct Search {
  HWND frame, found;
  bool messagebox;
};

// Returning FALSE ends the enumeration at the first match, TRUE moves on to the next window.
BOOL CALLBACK IsDialog(HWND hwnd, LPARAM lparam)
{
  auto* s = reinterpret_cast<Search*>(lparam);
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  // "#32770" is the window class Windows gives its dialogs, message boxes included. The frame is
  // left out by handle, and with messagebox set the dialog must also have a control 0xFFFF, the
  // text of a message box.
  if (hwnd != s->frame && lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd) &&
      (!s->messagebox || GetDlgItem(hwnd, 0xFFFF))) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level dialog of this thread besides the frame: a message box
// (one with a message text) or any other, such as the print dialog.
HWND FindDialog(bool messagebox)
{
  Search search = {User.frame ? User.frame->Hwnd() : nullptr, nullptr, messagebox};
  // The enumeration finishes before the call returns, so handing over the address of a local is
  // fine.
  EnumThreadWindows(GetCurrentThreadId(), IsDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
HWND FindBox() { return FindDialog(true); }

// Runs at most one step per tick. A step that enters a modal loop would let the timer call Tick
// again before User.next has moved on, and the same step would run twice; such actions are
// therefore posted, not sent.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
  if (User.escaping) {
    // A box is dealt with before the frame, because a modal box has to close before the wizard's
    // own loop can go on. This repeats on each tick until RunWizard kills the timer.
    if (HWND box = FindBox()) {
      PostMessageA(box, WM_COMMAND, GetDlgItem(box, IDNO) ? IDNO : IDOK, 0);
    } else if (User.frame && User.frame->Hwnd()) {
      // Has the form of a real button click: the id in the low word, BN_CLICKED (0) in the high
      // word and the button's handle as lparam.
      PostMessageA(User.frame->Hwnd(), WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(User.frame->Hwnd(), IDCANCEL)));
    }
    return;
  }
  // After the last step the ticks do nothing, so the last step of a script has to be one that ends
  // the wizard.
  if (User.next >= User.steps.size()) return;
  if (User.steps[User.next]()) {
    User.next++;
    User.ticks = 0;
  } else if (++User.ticks > 400) { // 10 s
    ADD_FAILURE() << "step " << User.next << " never came true";
    User.escaping = true;
  }
}

HWND Frame() { return User.frame->Hwnd(); }
// Null while no page exists; PageItem passes that on, and Enabled reads a null handle as disabled.
HWND Page() { return User.frame->pSubDlg ? User.frame->pSubDlg->Hwnd() : nullptr; }
HWND FrameItem(int id) { return GetDlgItem(Frame(), id); }
HWND PageItem(int id) { return Page() ? GetDlgItem(Page(), id) : nullptr; }
bool Enabled(HWND hwnd) { return hwnd && IsWindowEnabled(hwnd); }
bool Checked(HWND hwnd) { return SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Waits until the page of this template shows (its handler has prepared it).
STEP OnPage(int templatenumber)
{
  // Captures by value, since the step runs long after OnPage has returned. An open message box
  // counts as "not yet", so a step after this one never acts on a page with a box still over it.
  return [templatenumber] {
    return User.frame->pSubDlg && User.frame->pSubDlg->Id == templatenumber && IsWindowVisible(Frame()) &&
           IsWindowVisible(Page()) && !FindBox();
  };
}
STEP Do(std::function<void()> action)
{
  // Succeeds on its first tick whatever the action did, so it needs an OnPage or Answer before it
  // to be sure that the controls are there.
  return [action] {
    action();
    return true;
  };
}
STEP Press(int id) // a frame button
{
  // Posted so that the step returns at once: the click may bring up a message box, and Answer can
  // only run when this step is done.
  return Do([id] { PostMessageA(FrameItem(id), BM_CLICK, 0, 0); });
}
STEP Click(int id) // a page control
{
  // Sent, so the page has handled the click before the next step looks at the result. Use it only
  // for controls that open no dialog.
  return Do([id] { SendMessageA(PageItem(id), BM_CLICK, 0, 0); });
}
STEP Type(int id, const char* text)
{
  // Keeps the pointer and not a copy, so text must outlive the run; string literals do. The whole
  // content of the field is replaced.
  return Do([id, text] { SetWindowTextA(PageItem(id), text); });
}
// Waits for a message box, hands its text and caption over, presses the button.
STEP Answer(int button, std::string* text = nullptr, std::string* caption = nullptr)
{
  // Text and caption are read before the button is posted, as the box is gone afterwards. The
  // strings pointed to must live until RunWizard returns.
  return [button, text, caption] {
    HWND box = FindBox();
    if (!box) return false;
    if (text) *text = Text(GetDlgItem(box, 0xFFFF));
    if (caption) *caption = Text(box);
    PostMessageA(box, WM_COMMAND, button, 0);
    return true;
  };
}

// A page of the test's own that only runs, for the rows around the page under test.
int PlainPage(SETUPDIALOG& frame, DATADIALOG&) { return frame.RunPage(); }

// Runs the given rows under a script of steps and returns the result of RunSteps. The steps may
// capture the caller's locals by reference, because the call does not return before the wizard has
// ended.
int RunWizard(const std::vector<SETUPSTEP>& rows, int finalstep, std::vector<STEP> steps)
{
  SETUPDIALOG frame(OSYS::GetStringFromResource(2900), OSYS::GetStringFromResource(2987), 0, -1);
  User = USER();
  User.frame = &frame;
  User.steps = std::move(steps);
  // A timer without a window gets its id from the system, so the return value has to be kept for
  // KillTimer.
  UINT_PTR timer = SetTimer(nullptr, 0, 25, Tick);
  std::vector<SETUPSTEP> table = rows;
  // RunSteps gets a bare pointer without a count; the row of zeros marks the end of the table.
  table.push_back(SETUPSTEP{0, 0, 0, 0, nullptr, nullptr, 0});
  int result = frame.RunSteps(table.data(), finalstep);
  // Must come before frame goes out of scope: a later tick would use User.frame after its death.
  KillTimer(nullptr, timer);
  // Catches a wizard that ends early, which would otherwise leave the rest of the script unrun
  // without notice.
  EXPECT_EQ(User.next, User.steps.size()) << "the wizard ended before the user was done";
  User = USER();
  return result;
}

// The rows of the install table, and a plain final page to end on.
SETUPSTEP Row(int idstep, int dialog, PAGEHANDLER handler) { return SETUPSTEP{idstep, 2912, 2913, dialog, nullptr, handler, 0}; }
const int kFinal = 9;
SETUPSTEP FinalRow() { return Row(kFinal, 2009, PlainPage); }

// An entry name of the tests' own, so that writing and deleting it leaves the entries of installed
// products alone.
const char* const kIniKey = "TarvikPagesTest";

void DeleteUninstallEntry()
{
  REGISTRY base(nullptr, UninstallBase, REGROOT_LOCALMACHINE);
  base.DeleteKey(kIniKey);
}

class Pages : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // Loaded as a data file, setup.exe only supplies resources and none of its code runs.
    program = LoadLibraryExA(Dist("setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    english = LoadLibraryA(Dist("setupenglish.dll").c_str());
    // The asserts come before the globals are set, so a missing build output stops here and not in
    // a page.
    ASSERT_NE(program, nullptr);
    ASSERT_NE(english, nullptr);
    ProgramInstance = program;
    ResourceModule = english;
    LanguageId = 9;
  }
  void SetUp() override
  {
    // The pages read and partly write these globals, InstallMode and InstallFolder among them, so
    // each test starts from the same values.
    SetupTable.Clear();
    SetupTable["AppName"] = "Tool";
    SetupTable["AppVersion"] = "1.5";
    SetupTable["IniKey"] = kIniKey;
    ProductTitle = "Tool 1.5";
    InstallMode = "0";
    InstallFolder = "C:\\Tool";
    // Also done before the test, in case an earlier run ended without its TearDown.
    DeleteUninstallEntry();
  }
  void TearDown() override { DeleteUninstallEntry(); }
  static HMODULE program, english;
};
HMODULE Pages::program = nullptr;
HMODULE Pages::english = nullptr;

// --- welcome ------------------------------------------------------------------

TEST_F(Pages, WelcomeModeFollowsTheEarlierInstallation)
{
  // A folder that really exists, for the cases whose UninstallPath should be found; the last case
  // names one that does not.
  TempDir existing;
  struct {
    const char* name;
    const char* path;    // UninstallPath, null: no entry
    const char* version; // DisplayVersion
    // The InstallMode expected afterwards: "0" installs, "1" repairs the same version, "2" updates
    // an older one. Versions compare as text: an installed "1.10" against "1.5" differs at the
    // third character, '1' is below '5', so it counts as older and gives "2".
    const char* mode;
    // Whether radios 222 and 223 can be chosen. For a newer installed version both can, though "0"
    // is the mode selected.
    bool repair, update;
  } cases[] = {
      {"first installation", nullptr, nullptr, "0", false, false},
      {"same version", existing.path.c_str(), "1.5", "1", true, false},
      {"older version", existing.path.c_str(), "1.4", "2", false, true},
      {"1.10 sorts before 1.5", existing.path.c_str(), "1.10", "2", false, true},
      {"newer version", existing.path.c_str(), "1.6", "0", true, true},
      {"stale folder still counts", "C:\\gone\\nowhere", "1.5", "1", true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the entry the previous case wrote, so that no value carries over.
    DeleteUninstallEntry();
    if (c.path) {
      REGISTRY entry(kIniKey, UninstallBase, REGROOT_LOCALMACHINE);
      entry.Write("UninstallPath", c.path);
      entry.Write("DisplayVersion", c.version);
    }
    // Reset for each case, because the page itself changes the mode.
    InstallMode = "0";
    SetupTable["WelcomeMsg"] = "First line\r\nSecond line";
    bool repair = false, update = false, checked = false;
    std::string title, description;
    int result = RunWizard({Row(1, 2001, WelcomePage), FinalRow()}, kFinal,
                     {OnPage(2001), Do([&] {
                        // Read inside the step, as the controls exist only while the page shows.
                        repair = Enabled(PageItem(222));
                        update = Enabled(PageItem(223));
                        // The radios are numbered in the order of the modes: "0" is 221, "1" is
                        // 222 and "2" is 223.
                        int radio = 221 + atoi(c.mode);
                        checked = Checked(PageItem(radio));
                        title = Text(FrameItem(10782));
                        description = Text(FrameItem(10783));
                      }),
                      Press(10781), OnPage(2009), Press(IDCANCEL)});
    // Cancel on the final step counts as a completed wizard and gives 1; the other tests rely on
    // this too.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Bytes(InstallMode), c.mode);
    EXPECT_TRUE(checked) << "the mode's radio is selected";
    EXPECT_EQ(repair, c.repair);
    EXPECT_EQ(update, c.update);
    EXPECT_EQ(title, "Welcome to the setup of Tool 1.5");
    // Only the part of WelcomeMsg before the line break goes into the frame's header.
    EXPECT_EQ(description, "First line");
  }
}

// The warning comes before the page is visible, so Answer stands ahead of OnPage(2001). Button
// 10780 goes back and 10781 goes on; coming back to the page has to bring the same warning again.
TEST_F(Pages, WelcomeWarningEachTimeThePageIsEntered)
{
  SetupTable["WelcomeWarning"] = "Please close Tool first.";
  std::string first, second, caption;
  int result = RunWizard({Row(1, 2001, WelcomePage), Row(2, 2004, PlainPage), FinalRow()}, kFinal,
                         {Answer(IDOK, &first, &caption), OnPage(2001), Press(10781), OnPage(2004), Press(10780),
                          Answer(IDOK, &second), OnPage(2001), Press(10781), OnPage(2004), Press(10781),
                          OnPage(2009), Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(first, "Please close Tool first.");
  EXPECT_EQ(second, first);
  EXPECT_EQ(caption, "Tool");
}

// --- licence ------------------------------------------------------------------

TEST_F(Pages, LicenceNextOnlyWhileTheBoxIsTicked)
{
  // If a step that sets one of these never ran, the check of User.next in RunWizard fails the
  // test, whatever the starting values are.
  bool disabledAtStart = true, enabledTicked = false, disabledUnticked = true, disabledAfterBack = true;
  bool tickedAfterBack = true;
  std::string shown;
  // The OnPage(2003) after the posted IDOK shows that Enter did not leave the page: on page 2002
  // it would time out. Going back from 2002 builds the page with an empty box, so it needs another
  // tick before Next works.
  int result = RunWizard({Row(1, 2003, LicencePage), Row(2, 2002, PlainPage), FinalRow()}, kFinal,
                   {OnPage(2003), Do([&] {
                      disabledAtStart = !Enabled(FrameItem(10781));
                      shown = Text(PageItem(201));
                    }),
                    Click(241), Do([&] { enabledTicked = Enabled(FrameItem(10781)); }), Click(241),
                    Do([&] { disabledUnticked = !Enabled(FrameItem(10781)); }),
                    Do([] { PostMessageA(Frame(), WM_COMMAND, IDOK, 0); }), // Enter does nothing
                    OnPage(2003), Click(241), Press(10781), OnPage(2002), Press(10780), OnPage(2003), Do([&] {
                      disabledAfterBack = !Enabled(FrameItem(10781));
                      tickedAfterBack = Checked(PageItem(241));
                    }),
                    Click(241), Press(10781), OnPage(2002), Press(10781), OnPage(2009), Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(disabledAtStart);
  EXPECT_TRUE(enabledTicked);
  EXPECT_TRUE(disabledUnticked);
  EXPECT_TRUE(disabledAfterBack);
  EXPECT_FALSE(tickedAfterBack);
  EXPECT_NE(shown.find("Tool 1.5"), std::string::npos) << "the product title replaces $PROGRAM";
  EXPECT_EQ(shown.find("$PROGRAM"), std::string::npos);
}

// With mode "1" the licence row is passed over going forward and going back. If page 2003 did stop
// the wizard, the following OnPage would wait for 2002 or 2001 in vain.
TEST_F(Pages, LicenceSkippedBothWaysForTheSameVersion)
{
  InstallMode = "1";
  std::vector<int> seen;
  // page is captured by value because the parameter is gone when the step runs; seen lives in the
  // test and is captured by reference.
  auto note = [&](int page) { return Do([&seen, page] { seen.push_back(page); }); };
  int result = RunWizard({Row(1, 2001, PlainPage), Row(2, 2003, LicencePage), Row(3, 2002, PlainPage), FinalRow()}, kFinal,
                   {OnPage(2001), note(2001), Press(10781), OnPage(2002), note(2002), Press(10780), OnPage(2001),
                    note(2001), Press(10781), OnPage(2002), Press(10781), OnPage(2009), Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen, (std::vector<int>{2001, 2002, 2001}));
}

TEST_F(Pages, LicencePrintsTheText)
{
  // Empties earlier output first, so that ReadJob finds only the job of this test.
  printback::ClearQueueOutput();
  WriteBytes("LICENSE.TXT", "Licence of $PROGRAM\nSecond line\n");
  // Button 101 is posted and not pressed with Click: the print dialog is modal, and a sent message
  // would not return until it closed.
  int result = RunWizard({Row(1, 2003, LicencePage), FinalRow()}, kFinal,
                         {OnPage(2003), Do([] { PostMessageA(PageItem(101), BM_CLICK, 0, 0); }),
                          [] {
                            // False accepts any dialog besides the frame, since the print dialog
                            // is no message box. The step is asked again until it shows.
                            HWND print = FindDialog(false);
                            if (print) PostMessageA(print, WM_COMMAND, IDOK, 0);
                            return print != nullptr;
                          },
                          OnPage(2003), Click(241), Press(10781), OnPage(2009), Press(IDCANCEL)});
  // Removed before the checks, so that a failing assert cannot leave the file for other tests.
  DeleteFileA("LICENSE.TXT");
  EXPECT_EQ(result, 1);
  std::vector<std::string> pages = printback::ReadJob();
  // An assert, because pages[0] is read next.
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> rows = printback::Rows(pages[0]);
  EXPECT_EQ(rows, (std::vector<std::string>{"Licence of Tool 1.5", "Second line"}));
}

// --- destination --------------------------------------------------------------

TEST_F(Pages, DestinationRefusesRelativeAndRootFolders)
{
  std::string relative, root, empty;
  std::string shown;
  // Each refused folder brings a box and leaves the page up, which the OnPage(2002) after each
  // Answer confirms. Only the last, absolute folder below a root lets Next through.
  int result = RunWizard({Row(1, 2002, DestinationPage), FinalRow()}, kFinal,
                   {OnPage(2002), Do([&] { shown = Text(PageItem(201)); }), Type(201, "Tool"), Press(10781),
                    Answer(IDOK, &relative), OnPage(2002), Type(201, "D:\\"), Press(10781), Answer(IDOK, &root),
                    OnPage(2002), Type(201, ""), Press(10781), Answer(IDOK, &empty), OnPage(2002),
                    Type(201, "D:\\Tools\\Product\\"), Press(10781), OnPage(2009), Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "C:\\Tool");
  EXPECT_NE(relative.find("Tool"), std::string::npos) << relative;
  EXPECT_NE(root.find("D:"), std::string::npos) << root;
  EXPECT_FALSE(empty.empty());
  EXPECT_EQ(Bytes(InstallFolder), "D:\\Tools\\Product") << "exactly one trailing backslash goes";
}

TEST_F(Pages, DestinationFixedForAnEarlierInstallation)
{
  for (const char* mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    InstallMode = mode;
    // Start as true, so that the expectations below hold only if the step has read the controls.
    bool field = true, browse = true;
    int result = RunWizard({Row(1, 2002, DestinationPage), FinalRow()}, kFinal,
                     {OnPage(2002), Do([&] {
                        field = Enabled(PageItem(201));
                        browse = Enabled(PageItem(101));
                      }),
                      Press(10781), OnPage(2009), Press(IDCANCEL)});
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(field);
    EXPECT_FALSE(browse);
    EXPECT_EQ(Bytes(InstallFolder), "C:\\Tool");
  }
}

// --- advertisement and finish -------------------------------------------------

TEST_F(Pages, AdvertisementSkippedWithoutAFile)
{
  // An empty name and the name of a file that is not there both have to skip page 2006: Next on
  // 2001 leads straight to 2009.
  for (const char* advertise : {"", "missing.cfg"}) {
    SCOPED_TRACE(advertise);
    SetupTable["Advertise"] = advertise;
    int result = RunWizard({Row(1, 2001, PlainPage), Row(2, 2006, AdvertisementPage), FinalRow()}, kFinal,
                     {OnPage(2001), Press(10781), OnPage(2009), Press(IDCANCEL)});
    EXPECT_EQ(result, 1);
  }
}

TEST_F(Pages, AdvertisementTextsAndPlaceholders)
{
  // Covers three kinds of lines: plain values, an empty value, and a key with the language suffix
  // .ENG, which is picked because the fixture sets up English.
  WriteBytes("advert.cfg", "Url=http://www.example.org/\nProduct=Other\nDescription=Body text\nTeaser1=\n"
                           "Teaser2.ENG=English second\n");
  SetupTable["Advertise"] = "advert.cfg";
  std::string first, second, body, url, title, description;
  SETUPSTEP row = {1, 2914, 2915, 2006, nullptr, AdvertisementPage, 0};
  int result = RunWizard({row, FinalRow()}, kFinal, {OnPage(2006), Do([&] {
                                                 first = Text(PageItem(280));
                                                 second = Text(PageItem(281));
                                                 body = Text(PageItem(201));
                                                 url = Text(PageItem(101));
                                                 title = Text(FrameItem(10782));
                                                 description = Text(FrameItem(10783));
                                               }),
                                               Press(10781), OnPage(2009), Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(first, "Thank you for choosing Tool!") << "an empty Teaser1 keeps the page's text";
  EXPECT_EQ(second, "English second");
  EXPECT_EQ(body, "Body text");
  EXPECT_EQ(url, "http://www.example.org/");
  // The header's title takes the product being installed, its description below takes Product from
  // the file.
  EXPECT_EQ(title, "A Recommendation from the Makers of Tool");
  EXPECT_EQ(description, "Have a look at Other.");
  DeleteFileA("advert.cfg");
}

TEST_F(Pages, FinishShowsFinishMsgAndTheProductName)
{
  SetupTable["FinishMsg"] = "Thanks for installing.";
  std::string text, description;
  bool picture = false;
  // The step id 7 is also passed as finalstep, so this page ends the wizard and Cancel on it gives
  // 1.
  SETUPSTEP row = {7, 2918, 2919, 2009, nullptr, FinishPage, 0};
  int result = RunWizard({Row(1, 2001, PlainPage), row}, 7, {OnPage(2001), Press(10781), OnPage(2009), Do([&] {
                                                       text = Text(PageItem(281));
                                                       description = Text(FrameItem(10783));
                                                       // STM_GETIMAGE returns the bitmap's handle, or 0 if
                                                       // the control has no picture.
                                                       picture = SendMessageA(PageItem(2070), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
                                                     }),
                                                     Press(IDCANCEL)});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "Thanks for installing.");
  EXPECT_EQ(description, "Tool has been installed on your computer.");
  EXPECT_TRUE(picture);
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "installpages"); }
