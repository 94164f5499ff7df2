// Shortcut files and the uninstall entry, made in-process in folders of the
// test and read back the way the shell and the uninstaller read them: links
// through IShellLinkA, Internet shortcuts from their file, the entry value by
// value from the registry.

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "copy_testing.h"
#include "install/install.h"
#include "install/shortcuts.h"
#include "install/uninstallentry.h"
#include "setupdialog.h"
#include "setuptable.h"
#include "testing.h"

using namespace testing_util;
using namespace copy_testing;

namespace {

// What one shortcut file held when read back. loaded stays false if the shell object could not be
// made or the file not loaded, so a test can tell a missing link from one whose fields are empty.
struct Link {
  bool loaded = false;
  std::string path, arguments, folder, icon, description;
  int iconindex = -1;
};

// IPersistFile::Load takes wide names alone, hence the conversion. The length -1 makes both calls
// count the closing null, so size() is one more than the text; the caller uses c_str(), which
// stops at the first null.
std::wstring Wide(const std::string& text)
{
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
  return wide;
}

// Needs COM initialised on the calling thread, which the fixture's SetUp does. Each field is asked
// for separately, so one failed call leaves that field empty and the others filled.
Link ReadLink(const std::string& file)
{
  Link link;
  IShellLinkA* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell))))
    return link;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(Wide(file).c_str(), STGM_READ))) {
      std::vector<char> buffer(4096);
      link.loaded = true;
      // SLGP_RAWPATH gives the target as stored in the link, without expanding environment
      // variables. The vector starts zeroed, so the buffer needs no clearing before this first
      // call.
      if (SUCCEEDED(shell->GetPath(buffer.data(), (int)buffer.size(), nullptr, SLGP_RAWPATH))) link.path = buffer.data();
      // Cleared before the next call, so that a call that succeeds without writing anything cannot
      // hand the previous field's text to the next one.
      buffer[0] = 0;
      if (SUCCEEDED(shell->GetArguments(buffer.data(), (int)buffer.size()))) link.arguments = buffer.data();
      buffer[0] = 0;
      if (SUCCEEDED(shell->GetWorkingDirectory(buffer.data(), (int)buffer.size()))) link.folder = buffer.data();
      buffer[0] = 0;
      if (SUCCEEDED(shell->GetIconLocation(buffer.data(), (int)buffer.size(), &link.iconindex))) link.icon = buffer.data();
      buffer[0] = 0;
      if (SUCCEEDED(shell->GetDescription(buffer.data(), (int)buffer.size()))) link.description = buffer.data();
    }
    persist->Release();
  }
  shell->Release();
  return link;
}

// A missing file, section or key gives the default "", so an empty result also means that there is
// no such shortcut.
std::string UrlOf(const std::string& file)
{
  char buffer[2048] = "";
  GetPrivateProfileStringA("InternetShortcut", "URL", "", buffer, sizeof buffer, file.c_str());
  return buffer;
}

// Gives each test its own install, start-menu and desktop folders and its own uninstall entry. A
// test calls Make with an option text and the two choices, then reads the links with ReadLink or
// UrlOf and the entry with EntryValue.
class Shortcuts : public ::testing::Test {
protected:
  TempDir dir{"shortcuts"};
  std::string install, menu, desktop;
  // The blank in the key matters: UninstallLinkRunsSetupWithTheQuotedProductKey shows with it that
  // the key is quoted on the command line.
  std::string key = "CopyTest Shortcuts";

  void SetUp() override
  {
    ASSERT_TRUE(UseEnglish());
    CoInitialize(nullptr);
    install = dir.Make("Product Folder");
    // Just the parent "Programs" is made here. The menu folder itself is left to MakeShortcuts, so
    // Exists(menu) tells whether a start menu was created.
    menu = dir.Make("Programs") + "\\Product Menu";
    desktop = dir.Make("Desktop");
    // The code under test builds its targets from this global. A test that changes install has to
    // set it again, as LongPathsAreWholeInTheLinks does.
    InstallFolder = install.c_str();
    // Removed before the test as well as after it: values left by a run that broke off would spoil
    // the checks for "<missing>".
    DeleteEntry(key);
    TakeAssertLog();
  }
  void TearDown() override
  {
    DeleteEntry(key);
    CoUninitialize();
  }

