// The removal on real folders and a real registry: the checks that keep every
// deletion inside the product, the steps of the removal worker, and the
// temporary copy of the first stage.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "osys.h"
#include "osysfile.h"
#include "setupstate.h"
#include "testing.h"
#include "filesinuse.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall.h"
#include "uninstall/uninstallcopy.h"

using namespace testing_util;

namespace {

// Runs REMOVAL and TEMPCOPY against real folders, the user's own shell folders and the real
// registry, then compares what is left with what should be. UninstallFiles gives each test a fresh
// folder, and the fixtures for whole removals add an uninstall entry below HKEY_LOCAL_MACHINE.
// Such a test builds a REMOVAL from key, folder and the everything flag, calls ReadEntry and then
// Remove, in that order. Names in shared places carry the process id, and each fixture's TearDown
// deletes its registry keys before it hands over to the base class. The last tests set TEMP and
// follow the program's copy from its making to its own removal.
std::string ShellPath(int csidl)
{
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// A variable that is not set gives an empty string, because the buffer starts out zeroed and the
// call then writes nothing to it.
std::string Env(const char* name)
{
  char value[MAX_PATH] = "";
  GetEnvironmentVariableA(name, value, sizeof value);
  return value;
}

// Goes into names on the desktop, in AppData and in the registry, so that two test programs
// running at once do not delete each other's things.
std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// Turns a refused path into the text "<null>", so that the tables can hold refusals as plain
// strings. NotNull comes first because a std::string must not be built from a null pointer.
std::string Normal(const char* path)
{
  STRING n = REMOVAL::NormalPath(path);
  return n.NotNull() ? n.Buffer : "<null>";
}

// A missing file gives INVALID_FILE_ATTRIBUTES, which has all bits set. Without the first test it
// would count as read-only.
bool ReadOnly(const std::string& path)
{
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void MakeReadOnly(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); }

// A key that cannot be opened for another reason, such as denied access, also counts as missing.
bool KeyExists(HKEY root, const std::string& key)
{
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Makes the missing keys on the way too, so a test can write "Prod\\Sub\\Deeper" in one call. The
// ASSERT leaves this helper but not the test that called it.
void SetValue(HKEY root, const std::string& key, const char* name, const std::string& value)
{
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS) << key;
  // The size counts the terminating zero, which belongs to the data of a REG_SZ value.
  RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
  RegCloseKey(h);
}

// With null for type, data and size the query asks just whether the value is there, whatever its
// type or length.
bool ValueExists(HKEY root, const std::string& key, const char* name)
{
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExA(h, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(h);
  return found;
}

const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Nothing is put between the two parts, so UninstallBase has to end in the separator itself.
std::string EntryKey(const std::string& key) { return std::string(UninstallBase) + key; }

// A fresh folder for each test; host links in it are removed with it.
class UninstallFiles : public ::testing::Test {
protected:
  TempDir dir{"uninstalltest"};

  // A fatal failure in SetUp keeps the test body from running, so no deletion is tried with paths
  // built on an empty folder name.
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
  // Tests put links to the real profile and desktop in this folder. The tree therefore has to go
  // through the routine that knows links, before the destructor of dir gets its turn; a cleanup
  // that walked through a link would delete the user's files.
  void TearDown() override
  {
    RemoveTreeWithLinks(dir.path);
    dir.Keep();
  }
  std::string P(const std::string& rel) const { return dir / rel; }
  std::string Dir(const std::string& rel) const { return dir.Make(rel); }
  void File(const std::string& rel, const std::string& text = "x") const { WriteBytes(P(rel), text); }
  void Link(const std::string& rel, const std::string& target) const
  {
    ASSERT_TRUE(MakeFolderLink(P(rel), target)) << "could not make a host link at " << rel;
  }
};

// A folder below the user's AppData, for what only such a folder allows.
class DataFolder {
public:
  // The tests need a real place below AppData, because IsDeletableDataFolder refuses the folder
  // that UninstallFiles works in.
  std::string path = ShellPath(CSIDL_APPDATA) + "\\uninstalltest_" + Pid();
  DataFolder() { CreateDirectoryA(path.c_str(), nullptr); }
  ~DataFolder() { RemoveTreeWithLinks(path); }
};

} // namespace

// ---------------------------------------------------------------------------
// Checks

TEST(RemovalNormalPath, AbsoluteFormsOnly)
{
  // Traced for "c:/a/./b/../c": slashes become backslashes, "." drops out, ".." cancels "b", and
  // "c:\\a\\c" is left with the drive letter's case unchanged. A trailing backslash goes except at
  // a root, and ".." stops there. "C:drive-relative" is refused because it depends on the current
  // folder of that drive.
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"C:\\a\\b\\", "C:\\a\\b"},
      {"c:/a/./b/../c", "c:\\a\\c"},
      {"C:\\", "C:\\"},
      {"C:\\a\\..\\..", "C:\\"},
      {"\\\\server\\share\\x\\", "\\\\server\\share\\x"},
      {"relative\\x", "<null>"},
      {"C:drive-relative", "<null>"},
      {"\\rooted-without-drive", "<null>"},
      {"", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Normal(c.path), c.expected) << c.path;
  EXPECT_EQ(Normal(nullptr), "<null>");
}

TEST(RemovalTreeCheck, RefusesRootsShallowAndSystemFoldersAndWhatHoldsThem)
{
  std::string profile = ShellPath(CSIDL_PROFILE);
  std::string windows = ShellPath(CSIDL_WINDOWS);
  // Beside the system folders themselves stand forms that a plain text comparison would miss:
  // system32 reached through ".." in other case and with a trailing backslash, and the profile's
  // AppData, which is no shell folder of its own but holds two. ProgramW6432 may not be set; its
  // entry is then the empty path, which is refused as well.
  const std::string refused[] = {
      "C:\\",
      "C:\\OnlyOneLevel",
      windows,
      windows + "\\system32\\..\\SYSTEM32\\",
      ShellPath(CSIDL_SYSTEM),
      ShellPath(CSIDL_PROGRAM_FILES),
      ShellPath(CSIDL_PROGRAM_FILES_COMMON),
      Env("ProgramW6432"),
      profile,
      profile + "\\AppData", // holds AppData and LocalAppData
      ShellPath(CSIDL_DESKTOPDIRECTORY),
      ShellPath(CSIDL_PERSONAL),
      ShellPath(CSIDL_APPDATA),
      ShellPath(CSIDL_LOCAL_APPDATA),
      ShellPath(CSIDL_PROGRAMS),
      Env("TEMP"),
      "relative\\folder\\name",
      "C:drive\\relative",
      "",
  };
  for (const std::string& folder : refused) EXPECT_FALSE(REMOVAL::IsDeletableTree(folder.c_str())) << folder;
  EXPECT_FALSE(REMOVAL::IsDeletableTree(nullptr));

  TempDir product("uninstallcheck");
  EXPECT_TRUE(REMOVAL::IsDeletableTree(product.path.c_str()));
  // The folder need not exist: the check judges the place, so a product folder that is already
  // gone passes too.
  EXPECT_TRUE(REMOVAL::IsDeletableTree((product.path + "\\not\\made\\yet").c_str()));
  // Program Files is refused in the list above, yet a product two levels below it is allowed.
  // Protection covers a system folder and what holds it, not everything inside.
  EXPECT_TRUE(REMOVAL::IsDeletableTree((ShellPath(CSIDL_PROGRAM_FILES) + "\\Maker\\Product").c_str()));
}

TEST_F(UninstallFiles, TreeCheckKnowsAProtectedFolderUnderAnotherName)
{
  // By its text this path is an ordinary folder deep enough to delete. Just the place it leads to
  // shows that it is the user's profile, so the check has to look at the folder itself and not at
  // its name.
  Link("profile", ShellPath(CSIDL_PROFILE));
  Link("desktop", ShellPath(CSIDL_DESKTOPDIRECTORY));
  EXPECT_FALSE(REMOVAL::IsDeletableTree(P("profile").c_str()));
  EXPECT_FALSE(REMOVAL::IsDeletableTree(P("desktop").c_str()));
  // An ordinary folder beside the two links passes, so it is their targets that get them refused
  // and not the place they lie in.
  EXPECT_TRUE(REMOVAL::IsDeletableTree(Dir("plain").c_str()));
}

TEST_F(UninstallFiles, DataFolderMustLieStrictlyBelowAppDataWithoutLinks)
{
  DataFolder data;
  std::string appdata = ShellPath(CSIDL_APPDATA), local = ShellPath(CSIDL_LOCAL_APPDATA);
  CreateDirectoryA((data.path + "\\plain").c_str(), nullptr);
  // Dir makes "target" here as well, and the link made on the next line needs it.
  Link("outside", Dir("target"));
  ASSERT_TRUE(MakeFolderLink(data.path + "\\link", P("target")));
  // With AppData at ...\\AppData\\Roaming, "Maker\\..\\..\\Desktop" climbs to
  // ...\\AppData\\Desktop, which is below neither allowed folder although the text starts with
  // one. AppData itself is refused with and without a trailing backslash, since the product's data
  // has to lie strictly below it.
  struct Case {
    std::string folder;
    bool allowed;
  } cases[] = {
      {appdata + "\\Maker\\Product", true},
      {local + "\\Product", true},
      {data.path + "\\plain\\sub", true},
      {appdata, false},
      {appdata + "\\", false},
      {local, false},
      {appdata + "\\Maker\\..\\..\\Desktop", false},
      {ShellPath(CSIDL_PROFILE) + "\\AppDataX\\Product", false},
      {P("product"), false},
      {data.path + "\\link\\sub", false}, // the link would carry the deletion outside
      {"Maker\\Product", false},
  };
  for (const Case& c : cases) EXPECT_EQ(REMOVAL::IsDeletableDataFolder(c.folder.c_str()), c.allowed) << c.folder;
}

TEST_F(UninstallFiles, PathBelowKeepsEntriesInsideTheirFolder)
{
  std::string product = Dir("product");
  Dir("product\\sub");
  Dir("outside");
  Link("product\\link", P("outside"));
  // "sub\\.." is refused because it comes out at the product folder itself, which is not below it.
  // "CON" names a device in whatever folder it is written. "link" is kept while
  // "link\\precious.txt" is not: the first deletes an entry of the product, the second would reach
  // through the link into another folder.
  struct Case {
    const char* entry;
    bool kept;
  } cases[] = {
      {"a.txt", true},        {"sub\\b.txt", true},      {"sub/b.txt", true},
      {"link", true},         // the link itself, not what lies behind it
      {"..\\outside.txt", false}, {"sub\\..\\..\\x", false}, {"C:\\x.txt", false},
      {"\\x.txt", false},     {"", false},               {"link\\precious.txt", false},
      {"sub\\..", false},     {"CON", false},
  };
  for (const Case& c : cases) {
    STRING path = REMOVAL::PathBelow(product.c_str(), c.entry);
    EXPECT_EQ(path.NotNull(), c.kept) << c.entry;
    if (c.kept) {
      // An accepted entry is joined as it was written: "sub/b.txt" keeps its slash in the result
      // and is not normalized.
      EXPECT_EQ(std::string(path.Buffer), product + "\\" + c.entry);
    }
  }
  EXPECT_FALSE(REMOVAL::PathBelow("relative", "a.txt").NotNull());
}

TEST(RemovalProtect, FolderItemsMatchTheWholeEntryOthersTheFileName)
{
  // The two bars in a row make an empty item, which must protect nothing. The items also mix
  // separators and case on purpose.
  STRINGARRAY protect(STRING("user.ini||data\\Config.INI|cache/x.dat"), "|");
  // "user.ini" has no folder, so it protects that name at any depth, as in
  // "sub\\deeper\\USER.INI". "data\\Config.INI" has one, so it protects that single entry:
  // "other\\config.ini" and a bare "config.ini" are not covered. Case and the kind of slash make
  // no difference.
  struct Case {
    const char* entry;
    bool kept;
  } cases[] = {
      {"user.ini", true},         {"sub\\deeper\\USER.INI", true}, {"sub/user.ini", true},
      {"data\\config.ini", true}, {"DATA/config.ini", true},        {"cache\\x.dat", true},
      {"config.ini", false},      {"other\\config.ini", false},     {"x.dat", false},
      {"user.ini.bak", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(REMOVAL::IsProtected(protect, c.entry), c.kept) << c.entry;
  STRINGARRAY none(STRING(""), "|");
  EXPECT_FALSE(REMOVAL::IsProtected(none, "a.txt"));
}

TEST(NoticeTarget, RecipientNeedsAnAtSignAndHostADot)
{
  struct Case {
    const char* target;
    bool usable;
    const char* recipient;
    const char* host;
  } cases[] = {
      {"maker@x.example;mail.x.example", true, "maker@x.example", "mail.x.example"},
      {"maker@x.example;127.0.0.1:2525;extra", true, "maker@x.example", "127.0.0.1:2525"},
      {"maker@x.example", false, "maker@x.example", ""},
      {"maker.x.example;mail.x.example", false, "maker.x.example", "mail.x.example"},
      {"maker@x.example;localhost", false, "maker@x.example", "localhost"},
      {";mail.x.example", false, "", "mail.x.example"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    STRING recipient, host;
    EXPECT_EQ(SplitMailTarget(c.target, recipient, host), c.usable) << c.target;
    EXPECT_EQ(Bytes(recipient), c.recipient) << c.target;
    EXPECT_EQ(Bytes(host), c.host) << c.target;
  }
  STRING recipient, host;
  EXPECT_TRUE(SplitMailTarget(UninstallMailTarget, recipient, host)) << "the built-in target";
}

// ---------------------------------------------------------------------------
// Deletions

TEST_F(UninstallFiles, RemoveFileTakesReadOnlyFilesAndLeavesWhatItCannot)
{
  File("ro.txt");
  // Windows refuses to delete a read-only file, so RemoveFile has to clear the attribute before it
  // deletes.
  MakeReadOnly(P("ro.txt"));
  EXPECT_TRUE(REMOVAL::RemoveFile(P("ro.txt").c_str()));
  EXPECT_FALSE(Exists(P("ro.txt")));

  // A file that is not there counts as removed, so a removal that was broken off can be run again.
  EXPECT_TRUE(REMOVAL::RemoveFile(P("never-there.txt").c_str()));

  Dir("folder");
  EXPECT_FALSE(REMOVAL::RemoveFile(P("folder").c_str()));
  EXPECT_TRUE(Exists(P("folder")));

  // A file in use stays, and keeps its read-only attribute.
  File("busy.txt");
  MakeReadOnly(P("busy.txt"));
  // Share mode 0 lets nobody else open the file, so its deletion fails for as long as this handle
  // is open.
  HANDLE busy = CreateFileA(P("busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(REMOVAL::RemoveFile(P("busy.txt").c_str()));
  CloseHandle(busy);
  EXPECT_TRUE(Exists(P("busy.txt")));
  // Clearing the attribute works even on a file in use. RemoveFile therefore has to put it back
  // once the deletion has failed, or the file left behind would have changed.
  EXPECT_TRUE(ReadOnly(P("busy.txt")));
}

// A file in use goes at the next restart, and so does a folder that holds
// nothing else, after it; a folder that holds anything else stays.
TEST_F(UninstallFiles, FilesInUseAndTheFoldersLeftForThemGoAtTheRestart)
{
  // The comparison below takes the whole list of pending operations, so the list has to be empty
  // at the start.
  ClearPendingOperations();
  for (const char* folder : {"Product", "Product\\bin", "Product\\bin\\sub", "Product\\data"}) Dir(folder);
  for (const char* file : {"Product\\bin\\sub\\app.exe", "Product\\bin\\tool.dll", "Product\\data\\doc.dat",
                           "Product\\data\\mine.txt"})
    File(file);
  HANDLE app = Hold(P("Product\\bin\\sub\\app.exe")), doc = Hold(P("Product\\data\\doc.dat"));
  REMOVAL removal("Key", P("Product").c_str(), 0);
  // Set by hand because this test calls RemoveFiles without ReadEntry. Parents stand before their
  // contents here, which is the reverse of the order in which folders can be removed.
  removal.Files = "bin/|bin/sub/|bin/sub/app.exe|bin/tool.dll|data/|data/doc.dat";
  removal.FolderCreated = "1";
  removal.RemoveFiles();
  removal.RemoveFiles(); // a second pass asks for nothing twice
  CloseHandle(app);
  CloseHandle(doc);
  // An empty second name means deletion. Windows works through the list in order and removes a
  // folder only when it is empty, so the files come first, then sub, then bin. tool.dll was free
  // and went at once, which leaves bin with nothing but sub. data still holds mine.txt, so neither
  // data nor the product folder is listed.
  PENDING expected = {{P("Product\\bin\\sub\\app.exe"), ""},
                      {P("Product\\data\\doc.dat"), ""},
                      {P("Product\\bin\\sub"), ""},
                      {P("Product\\bin"), ""}};
  EXPECT_EQ(PendingOperations(), expected);
  EXPECT_FALSE(Exists(P("Product\\bin\\tool.dll")));
  EXPECT_TRUE(Exists(P("Product\\data\\mine.txt")));
  EXPECT_TRUE(RestartPending());
  ClearPendingOperations();
}

TEST_F(UninstallFiles, RemoveTreeTakesReadOnlyFilesAndFolders)
{
  Dir("tree");
  Dir("tree\\sub");
  Dir("tree\\sub\\.config");
  File("tree\\a.txt");
  File("tree\\sub\\b.txt");
  File("tree\\sub\\.config\\c");
  // The folder "tree\\sub" is read-only too: RemoveDirectory refuses such a folder just as
  // DeleteFile refuses such a file.
  for (const char* ro : {"tree\\a.txt", "tree\\sub\\b.txt", "tree\\sub\\.config\\c", "tree\\sub"}) MakeReadOnly(P(ro));
  EXPECT_TRUE(REMOVAL::RemoveTree(P("tree").c_str()));
  EXPECT_FALSE(Exists(P("tree")));
  EXPECT_TRUE(REMOVAL::RemoveTree(P("tree").c_str())); // already gone
}

TEST_F(UninstallFiles, RemoveTreeNeverEntersALink)
{
  Dir("outside");
  File("outside\\precious.txt", "keep me");
  // The attribute is a second trace: a RemoveTree that went through the link and cleared it would
  // be noticed even if the file itself survived.
  MakeReadOnly(P("outside\\precious.txt"));
  Dir("tree");
  File("tree\\own.txt");
  Link("tree\\link", P("outside"));
  REMOVAL::RemoveTree(P("tree").c_str());
  EXPECT_FALSE(Exists(P("tree\\own.txt")));
  EXPECT_EQ(ReadBytes(P("outside\\precious.txt")), "keep me");
  EXPECT_TRUE(ReadOnly(P("outside\\precious.txt")));
}

TEST(RemovalTree, RefusedTreesAreLeftAlone)
{
  // This is the user's real desktop, so a change that weakens the refusal is tried on real files
  // here. The marker shows whether anything was deleted.
  std::string marker = ShellPath(CSIDL_DESKTOPDIRECTORY) + "\\uninstalltest_" + Pid() + ".txt";
  WriteBytes(marker, "x");
  EXPECT_FALSE(REMOVAL::RemoveTree(ShellPath(CSIDL_DESKTOPDIRECTORY).c_str()));
  EXPECT_TRUE(Exists(marker));
  DeleteFileA(marker.c_str());
}

TEST(RemovalKey, DeletesOneKeyWithItsSubkeysAndRefusesOtherNames)
{
  std::string base = "Software\\uninstalltest_" + Pid();
  SetValue(HKEY_CURRENT_USER, base + "\\Prod\\Sub\\Deeper", "v", "1");
  SetValue(HKEY_CURRENT_USER, base + "\\Neighbour", "v", "1");
  // The empty name and "\\" would mean the base key with all products in it. The others have an
  // empty part at the start, at the end or in the middle, and a name like that is refused outright
  // instead of being tidied up.
  for (const char* name : {"", "\\", "Prod\\", "\\Prod", "Neighbour\\\\Prod"})
    EXPECT_FALSE(REMOVAL::RemoveKey(base.c_str(), name, REGROOT_CURRENTUSER)) << name;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + "\\Prod\\Sub\\Deeper"));

  // A name of several parts is allowed and takes the last key alone: Prod has to be there still on
  // the next line.
  EXPECT_TRUE(REMOVAL::RemoveKey(base.c_str(), "Prod\\Sub", REGROOT_CURRENTUSER));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + "\\Prod"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + "\\Prod\\Sub"));
  EXPECT_TRUE(REMOVAL::RemoveKey(base.c_str(), "Prod", REGROOT_CURRENTUSER));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + "\\Prod"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + "\\Neighbour"));
  // Takes Neighbour and the base key, which the test needed to the end.
  RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str());
}