  // The shortcuts page's work with the given StartmenuOpts and choices.
  void Make(const char* options, int startmenu, int desktopbox, const char* extra = nullptr)
  {
    // The table has to be filled first, as DesktopItem picks its item from the StartmenuOpts text.
    // With extra null, StartmenuUninstall is not set at all, which is not the same as setting it
    // empty.
    SetTable({{"IniKey", key.c_str()}, {"AppName", "Prod"}, {"StartmenuOpts", options}});
    if (extra) SetupTable["StartmenuUninstall"] = extra;
    STRING item = DesktopItem(SetupValue("StartmenuOpts"));
    MakeShortcuts(startmenu, desktopbox, STRING(menu.c_str()), STRING(desktop.c_str()), item);
  }
};

// Items are split at "|" and their fields at ";": name, target, arguments, icon with an optional
// ":index". "icons\app.ico:2" becomes the full path with index 2, and "app.ico" alone gets index
// 0. A web address makes a .URL file in place of a .LNK.
TEST_F(Shortcuts, LinksCarryPathArgumentsWorkingFolderAndIcon)
{
  Make("Tool;bin\\tool.exe;-x --y;icons\\app.ico:2|Plain;tool.exe|Bare icon;t.exe;;app.ico|"
       "Site;HTTPS://www.example.org/a?b=1",
       1, 0);

  struct Expected {
    const char* name;
    std::string path, arguments, icon;
    int iconindex;
  };
  const Expected table[] = {
      {"Tool", install + "\\bin\\tool.exe", "-x --y", install + "\\icons\\app.ico", 2},
      {"Plain", install + "\\tool.exe", "", "", 0},  // no icon field: the target's own icon
      {"Bare icon", install + "\\t.exe", "", install + "\\app.ico", 0},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    Link link = ReadLink(menu + "\\" + e.name + ".LNK");
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.path, e.path);
    EXPECT_EQ(link.arguments, e.arguments);
    // The working folder is the install folder even for "Tool", whose program lies in bin.
    EXPECT_EQ(link.folder, install);
    EXPECT_EQ(link.icon, e.icon);
    // With no icon stored in the link the index says nothing, so it is compared just for the rows
    // that name an icon.
    if (!e.icon.empty()) {
      EXPECT_EQ(link.iconindex, e.iconindex);
    }
    EXPECT_EQ(link.description, e.name);
  }
  EXPECT_EQ(UrlOf(menu + "\\Site.URL"), "HTTPS://www.example.org/a?b=1");
  EXPECT_EQ(EntryValue(key, "UninstallStartmenu"), menu);
  // The entry lists names without their extension, in the order of the options, with links and
  // Internet shortcuts mixed.
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "Tool|Plain|Bare icon|Site");
  EXPECT_EQ(EntryValue(key, "UninstallDesktopFiles"), "<missing>");
  EXPECT_EQ(List(desktop, "*").size(), 0u);
}

// Both items carry the marker, so both would qualify for the desktop; DesktopItem settles on the
// last, "Second". The marker has no effect on the menu, which gets both.
TEST_F(Shortcuts, StarItemsGoToTheMenuAndOnlyTheLastToTheDesktop)
{
  Make("First;*one.exe;-1;one.ico:3|Second;**two.exe;-2;two.ico:4", 1, 1);

  EXPECT_TRUE(Exists(menu + "\\First.LNK"));
  Link second = ReadLink(menu + "\\Second.LNK");
  EXPECT_EQ(second.path, install + "\\two.exe");  // every leading marker goes
  EXPECT_EQ(second.icon, install + "\\two.ico");

  EXPECT_FALSE(Exists(desktop + "\\First.LNK"));
  Link onDesktop = ReadLink(desktop + "\\Second.LNK");
  ASSERT_TRUE(onDesktop.loaded);
  EXPECT_EQ(onDesktop.path, install + "\\two.exe");
  EXPECT_EQ(onDesktop.arguments, "-2");
  EXPECT_EQ(onDesktop.icon, "");  // the desktop link shows the target's own icon
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "First|Second");
  EXPECT_EQ(EntryValue(key, "UninstallDesktopFiles"), "Second");
}

// With startmenu 0 neither the folder nor its two values may appear, while the desktop value is
// written independently of them.
TEST_F(Shortcuts, WithoutStartMenuOnlyTheDesktopLinkIsMade)
{
  Make("App;*app.exe", 0, 1);

  EXPECT_FALSE(Exists(menu));
  EXPECT_TRUE(ReadLink(desktop + "\\App.LNK").loaded);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenu"), "<missing>");
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "<missing>");
  EXPECT_EQ(EntryValue(key, "UninstallDesktopFiles"), "App");
}

TEST_F(Shortcuts, NothingWantedWritesNothing)
{
  // Same version again: no start-menu folder, box not ticked. The values an
  // earlier run wrote stay as they were.
  HKEY k;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  // The size 4 is the three letters of "Old" plus the closing null, which REG_SZ data has to
  // include.
  RegSetValueExA(k, "UninstallStartmenuFiles", 0, REG_SZ, reinterpret_cast<const BYTE*>("Old"), 4);
  RegCloseKey(k);

  Make("App;*app.exe", 0, 0);

  EXPECT_FALSE(Exists(menu));
  EXPECT_EQ(List(desktop, "*").size(), 0u);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "Old");
  EXPECT_EQ(EntryValue(key, "UninstallDesktopFiles"), "<missing>");
}

// The "1" goes to StartmenuUninstall and adds a link named from AppName after the listed items. It
// starts setup.exe in the install folder and takes its icon, index 1, from that same file.
TEST_F(Shortcuts, UninstallLinkRunsSetupWithTheQuotedProductKey)
{
  Make("App;app.exe", 1, 0, "1");

  Link link = ReadLink(menu + "\\Uninstall Prod.LNK");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, install + "\\setup.exe");
  EXPECT_EQ(link.arguments, "-remove \"CopyTest Shortcuts\"");
  EXPECT_EQ(link.icon, install + "\\setup.exe");
  EXPECT_EQ(link.iconindex, 1);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "App|Uninstall Prod");
}

TEST_F(Shortcuts, WebItemsNeverReachTheDesktop)
{
  // The "*" and "#" markers are removed before the address test: the item is
  // an Internet shortcut in the menu, and its desktop copy is left out.
  Make("Home;*http://www.example.org/", 1, 1);

  EXPECT_EQ(UrlOf(menu + "\\Home.URL"), "http://www.example.org/");
  EXPECT_EQ(List(desktop, "*").size(), 0u);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "Home");
  // When the single desktop candidate is dropped, the value is left out rather than written empty.
  EXPECT_EQ(EntryValue(key, "UninstallDesktopFiles"), "<missing>");
}

// Each bad name leaves the menu in another way: straight up, down and then further up, through a
// drive letter, through a device name, and from the root of the drive. "Good" comes last to show
// that a skipped item does not end the loop over the rest.
TEST_F(Shortcuts, LinkNamesThatLeaveTheirFolderAreSkipped)
{
  Make("..\\Escaped;a.exe|Sub\\..\\..\\Up;a.exe|C:evil;a.exe|CON;a.exe|\\Rooted;a.exe|Good;*a.exe", 1, 1);

  std::vector<std::string> names = List(menu, "*");
  EXPECT_EQ(names, std::vector<std::string>{"Good.LNK"});
  // menu is Programs\Product Menu, so "..\Escaped" and "Sub\..\..\Up" would both land in Programs.
  // The next line looks one level higher.
  EXPECT_EQ(List(dir.path + "\\Programs", "*.LNK").size(), 0u);
  EXPECT_EQ(List(dir.path, "*.LNK").size(), 0u);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenuFiles"), "Good");
}

TEST_F(Shortcuts, LongPathsAreWholeInTheLinks)
{
  // Beyond the 128 characters a fixed buffer would hold, within what the shell takes.
  std::string relative = std::string(20, 'd');
  // Every pass makes one more level and adds 21 characters, a backslash and 20 letters. The last
  // pass starts from at most 149, so once the loop has run the length is between 150 and 170.
  std::string deep = dir.Make(relative);
  while (deep.size() < 150) deep = dir.Make(relative += "\\" + std::string(20, 'd'));
  install = deep;
  InstallFolder = install.c_str();
  menu = deep + "\\Menu with a long name";
  Make("A link with a rather long name as well;bin\\program with a long name.exe;--option=value;icons\\x.ico:1",
       1, 0);

  std::string file = menu + "\\A link with a rather long name as well.LNK";
  // Guards the test's own premise. From 150 characters on, the menu name adds 22 and the link name
  // with its extension 43, which makes 215; at 170 it is 235, still below MAX_PATH.
  ASSERT_GT(file.size(), 200u);
  Link link = ReadLink(file);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, install + "\\bin\\program with a long name.exe");
  EXPECT_EQ(link.icon, install + "\\icons\\x.ico");
  EXPECT_EQ(link.folder, install);
}