// ---------------------------------------------------------------------------
// The removal worker's steps on an installed product

struct Maker {
  // The product key starts with this, and the removal has to find the right maker key from it.
  const char* keyprefix;
  const char* makerkey; // where the product keeps its settings
  const char* otherkey; // the maker key it does not use
};

// Lays out a complete installation: files, start menu, desktop link, autostart value, data folder
// and settings under both registry roots. Each test runs once for every Maker, so that the choice
// between the two maker keys is tried both ways.
class InstalledProduct : public UninstallFiles, public ::testing::WithParamInterface<Maker> {
protected:
  std::string key, folder, menu, desktoplink, settings, othersettings;
  DataFolder data;
  // Its initializer reads data.path, so it has to stay declared after data.
  std::string datadir = data.path + "\\product";

  void SetUp() override
  {
    UninstallFiles::SetUp();
    key = std::string(GetParam().keyprefix) + " Product " + Pid();
    settings = std::string("Software\\") + GetParam().makerkey + "\\" + key;
    othersettings = std::string("Software\\") + GetParam().otherkey + "\\" + key;
    folder = Dir("product");
    Dir("product\\sub");
    Dir("product\\data");
    // mine.txt is missing from the UninstallFiles value below: it stands for a file the user
    // added.
    for (const char* f : {"a.txt", "sub\\b.txt", "data\\user.ini", "cfg.ini", "sub\\CFG.ini", "mine.txt"}) File("product\\" + std::string(f));
    MakeReadOnly(P("product\\sub\\b.txt"));
    menu = Dir("menu");
    File("menu\\App.LNK");
    File("menu\\Site.URL");
    desktoplink = ShellPath(CSIDL_DESKTOPDIRECTORY) + "\\" + key + ".LNK";
    WriteBytes(desktoplink, "link");
    CreateDirectoryA(datadir.c_str(), nullptr);
    WriteBytes(datadir + "\\settings.dat", "x");

    std::string entry = EntryKey(key);
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallPath", folder);
    // The empty items in the middle and at the end must be skipped; an empty name joined to the
    // folder would mean the product folder itself.
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallFiles", "a.txt||sub\\b.txt|data\\user.ini|cfg.ini|sub\\CFG.ini|");
    // "data/user.ini" is written with the other slash than in the file list, and the bare
    // "cfg.ini" also has to cover "sub\\CFG.ini".
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallProtect", "data/user.ini|cfg.ini");
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallStartmenu", menu);
    // The names stand without extension, while the files are App.LNK and Site.URL, so the removal
    // has to find both kinds.
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallStartmenuFiles", "App|Site");
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallDesktopFiles", key);
    SetValue(HKEY_CURRENT_USER, RunKey, key.c_str(), "\"" + folder + "\\app.exe\"");
    SetValue(HKEY_CURRENT_USER, settings, "ApplicationDataDir", datadir);
    SetValue(HKEY_CURRENT_USER, settings + "\\Window", "x", "1");
    SetValue(HKEY_LOCAL_MACHINE, settings, "Licence", "1");
    // The same product key below the other maker: removing everything must leave it, or one
    // maker's removal would take the other's settings.
    SetValue(HKEY_CURRENT_USER, othersettings, "Untouched", "1");
  }
  // Deletes whatever the test may have left. The results are not looked at, since after a
  // successful removal most of it is already gone.
  void TearDown() override
  {
    DeleteFileA(desktoplink.c_str());
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeA(root, settings.c_str());
      RegDeleteTreeA(root, othersettings.c_str());
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str());
    SetAutostart(key.c_str(), nullptr);
    UninstallFiles::TearDown();
  }
  void Remove(int everything)
  {
    REMOVAL removal(key.c_str(), folder.c_str(), everything);
    // Fills the lists and folders from the registry entry. Without it Remove would have to work
    // with fields that nobody had set.
    removal.ReadEntry();
    removal.Remove();
  }
  void ExpectRegistrationGone()
  {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey(key)));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, RunKey, key.c_str()));
    EXPECT_FALSE(Exists(P("menu")));
    EXPECT_FALSE(Exists(desktoplink));
  }
};

TEST_P(InstalledProduct, KeepingUserDataRemovesListedFilesLinksAndRegistrationOnly)
{
  Remove(0);
  EXPECT_FALSE(Exists(P("product\\a.txt")));
  EXPECT_FALSE(Exists(P("product\\sub\\b.txt"))); // read-only
  // Protected: by whole path, by bare name in any folder and any case.
  for (const char* kept : {"data\\user.ini", "cfg.ini", "sub\\CFG.ini", "mine.txt"})
    EXPECT_TRUE(Exists(P("product\\" + std::string(kept)))) << kept;
  // With everything at 0 the data folder and the settings under both roots stay, so a later
  // installation finds them again.
  EXPECT_TRUE(Exists(datadir + "\\settings.dat"));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, settings, "ApplicationDataDir"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, settings));
  ExpectRegistrationGone();
}

TEST_P(InstalledProduct, RemovingEverythingTakesFolderDataAndTheMakersKeys)
{
  Remove(1);
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(datadir));
  // The recorded data folder goes but not the folder above it, even though that one is now empty.
  EXPECT_TRUE(Exists(data.path));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, settings));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, settings));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, othersettings, "Untouched"));
  ExpectRegistrationGone();
}

TEST_P(InstalledProduct, AVanishedStartMenuFolderStillLetsTheDesktopLinkGo)
{
  // The entry still names this folder when the removal starts, and a removal that gave up over it
  // would leave the desktop link behind.
  RemoveTree(menu);
  Remove(0);
  EXPECT_FALSE(Exists(desktoplink));
  EXPECT_FALSE(Exists(P("product\\a.txt")));
}