// --- the page in a wizard ------------------------------------------------------

const char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points a shell folder somewhere else while the object lives.
class ShellFolder {
public:
  // Saves the present value before overwriting it. Both roots are used by the tests, and writing
  // below HKEY_LOCAL_MACHINE needs a process with the rights for it.
  ShellFolder(HKEY root, const char* name, const std::string& path) : root(root), name(name)
  {
    HKEY k;
    RegCreateKeyExA(root, ShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr);
    char buffer[1024];
    DWORD size = sizeof buffer, type = 0;
    had = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    // size counts the bytes as stored, the closing null included if there is one, so the
    // destructor writes back old.size() without adding 1. The new path is written with + 1,
    // because std::string::size() leaves the null out.
    if (had) old.assign(buffer, size);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), (DWORD)path.size() + 1);
    RegCloseKey(k);
  }
  // A value that did not exist before is deleted and not left empty, so the key ends with the same
  // names it had.
  ~ShellFolder()
  {
    HKEY k;
    RegOpenKeyExA(root, ShellFolders, 0, KEY_WRITE, &k);
    if (had)
      RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(old.data()), (DWORD)old.size());
    else
      RegDeleteValueA(k, name);
    RegCloseKey(k);
  }

private:
  HKEY root;
  // Just the pointer is kept, and the destructor uses it again, so the name must outlive the
  // object; Run passes literals.
  const char* name;
  bool had = false;
  std::string old;
};

// What the shortcuts page offered at the start of one visit, before the test acted on it.
struct PageState {
  int selected;  // 221, 222, 223 or 0
  bool allusers, boxshown, boxticked;
};
// One element per visit, in order. Like the variables below it is global, since timer callbacks
// have no access to the fixture; SetUp resets it.
std::vector<PageState> Seen;
std::vector<std::function<void(HWND frame, HWND page)>> Visits; // what the user does on each visit
// Index of the next action in Visits. A visit beyond the end is still recorded in Seen, but
// nothing is pressed then, so a test needs one action for each visit it causes.
size_t Visit = 0;
HWND PageWindow = nullptr, FrameWindow = nullptr;

// Runs from the message loop of the open page, so it sees the controls as the page has set them
// up. The state is recorded before the action, which may change the choices or end the page.
void CALLBACK ActTick(HWND, UINT, UINT_PTR id, DWORD)
{
  // A Windows timer repeats until killed. Killing it first makes this a single shot, even if the
  // action below handles messages itself.
  KillTimer(nullptr, id);
  HWND page = PageWindow;
  int selected = 0;
  for (int radio = 221; radio <= 223; radio++)
    if (IsDlgButtonChecked(page, radio) == BST_CHECKED) selected = radio;
  Seen.push_back({selected, IsWindowEnabled(GetDlgItem(page, 222)) != 0,
                  IsWindowVisible(GetDlgItem(page, 241)) != 0, IsDlgButtonChecked(page, 241) == BST_CHECKED});
  if (Visit < Visits.size()) Visits[Visit++](FrameWindow, page);
}

// Stands in the step table in place of ShortcutsPage. The timer must be started before the call,
// because the click that ends the page has to come while the page is running.
int LinksRow(SETUPDIALOG& frame, DATADIALOG& page)
{
  PageWindow = page.hWnd;
  FrameWindow = frame.hWnd;
  // Without a window Windows ignores the id 0 and picks a new one. The callback gets that id as
  // its parameter and needs it for KillTimer.
  SetTimer(nullptr, 0, 1, ActTick);
  return ShortcutsPage(frame, page);
}

void CALLBACK NextTick(HWND, UINT, UINT_PTR id, DWORD)
{
  KillTimer(nullptr, id);
  // 10781 is the button that leads forward; BackCreatesNothing uses 10780 to go back. The click is
  // posted and not sent, so the callback has returned before the page ends.
  PostMessageA(GetDlgItem(FrameWindow, 10781), BM_CLICK, 0, 0);
}
void CALLBACK FinishTick(HWND, UINT, UINT_PTR id, DWORD)
{
  KillTimer(nullptr, id);
  PostMessageA(GetDlgItem(FrameWindow, IDCANCEL), BM_CLICK, 0, 0);
}

// Called each time the first page is shown. A second call within one run means that Back was
// pressed on the shortcuts page.
std::function<void()> OnBefore;
int BeforeRow(SETUPDIALOG& frame, DATADIALOG&)
{
  // The first page comes before LinksRow has run, so the frame's window must be noted here for
  // NextTick to find its button.
  FrameWindow = frame.hWnd;
  if (OnBefore) OnBefore();
  SetTimer(nullptr, 0, 1, NextTick);
  return frame.RunPage();
}
// Ends the wizard through the IDCANCEL button. The tests expect RunSteps to return 1 after it.
int FinalRow(SETUPDIALOG& frame, DATADIALOG&)
{
  SetTimer(nullptr, 0, 1, FinishTick);
  return frame.RunPage();
}

// The shortcuts page stands between two plain ones, so that it can be left in both directions. Run
// passes the count 3, which leaves out the row of zeros at the end.
const SETUPSTEP PageSteps[] = {
    {1, 2902, 2903, 2002, nullptr, BeforeRow, 0},
    {2, 2916, 2917, 2005, nullptr, LinksRow, 0},
    {3, 2918, 2919, 2009, nullptr, FinalRow, 0},
    {0, 0, 0, 0, nullptr, nullptr, 0},
};

void Press(HWND frame, int id) { PostMessageA(GetDlgItem(frame, id), BM_CLICK, 0, 0); }

// Runs the shortcuts page inside a real wizard frame, with the shell folders pointed at folders of
// the test. A test fills Visits, calls Run, then checks Seen, the links and the entry.
class ShortcutsPageTest : public Shortcuts {
protected:
  std::string user, common;
  void SetUp() override
  {
    // Must come first: it makes the desktop folder, which Run redirects to, and initialises COM
    // for ReadLink.
    Shortcuts::SetUp();
    user = dir.Make("User Programs");
    common = dir.Make("Common Programs");
    Seen.clear();
    Visits.clear();
    Visit = 0;
    OnBefore = nullptr;
    SetTable({{"IniKey", key.c_str()}, {"AppName", "Prod"}, {"StartmenuName", "Prod Menu"},
              {"StartmenuOpts", "App;*app.exe"}, {"DesktopIcon", "2"}});
  }
  // The three ShellFolder objects are declared before the frame and live until RunSteps has
  // returned, so the page sees the test's folders throughout. commonpath is a parameter so that a
  // test can name a folder that does not exist.
  int Run(const std::string& commonpath)
  {
    ShellFolder a(HKEY_CURRENT_USER, "Programs", user);
    ShellFolder b(HKEY_CURRENT_USER, "Desktop", desktop);
    ShellFolder c(HKEY_LOCAL_MACHINE, "Common Programs", commonpath);
    SETUPDIALOG frame("Setup - Prod", "Do you want to continue?", 0, -1);
    return frame.RunSteps(PageSteps, 3);
  }
};

TEST_F(ShortcutsPageTest, ChoicesOfAFirstInstallation)
{
  // "0" stands for a first installation, "1" for the same version again.
  InstallMode = "0";
  Visits = {[](HWND frame, HWND) { Press(frame, 10781); }};
  ASSERT_EQ(Run(common), 1);
  ASSERT_EQ(Seen.size(), 1u);
  // 221 is the user's own start menu, 222 the one for all users, 223 none.
  EXPECT_EQ(Seen[0].selected, 221);
  EXPECT_TRUE(Seen[0].allusers);
  EXPECT_TRUE(Seen[0].boxshown);
  EXPECT_TRUE(Seen[0].boxticked);  // DesktopIcon 2
  EXPECT_EQ(std::string(StartmenuFolder), user + "\\Prod Menu");
  EXPECT_TRUE(ReadLink(user + "\\Prod Menu\\App.LNK").loaded);
  EXPECT_TRUE(ReadLink(desktop + "\\App.LNK").loaded);
}

TEST_F(ShortcutsPageTest, AllUsersChosen)
{
  Visits = {[](HWND frame, HWND page) {
    // Sent and not posted: the choice has to be made before the posted click on the forward button
    // is handled.
    SendMessageA(GetDlgItem(page, 222), BM_CLICK, 0, 0);
    Press(frame, 10781);
  }};
  ASSERT_EQ(Run(common), 1);
  EXPECT_EQ(std::string(StartmenuFolder), common + "\\Prod Menu");
  EXPECT_TRUE(ReadLink(common + "\\Prod Menu\\App.LNK").loaded);
  EXPECT_EQ(EntryValue(key, "UninstallStartmenu"), common + "\\Prod Menu");
}