// The two makers swap their keys, so a removal that cleaned a fixed one, or both, would fail in
// one of the runs.
INSTANTIATE_TEST_SUITE_P(Makers, InstalledProduct,
                         ::testing::Values(Maker{"Tarvik", "Ovalo", "Fendra"}, Maker{"mirelock", "Fendra", "Ovalo"}));

namespace {

// Every path below folder, relative; folders end in "\\". Sorted.
void Tree(const std::string& folder, const std::string& relative, std::vector<std::string>& paths)
{
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + relative + "\\*").c_str(), &data);
  // A folder that does not exist gives no paths, the same as an empty one. Tests that care about
  // the difference ask Exists as well.
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    // relative is empty or starts with a backslash, which is cut off here: "\\docs" and "a.txt"
    // give "docs\\a.txt". The recursion below puts it back in front.
    std::string path = relative.empty() ? name : relative.substr(1) + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      paths.push_back(path + "\\");
      Tree(folder, "\\" + path, paths);
    } else {
      paths.push_back(path);
    }
  } while (FindNextFileA(h, &data));
  FindClose(h);
}

std::vector<std::string> Tree(const std::string& folder)
{
  std::vector<std::string> paths;
  Tree(folder, "", paths);
  // The order in which Windows lists files depends on the file system. Expected lists must
  // therefore be written sorted, a folder such as "docs\\" before its contents.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Makes the entries of an installed-files list below folder: folders for the
// entries ending in "/", files for the others, each with the folders above it.
void Lay(const std::string& folder, const std::string& list)
{
  STRINGARRAY entries(STRING(list.c_str()), "|");
  for (int i = 0; i < entries.Count(); i++) {
    std::string entry = entries.Get(i)->Buffer;
    if (entry.empty()) continue;
    std::string path = folder + "\\" + entry;
    for (char& c : path)
      if (c == '/') c = '\\';
    // Archives need not list the folders their files lie in.
    for (size_t i = folder.size() + 1; i < path.size(); i++)
      if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    // An entry such as "docs/" ends in a backslash by now, and the loop above has already made it.
    // The loop starts behind the product folder, which has to exist beforehand. Each file holds
    // its own entry as text.
    if (path.back() != '\\') WriteBytes(path, entry);
  }
}

} // namespace

// A product laid out from its installed-files list, with files of the user's beside.
class ProductFolders : public UninstallFiles {
protected:
  std::string key = "Folder Product " + Pid();
  // The key starts with neither prefix of the Maker cases, yet its settings are expected to be
  // found and removed below Ovalo.
  std::string settings = "Software\\Ovalo\\" + key;
  DataFolder data;
  std::string datadir = data.path + "\\product";

  void TearDown() override
  {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str());
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeA(root, settings.c_str());
    UninstallFiles::TearDown();
  }
  // The entry of a product in folder; record: the value telling whether the
  // installation made the folder, nullptr for an entry without one.
  void Install(const std::string& folder, const std::string& files, const char* protect, const char* record)
  {
    CreateDirectoryA(folder.c_str(), nullptr);
    Lay(folder, files);
    std::string entry = EntryKey(key);
    // One test installs several times under the same key. Values of the last round, such as
    // UninstallFolders, would otherwise carry over into the next.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, entry.c_str());
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallPath", folder);
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallFiles", files);
    SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallProtect", protect);
    // No value at all is a case of its own and differs from "0": the removal then has to judge by
    // the place of the folder.
    if (record) SetValue(HKEY_LOCAL_MACHINE, entry, "UninstallFolderCreated", record);
    CreateDirectoryA(datadir.c_str(), nullptr);
    WriteBytes(datadir + "\\settings.dat", "x");
    SetValue(HKEY_CURRENT_USER, settings, "ApplicationDataDir", datadir);
    SetValue(HKEY_LOCAL_MACHINE, settings, "Licence", "1");
  }
  void Remove(const std::string& folder, int everything)
  {
    REMOVAL removal(key.c_str(), folder.c_str(), everything);
    removal.ReadEntry();
    removal.Remove();
  }
};

TEST_F(ProductFolders, KeepingUserDataRemovesTheListedFoldersLeftEmptyDeepestFirst)
{
  std::string folder = P("product");
  // Listed in the archive's order, parents first; "gone/" is listed but not there.
  Install(folder,
          "docs/|docs/readme.txt|bin/|bin/tools/|bin/tools/deeper/|bin/tools/deeper/tool.exe|data/|data/user.ini|"
          "extra/|extra/listed.txt|empty/|readonly/|backslash\\|gone/|",
          "data\\user.ini", nullptr);
  // Install has just made every listed folder, so this one is taken away again to have an entry
  // without a folder.
  RemoveDirectoryA(P("product\\gone").c_str());
  File("product\\extra\\mine.txt"); // never installed
  File("product\\mine.txt");
  MakeReadOnly(P("product\\readonly"));
  Remove(folder, 0);
  // bin goes because deeper, tools and bin are taken in that order, each empty once the one inside
  // it is gone. data stays for its protected file and extra for mine.txt, which no list names; the
  // read-only folder goes in spite of its attribute.
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"data\\", "data\\user.ini", "extra\\", "extra\\mine.txt",
                                                     "mine.txt"}));

  // Nothing left in it: the product folder goes too.
  std::string bare = P("bare");
  Install(bare, "app.exe|sub/|sub/deeper/|sub/deeper/b.txt", "", nullptr);
  Remove(bare, 0);
  EXPECT_FALSE(Exists(bare));
}

TEST_F(ProductFolders, RemovingEverythingTakesTheFolderAsATreeOnlyWhenTheInstallationMadeIt)
{
  const std::string files = "app.exe|data/|data/user.ini|docs/|docs/readme.txt|keep/|keep/listed.txt";
  const std::vector<std::string> users = {"keep\\", "keep\\mine.txt", "mine.txt"};
  std::string shallow = "C:\\uninstalltest_" + Pid(); // one level below the drive root
  // The record decides first: "1" takes the whole tree even one level below the drive, while "0"
  // and an unknown value like "yes" take just what was installed. Without a record the depth
  // decides, so old\\product goes as a tree and the shallow folder does not.
  struct Case {
    const char* what;
    std::string folder;
    const char* record;
    bool gone; // else only the user's files stay
  } cases[] = {
      {"made, one level deep", shallow, "1", true},
      {"made, deeper", P("made\\product"), "1", true},
      {"there before", P("before"), "0", false},
      {"there before, one level deep", shallow, "0", false},
      {"an unknown record", P("unknown"), "yes", false},
      {"no record, deeper", P("old\\product"), nullptr, true},
      {"no record, one level deep", shallow, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Install makes one level of folders, so "made" and "old" have to be there first. For the
    // shallow folder the parent is the drive root and the call changes nothing.
    CreateDirectoryA(DirectoryOf(c.folder.c_str()), nullptr);
    Install(c.folder, files, "user.ini", c.record);
    WriteBytes(c.folder + "\\mine.txt", "the user's");
    WriteBytes(c.folder + "\\keep\\mine.txt", "the user's");
    Remove(c.folder, 1);
    if (c.gone)
      EXPECT_FALSE(Exists(c.folder));
    else
      EXPECT_EQ(Tree(c.folder), users); // protected files go too
    EXPECT_FALSE(Exists(datadir));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, settings));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, settings));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey(key)));
    // Three cases share the shallow folder, so each must find it gone. It also lies outside the
    // test's own folder, where TearDown would not reach it.
    RemoveTreeWithLinks(c.folder);
  }
}