TEST_F(ShortcutsPageTest, SameVersionAgainOffersNothingTicked)
{
  InstallMode = "1";
  Visits = {[](HWND frame, HWND) { Press(frame, 10781); }};
  ASSERT_EQ(Run(common), 1);
  EXPECT_EQ(Seen[0].selected, 223);
  EXPECT_TRUE(Seen[0].boxshown);
  EXPECT_FALSE(Seen[0].boxticked);
  EXPECT_FALSE(Exists(user + "\\Prod Menu"));
  EXPECT_EQ(List(desktop, "*").size(), 0u);
  // Not one value may be written, so the entry has no names at all.
  EXPECT_EQ(EntryNames(key).size(), 0u);
  // SetUp does not touch InstallMode, so it is put back for the tests that follow.
  InstallMode = "0";
}

// Each round lacks one of the two conditions for the box: the first has DesktopIcon "2" but no
// marker, the second a marker but DesktopIcon "0".
TEST_F(ShortcutsPageTest, NoDesktopChoiceWithoutAStarItemOrWithDesktopIconZero)
{
  for (const char* options : {"App;app.exe", "App;*app.exe"}) {
    SCOPED_TRACE(options);
    // Two wizard runs share one test; without this, Seen[0] would still be the first round's page.
    Seen.clear();
    Visit = 0;
    SetupTable["StartmenuOpts"] = options;
    // "App;" takes the indices 0 to 3, so options[4] is the first character of the target.
    SetupTable["DesktopIcon"] = options[4] == '*' ? "0" : "2";
    Visits = {[](HWND frame, HWND) { Press(frame, 10781); }};
    ASSERT_EQ(Run(common), 1);
    EXPECT_FALSE(Seen[0].boxshown);
    EXPECT_EQ(List(desktop, "*").size(), 0u);
  }
}

TEST_F(ShortcutsPageTest, MissingAllUsersFolderFallsBackToTheUsersOwn)
{
  Visits = {[](HWND frame, HWND) { Press(frame, 10781); }};
  ASSERT_EQ(Run(dir.path + "\\No such folder"), 1);
  // Without the folder, the all-users button 222 is disabled.
  EXPECT_FALSE(Seen[0].allusers);
}

TEST_F(ShortcutsPageTest, BackCreatesNothing)
{
  // The first visit goes back, the second goes forward, so the page is shown twice in one run.
  Visits = {[](HWND frame, HWND) { Press(frame, 10780); }, [](HWND frame, HWND) { Press(frame, 10781); }};
  bool cleanAfterBack = false;
  int before = 0;
  OnBefore = [&] {
    // The second call falls after Back and before the second visit. It is the one moment at which
    // files made too early would show, since the forward click then creates them rightly.
    if (++before == 2) cleanAfterBack = !Exists(user + "\\Prod Menu") && List(desktop, "*").empty();
  };
  ASSERT_EQ(Run(common), 1);
  EXPECT_EQ(before, 2);
  EXPECT_TRUE(cleanAfterBack);
  EXPECT_TRUE(Exists(user + "\\Prod Menu\\App.LNK"));
}

TEST(WebAddress, SchemeAfterTheMarkers)
{
  const struct {
    const char* target;
    bool web;
  } table[] = {
      {"http://www.example.org/", true}, {"HTTPS://example.org", true}, {"*http://x", true},
      {"#https://x", true},              {"*#*http://x", true},         {"httpx://x", false},
      {"ftp://x", false},                {"http:/x", false},            {"www.example.org", false},
      {"bin\\http.exe", false},          {"", false},                   {nullptr, false},
  };
  for (const auto& row : table) EXPECT_EQ(IsWebAddress(row.target), row.web) << NullGuard(row.target, "test");
}

// Set in main before the tests run; WrittenNames and ValuesInTheirOrder read the file while the
// log is still in use.
std::string LogPath;

// The value names REGISTRY::Write logged since the log had start bytes: the
// registry itself lists values sorted, not in the order they were written.
std::vector<std::string> WrittenNames(size_t start)
{
  std::vector<std::string> names;
  const std::string tag = "REGISTRY::Write String value= ";
  for (const std::string& line : Lines(ReadBytes(LogPath).substr(start))) {
    // The name is what stands between the tag and the next semicolon: "...value= AppName;" gives
    // "AppName". Lines without the tag are passed over, so values logged in another form do not
    // appear in the list.
    size_t at = line.find(tag);
    if (at != std::string::npos) names.push_back(line.substr(at + tag.size(), line.find(';', at) - at - tag.size()));
  }
  return names;
}

std::string Today()
{
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[16];
  // Month and day are padded to two digits, so March becomes 03 and the text has eight characters.
  snprintf(date, sizeof date, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return date;
}

// A REG_DWORD value of the entry; -1 when missing or of another type.
long long EntryNumber(const std::string& productkey, const char* name)
{
  DWORD type = 0, value = 0, size = sizeof value;
  // Any type is accepted here and checked below. Data longer than four bytes makes the call fail,
  // which also gives -1. The wider return type keeps -1 apart from every 32-bit value.
  LONG rc = RegGetValueA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str(), name, RRF_RT_ANY, &type, &value, &size);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

// Tests WriteUninstallEntry by itself. No COM is needed, and the entry is deleted on both sides of
// each test.
class UninstallEntry : public ::testing::Test {
protected:
  std::string key = "CopyTest Entry";
  void SetUp() override { DeleteEntry(key); }
  void TearDown() override { DeleteEntry(key); }
};

TEST_F(UninstallEntry, ValuesInTheirOrder)
{
  SetTable({{"IniKey", key.c_str()}, {"StartmenuName", "Prod Menu"}, {"AppVersion", "2.5"},
            {"UninstallIcon", "bin\\prod.ico"}, {"AppName", "Prod"}, {"ProtectedFiles", "data/user.ini|a.cfg"},
            {"UninstallEmail", "remove@example.org;smtp.example.org"}});
  InstallFolder = "C:\\Tools\\Prod";
  size_t logstart = ReadBytes(LogPath).size();
  WriteUninstallEntry("a.txt|docs/|docs/readme.txt");

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DisplayName", "Prod Menu"},
      {"DisplayVersion", "2.5"},
      {"DisplayIcon", "C:\\Tools\\Prod\\bin\\prod.ico"},
      {"Publisher", "Ovalo Software"},
      {"URLInfoAbout", PublisherUrl},
      {"AppName", "Prod"},
      {"Version", "2.5"},
      {"UninstallString", "\"C:\\Tools\\Prod\\Setup.exe\" -remove \"CopyTest Entry\""},
      {"UninstallFiles", "a.txt|docs/|docs/readme.txt"},
      {"UninstallPath", "C:\\Tools\\Prod"},
      {"UninstallProtect", "data/user.ini|a.cfg"},
      {"UninstallEmail", "remove@example.org;smtp.example.org"},
      {"UninstallFolderCreated", "0"}, // no copy made the folder
      {"UninstallFolders", ""},        // nor any below it
      {"InstallLocation", "C:\\Tools\\Prod"},
      {"QuietUninstallString", "\"C:\\Tools\\Prod\\Setup.exe\" -remove \"CopyTest Entry\" /SILENT"},
      {"InstallDate", Today()},
  };
  std::vector<std::string> names;
  for (const auto& value : expected) {
    EXPECT_EQ(EntryValue(key, value.first.c_str()), value.second) << value.first;
    names.push_back(value.first);
  }
  EXPECT_EQ(WrittenNames(logstart), names);
  // The software list reads these as 32-bit numbers; nothing of C:\Tools\Prod exists here.
  EXPECT_EQ(EntryNumber(key, "EstimatedSize"), 0);
  EXPECT_EQ(EntryNumber(key, "NoModify"), 1);
  EXPECT_EQ(EntryNumber(key, "NoRepair"), 1);
}

// The software list's size: the listed files as they lie on the disk, each once,
// whatever the case of the list; unlisted files, folders and missing files add nothing.
TEST_F(UninstallEntry, EstimatedSizeCountsTheListedFilesOnTheDisk)
{
  TempDir dir{"estimated"};
  dir.Make("Docs");
  dir.Make("Docs\\Deep");
  dir.Make("sub");
  WriteBytes(dir / "a.txt", std::string(1500, 'a'));
  WriteBytes(dir / "Docs\\ReadMe.txt", std::string(3000, 'r'));
  WriteBytes(dir / "Docs\\Deep\\z.bin", std::string(700, 'z'));
  WriteBytes(dir / "Docs\\unlisted.txt", std::string(100000, 'u'));
  WriteBytes(dir / "unlisted.txt", std::string(100000, 'u'));
  SetTable({{"IniKey", key.c_str()}});
  InstallFolder = dir.path.c_str();
  // readme.txt is listed twice in different case and with different slashes, and counts once.
  WriteUninstallEntry("a.txt|docs/|docs/readme.txt|DOCS\\README.TXT|Docs/Deep/z.bin|sub|gone.txt|nowhere/x.txt");
  // 1500 + 3000 + 700 is 5200 bytes; adding 1023 before dividing rounds up, which gives 6
  // kilobytes.
  EXPECT_EQ(EntryNumber(key, "EstimatedSize"), (1500 + 3000 + 700 + 1023) / 1024);
}