TEST_F(ProductFolders, RemovingEverythingLeavesNoFolderThatKeepingDataWouldHaveRemoved)
{
  // Kept for its protected file, the folder was there before the second installation.
  std::string folder = P("product");
  const std::string files = "app.exe|data/|data/user.ini|docs/|docs/readme.txt";
  Install(folder, files, "data\\user.ini", "1");
  Remove(folder, 0);
  ASSERT_EQ(Tree(folder), (std::vector<std::string>{"data\\", "data\\user.ini"}));
  // The record is "0" this time because the first removal left the folder standing. With
  // everything at 1 the protected file goes, then data and the product folder, both empty by then.
  // Without that last step this removal would leave more behind than one that keeps data.
  Install(folder, files, "data\\user.ini", "0");
  Remove(folder, 1);
  EXPECT_FALSE(Exists(folder)) << "left: " << ::testing::PrintToString(Tree(folder));
}

TEST_F(ProductFolders, FoldersTheFilesNeededGoWhenEmptyListedOrNot)
{
  // An archive without folder entries; the user saved a file in a folder of
  // the product and made a folder of their own.
  const std::string files =
      "app.exe|Mixed Case/File Name.TXT|deep/a/b/c/leaf.txt|data/user.ini|docs/manual/chapter 2/page.txt|custom/brand.txt";
  // The form of the UninstallFolders value: relative to the product folder, with backslashes and
  // no trailing one, parents first.
  const char* made = "Mixed Case|deep|deep\\a|deep\\a\\b|deep\\a\\b\\c|data|docs|docs\\manual|docs\\manual\\chapter 2|custom";
  const std::vector<std::string> users = {"docs\\", "docs\\mine.txt", "own\\", "own\\note.txt"};
  std::vector<std::string> kept = {"data\\", "data\\user.ini"};
  kept.insert(kept.end(), users.begin(), users.end());
  // Tree returns its paths sorted, so the joined list has to be sorted the same way.
  std::sort(kept.begin(), kept.end());
  // Entries without the record expect the same result as those with it, since the files name their
  // folders: "deep/a/b/c/leaf.txt" alone gives deep, a, b and c. docs stays while it holds
  // mine.txt, although docs\\manual goes. own stays in every case that makes it, because neither
  // the record nor a listed file names it.
  struct Case {
    const char* what;
    const char* created; // the record of the product folder
    const char* folders; // the record of the folders below it; nullptr: an entry without one
    int everything;
    bool userfiles;
    std::vector<std::string> left; // empty: the folder is gone
  } cases[] = {
      {"keeping data", "1", made, 0, true, kept},
      {"keeping data, an entry without the record", "1", nullptr, 0, true, kept},
      {"keeping data, nothing of the user's", "1", made, 0, false, {"data\\", "data\\user.ini"}},
      {"a folder that was there before, everything", "0", made, 1, true, users},
      {"the same, an entry without the record", "0", nullptr, 1, true, users},
      {"a folder that was there before, nothing of the user's", "0", made, 1, false, {}},
      {"a folder that was there before, keeping data", "0", made, 0, false, {"data\\", "data\\user.ini"}},
      // The record leaves out data/, which held the file a removal kept: the file needed it all the same.
      {"a folder the record leaves out", "0", "Mixed Case|deep|deep\\a|deep\\a\\b|deep\\a\\b\\c", 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = P("product");
    Install(folder, files, "data\\user.ini", c.created);
    // Has to come after Install, which deletes the old entry with all its values.
    if (c.folders) SetValue(HKEY_LOCAL_MACHINE, EntryKey(key), "UninstallFolders", c.folders);
    if (c.userfiles) {
      WriteBytes(folder + "\\docs\\mine.txt", "the user's");
      Dir("product\\own");
      WriteBytes(folder + "\\own\\note.txt", "the user's");
    }
    Remove(folder, c.everything);
    if (c.left.empty())
      EXPECT_FALSE(Exists(folder)) << "left: " << ::testing::PrintToString(Tree(folder));
    else
      EXPECT_EQ(Tree(folder), c.left);
    RemoveTreeWithLinks(folder);
  }
}

TEST_F(ProductFolders, TheRecordAlsoTakesFoldersNoListedFileNeeds)
{
  // An earlier version made old\\sub, which this version's list does not
  // need; the user made empty\\.
  std::string folder = P("product");
  Install(folder, "app.exe|bin/tool.exe", "", "1");
  SetValue(HKEY_LOCAL_MACHINE, EntryKey(key), "UninstallFolders", "bin|old|old\\sub");
  Dir("product\\old");
  Dir("product\\old\\sub");
  Dir("product\\empty");
  Remove(folder, 0);
  // old\\sub and old go by the record, bin by its file. empty is in neither list, so it stays
  // although it is empty, and it keeps the product folder standing even with the record "1".
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"empty\\"}));

  // Without the record only the folders of the listed files are known.
  Install(folder, "app.exe|bin/tool.exe", "", "1");
  // The first removal took these folders, so they are made again; Install has written an entry
  // without UninstallFolders.
  Dir("product\\old");
  Dir("product\\old\\sub");
  Remove(folder, 0);
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"empty\\", "old\\", "old\\sub\\"}));
}

// Entries that point outside the product: each leaves everything outside untouched.
class HostileEntry : public UninstallFiles {
protected:
  std::string key = "Hostile Product " + Pid();
  std::string folder;

  void SetUp() override
  {
    UninstallFiles::SetUp();
    folder = Dir("product");
    File("product\\a.txt");
    Dir("outside");
    File("outside\\precious.txt", "keep me");
    // Lies beside the product folder, where a link name like "..\\victim" would arrive once its
    // extension is added.
    File("victim.LNK", "keep me");
    SetValue(HKEY_LOCAL_MACHINE, EntryKey(key), "UninstallPath", folder);
  }
  void TearDown() override
  {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\Ovalo\\" + key).c_str());
    UninstallFiles::TearDown();
  }
  void Entry(const char* name, const std::string& value) { SetValue(HKEY_LOCAL_MACHINE, EntryKey(key), name, value); }
  void Remove(const std::string& productfolder, int everything)
  {
    REMOVAL removal(key.c_str(), productfolder.c_str(), everything);
    removal.ReadEntry();
    removal.Remove();
  }
  void ExpectOutsideIntact()
  {
    EXPECT_EQ(ReadBytes(P("outside\\precious.txt")), "keep me");
    EXPECT_EQ(ReadBytes(P("victim.LNK")), "keep me");
  }
};

TEST_F(HostileEntry, FilesLeavingTheFolderAreSkipped)
{
  // Four ways out: up from the product folder, an absolute path, up by way of sub, and up to a
  // link file. a.txt stands among them to show that a refused entry is skipped without ending the
  // removal.
  Entry("UninstallFiles", "..\\outside\\precious.txt|" + P("outside\\precious.txt") +
                              "|a.txt|sub\\..\\..\\outside\\precious.txt|..\\victim.LNK");
  Remove(folder, 0);
  EXPECT_FALSE(Exists(P("product\\a.txt")));
  ExpectOutsideIntact();
}