// What the copy wrote counts as written, without a look at the disk; the rest is
// measured there; the last word on a name (in any case) counts.
TEST_F(UninstallEntry, EstimatedSizeTakesTheKnownBytes)
{
  TempDir dir{"estimated"};
  dir.Make("docs");
  WriteBytes(dir / "a.txt", std::string(1500, 'a'));
  WriteBytes(dir / "kept.ini", std::string(3000, 'k'));
  WriteBytes(dir / "docs\\b.txt", std::string(2048, 'b'));
  SetTable({{"IniKey", key.c_str()}});
  InstallFolder = dir.path.c_str();
  INSTALLEDSIZE sizes;
  sizes.Written("a.txt", 10240);       // not as on the disk: not looked at
  sizes.Written("kept.ini", 50000);
  sizes.Unknown("KEPT.INI");           // left as it was, after all
  sizes.Written("docs/", 99999);       // a folder counts nothing
  sizes.Unknown("docs\\b.txt");
  sizes.Unknown("missing.txt");
  WriteUninstallEntry("a.txt|kept.ini|docs/|docs/b.txt|missing.txt", &sizes);
  // 10240 + 3000 + 2048 is 15288 bytes, rounded up to 15 kilobytes. Measuring a.txt on the disk
  // would give 7, and keeping the 50000 for kept.ini would give 61, so either mistake shows.
  EXPECT_EQ(EntryNumber(key, "EstimatedSize"), (10240 + 3000 + 2048 + 1023) / 1024);
}

TEST_F(UninstallEntry, UninstallStringQuotesFolderAndKey)
{
  EXPECT_EQ(std::string(UninstallCommand("C:\\Tools\\Prod", "ProdKey")),
            "\"C:\\Tools\\Prod\\Setup.exe\" -remove \"ProdKey\"");
}

// An address without a host after the semicolon is not written. The check of UninstallPath shows
// that the rest of the entry is written all the same.
TEST_F(UninstallEntry, EmailOnlyWithRecipientAndHost)
{
  const struct {
    const char* email;  // null: no key in setup.cfg
    const char* written;
  } table[] = {{"remove@example.org", "<missing>"}, {nullptr, "<missing>"}, {"a@b;host", "a@b;host"}};
  for (const auto& row : table) {
    DeleteEntry(key);
    SetTable({{"IniKey", key.c_str()}});
    if (row.email) SetupTable["UninstallEmail"] = row.email;
    InstallFolder = "C:\\P";
    WriteUninstallEntry("");
    EXPECT_EQ(EntryValue(key, "UninstallEmail"), row.written) << NullGuard(row.email, "test");
    EXPECT_EQ(EntryValue(key, "UninstallPath"), "C:\\P");
  }
}

TEST_F(UninstallEntry, WithoutProductKeyNothingIsWritten)
{
  // An empty key would be the list of all products itself.
  std::vector<std::string> before = EntryNames("");
  // The cast gives both elements the type const char*, without which the list's type could not be
  // deduced. The two rounds are an empty IniKey and none at all.
  for (const char* iniKey : {"", static_cast<const char*>(nullptr)}) {
    SetupTable.Clear();
    if (iniKey) SetupTable["IniKey"] = iniKey;
    WriteUninstallEntry("x");
    EXPECT_EQ(EntryNames(""), before);
  }
}

} // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  WorkFolder work("shortcuts");
  LogPath = work.Path() + "\\shortcuts.log";
  // The log must be open before the tests run, because the order of the registry values is read
  // from it.
  LogSwitch(("/LOGIT:" + LogPath).c_str());
  LogSwitch("/LOG:15");
  LogSwitch("/NOASSERT");
  int rc = RUN_ALL_TESTS();
  LogSwitch("/LOGITCLOSE");
  return rc;
}