TEST_F(HostileEntry, LinkNamesLeavingTheirFolderAreSkipped)
{
  std::string menu = Dir("menu");
  File("menu\\App.LNK");
  Entry("UninstallStartmenu", menu);
  Entry("UninstallStartmenuFiles", "..\\victim|App");
  // substr(3) cuts off the drive, and the six steps up lead from the desktop to the root of the
  // drive. Steps beyond the root change nothing, so there may be more of them than the desktop is
  // deep.
  Entry("UninstallDesktopFiles", "..\\..\\..\\..\\..\\..\\" + P("victim").substr(3));
  Remove(folder, 0);
  EXPECT_FALSE(Exists(menu));
  ExpectOutsideIntact();
}

TEST_F(HostileEntry, ALinkInTheProductFolderIsNotFollowed)
{
  Link("product\\link", P("outside"));
  Entry("UninstallFiles", "a.txt|link\\precious.txt");
  // With everything at 1 and no record, a folder this deep may go as a tree. The link is thus met
  // twice, through the listed entry and on the way through the tree.
  Remove(folder, 1);
  EXPECT_FALSE(Exists(P("product\\a.txt")));
  ExpectOutsideIntact();
}

TEST_F(HostileEntry, ADataFolderOutsideAppDataIsKept)
{
  DataFolder data;
  WriteBytes(data.path + "\\sentinel.txt", "keep me");
  // The last path starts with a folder that really lies below AppData, but its three steps up lead
  // past Roaming and AppData to the profile, and so to the desktop.
  for (const std::string& datadir : {ShellPath(CSIDL_APPDATA), ShellPath(CSIDL_LOCAL_APPDATA) + "\\", P("outside"),
                                     data.path + "\\..\\..\\..\\Desktop"}) {
    // Written anew for each folder, because removing everything also takes the settings key.
    SetValue(HKEY_CURRENT_USER, "Software\\Ovalo\\" + key, "ApplicationDataDir", datadir);
    Remove(folder, 1);
    ExpectOutsideIntact();
    EXPECT_EQ(ReadBytes(data.path + "\\sentinel.txt"), "keep me") << datadir;
  }
}

TEST_F(HostileEntry, AProductFolderNamingASystemFolderLosesOnlyTheListedFiles)
{
  // Also when the entry claims that the installation made the folder.
  for (const char* record : {"none", "1"}) {
    if (std::string(record) == "1") Entry("UninstallFolderCreated", record);
    for (const std::string& system : {std::string("C:\\"), ShellPath(CSIDL_WINDOWS), ShellPath(CSIDL_PROFILE),
                                      ShellPath(CSIDL_DESKTOPDIRECTORY)}) {
      // These are the real system folders. The listed file must go and the sibling must stay,
      // which shows that the folder was not taken as a tree.
      std::string listed = "uninstalltest_listed_" + Pid() + ".txt";
      std::string sibling = JoinPath(system.c_str(), ("uninstalltest_sibling_" + Pid() + ".txt").c_str()).Buffer;
      WriteBytes(JoinPath(system.c_str(), listed.c_str()).Buffer, "x");
      WriteBytes(sibling, "keep me");
      Entry("UninstallPath", system);
      Entry("UninstallFiles", listed);
      Remove(system, 1);
      EXPECT_FALSE(Exists(JoinPath(system.c_str(), listed.c_str()).Buffer)) << system;
      EXPECT_EQ(ReadBytes(sibling), "keep me") << system << " record " << record;
      DeleteFileA(sibling.c_str());
    }
  }
}

TEST_F(HostileEntry, FolderEntriesLeavingTheFolderAreSkipped)
{
  // Empty on purpose: Windows would refuse to remove a folder with files in it, but this one would
  // be gone if any of the entries below got through.
  Dir("outside\\empty");
  Link("product\\link", P("outside"));
  Entry("UninstallFiles", "..\\outside\\empty\\|" + P("outside\\empty") +
                              "\\|sub/../../outside/empty/|link/empty/|link/|../outside/|a.txt");
  Remove(folder, 0);
  EXPECT_FALSE(Exists(P("product\\a.txt")));
  EXPECT_TRUE(Exists(P("outside\\empty")));
  ExpectOutsideIntact();
}

// ---------------------------------------------------------------------------
// The temporary copy

namespace {

// Sets TEMP for the object's lifetime.
class TempVariable {
public:
  // A null value removes TEMP altogether. The old value is read before the body runs, so the
  // destructor can put it back. Windows copies the text, so the pointer need not outlive this
  // call.
  explicit TempVariable(const char* value) : old(Env("TEMP")) { SetEnvironmentVariableA("TEMP", value); }
  ~TempVariable() { SetEnvironmentVariableA("TEMP", old.c_str()); }

private:
  std::string old;
};

std::string Beside(const char* name)
{
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string path = module;
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

} // namespace

TEST_F(UninstallFiles, CopyFoldersAreFreshAndUnique)
{
  std::string temp = Dir("temp");
  STRING a = TEMPCOPY::MakeFolder(temp.c_str());
  STRING b = TEMPCOPY::MakeFolder(temp.c_str());
  ASSERT_TRUE(a.NotNull() && b.NotNull());
  EXPECT_NE(std::string(a.Buffer), std::string(b.Buffer));
  for (const STRING& f : {a, b}) {
    EXPECT_TRUE(IsDirectory(f));
    EXPECT_EQ(std::string(DirectoryOf(f).Buffer), temp);
    EXPECT_EQ(std::string(FILENAME(f).Name().Buffer).rfind(TEMPCOPY::Prefix, 0), 0u);
  }
  // A TEMP folder that does not exist gives null; it is not made on the way.
  EXPECT_FALSE(TEMPCOPY::MakeFolder(P("missing").c_str()).NotNull());
}

TEST_F(UninstallFiles, StartCopiesProgramAndLibrariesAndRunsTheCopyThere)
{
  std::string temp = Dir("temp"), product = Dir("product");
  // The copy of osys_child.exe plays the part of setup.exe: it writes its command line and current
  // folder to the record instead of removing anything.
  ASSERT_TRUE(CopyFileA(Beside("osys_child.exe").c_str(), P("product\\setup.exe").c_str(), FALSE));
  for (const char* f : {"setupenglish.dll", "SETUPHOOK.dll", "other.dll"}) File("product\\" + std::string(f), f);
  std::string record = P("record.txt");
  // Must be set before Start, because a new process gets its copy of the environment when it is
  // created.
  SetEnvironmentVariableA("OSYS_CHILD_RECORD", record.c_str());
  TempVariable variable(temp.c_str());

  ASSERT_TRUE(TEMPCOPY::Start(P("product\\setup.exe").c_str(), product.c_str(), "My Product"));
  // Start returns while the copy is still running. The loop waits up to 10 seconds, 1000 times 10
  // ms, for the line that ends the record.
  for (int i = 0; i < 1000 && ReadBytes(record).find("end=1") == std::string::npos; i++) Sleep(10);
  SetEnvironmentVariableA("OSYS_CHILD_RECORD", nullptr);

  std::vector<std::string> made = Folders(temp);
  ASSERT_EQ(made.size(), 1u);
  std::string copy = temp + "\\" + made[0];
  // Four files lie in the product folder, and other.dll is the one that must not come along.
  EXPECT_EQ(List(copy, "*").size(), 3u);
  for (const char* f : {"setup.exe", "setupenglish.dll", "SETUPHOOK.dll"}) EXPECT_TRUE(Exists(copy + "\\" + f)) << f;
  std::string seen = ReadBytes(record);
  EXPECT_NE(seen.find("cmdline=\"" + copy + "\\setup.exe\" -remove \"My Product\" -final\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("cwd=" + copy + "\r\n"), std::string::npos) << seen;
}

TEST_F(UninstallFiles, StartFailsWithoutTempOrWithTooFewLibraries)
{
  std::string temp = Dir("temp"), product = Dir("product");
  File("product\\setup.exe");
  File("product\\setupenglish.dll");
  File("afile");
  // In the first three cases there are libraries enough but no usable TEMP: not set, a file, a
  // folder that is missing. In the last TEMP is fine but a single library is too few, and no
  // half-made copy may stay in it.
  struct Case {
    const char* temp; // nullptr: no TEMP at all
    int libraries;
  } cases[] = {{nullptr, 2}, {"afile", 2}, {"missing", 2}, {"temp", 1}};
  for (const Case& c : cases) {
    if (c.libraries == 2) File("product\\setupgerman.dll");
    else DeleteFileA(P("product\\setupgerman.dll").c_str());
    TempVariable variable(c.temp ? P(c.temp).c_str() : nullptr);
    EXPECT_FALSE(TEMPCOPY::Start(P("product\\setup.exe").c_str(), product.c_str(), "Key")) << NullGuard(c.temp, "none");
    EXPECT_TRUE(Folders(temp).empty());
  }
}

TEST_F(UninstallFiles, StaleCopiesGoUnlessInUseOrNotOurs)
{
  std::string temp = Dir("temp");
  std::string prefix = std::string("temp\\") + TEMPCOPY::Prefix;
  // old is the one that must go. busy is held open below, own is passed as the folder of the
  // running copy, and nested has a folder inside, which a copy does not have.
  for (const char* name : {"old", "busy", "own", "nested"}) {
    Dir(prefix + name);
    File(prefix + name + "\\setup.exe");
  }
  Dir(prefix + "nested\\inner");
  File(prefix + "nested\\inner\\keep.txt");
  Dir("temp\\unrelated");
  File("temp\\unrelated\\setup.exe");
  // Held without sharing, as a stand for a copy that is still at work: its program cannot be
  // deleted, so its folder has to stay.
  HANDLE busy = CreateFileA(P(prefix + "busy\\setup.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);

  TEMPCOPY::RemoveStale(temp.c_str(), P(prefix + "own").c_str());
  CloseHandle(busy);
  EXPECT_FALSE(Exists(P(prefix + "old")));
  EXPECT_TRUE(Exists(P(prefix + "busy\\setup.exe")));
  EXPECT_TRUE(Exists(P(prefix + "own\\setup.exe")));
  EXPECT_TRUE(Exists(P(prefix + "nested\\inner\\keep.txt")));
  EXPECT_TRUE(Exists(P("temp\\unrelated\\setup.exe")));
}

TEST_F(UninstallFiles, OnlyACopysOwnFolderIsRemovedAtTheEnd)
{
  std::string temp = Dir("temp");
  // OwnFolder is given nothing but the program's path, so it has to take the folder that copies
  // lie in from TEMP.
  TempVariable variable(temp.c_str());
  std::string copy = Dir(std::string("temp\\") + TEMPCOPY::Prefix + "1");
  File(std::string("temp\\") + TEMPCOPY::Prefix + "1\\setup.exe");
  File(std::string("temp\\") + TEMPCOPY::Prefix + "1\\setupenglish.dll");
  Dir("temp\\other");
  File("temp\\other\\setup.exe");
  Dir("product");
  File("product\\setup.exe");

  // This one lies in TEMP but lacks the prefix; the product on the next line lies outside TEMP. A
  // folder has to pass on both counts before it may be removed, or setup.exe could delete the
  // folder it was installed in.
  EXPECT_FALSE(TEMPCOPY::OwnFolder(P("temp\\other\\setup.exe").c_str()).NotNull());
  EXPECT_FALSE(TEMPCOPY::OwnFolder(P("product\\setup.exe").c_str()).NotNull());
  TEMPCOPY::RemoveOwnFolder(P("temp\\other\\setup.exe").c_str());
  TEMPCOPY::RemoveOwnFolder(P("product\\setup.exe").c_str());
  EXPECT_TRUE(Exists(P("temp\\other\\setup.exe")));
  EXPECT_TRUE(Exists(P("product\\setup.exe")));

  EXPECT_EQ(Normal(TEMPCOPY::OwnFolder((copy + "\\setup.exe").c_str())), Normal(copy.c_str()));
  TEMPCOPY::RemoveOwnFolder((copy + "\\setup.exe").c_str());
  EXPECT_FALSE(Exists(copy));
}

TEST_F(UninstallFiles, ACopysFilesInUseAreLeftForTheNextRestart)
{
  std::string temp = Dir("temp");
  TempVariable variable(temp.c_str());
  std::string copy = Dir(std::string("temp\\") + TEMPCOPY::Prefix + "2");
  File(std::string("temp\\") + TEMPCOPY::Prefix + "2\\setup.exe");
  File(std::string("temp\\") + TEMPCOPY::Prefix + "2\\setupgerman.dll");
  // Stands for the running program, which cannot delete its own file. The library beside it is
  // free and has to go at once.
  HANDLE running = CreateFileA((copy + "\\setup.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  TEMPCOPY::RemoveOwnFolder((copy + "\\setup.exe").c_str());
  CloseHandle(running);
  EXPECT_FALSE(Exists(copy + "\\setupgerman.dll"));
  char pending[8192] = "";
  DWORD size = sizeof pending;
  LONG rc = RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                         "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, pending, &size);
  // The value is a row of strings with zeros between them, so it is built with its size; taken as
  // a plain C string it would end at the first entry. If the value cannot be read the string stays
  // empty, and the check below fails and shows the code.
  std::string all(pending, rc == ERROR_SUCCESS ? size : 0);
  // The folder name is spelled out here, so a change of TEMPCOPY::Prefix has to be made in this
  // line too. The end of the path is enough, since Windows stores these paths with a prefix of its
  // own.
  EXPECT_NE(all.find("setup-remove-2\\setup.exe"), std::string::npos) << rc;
}

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "uninstall_test"); }
