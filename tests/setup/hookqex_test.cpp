// The built-in QEX hook with the real registry and real folders: the decision
// on the destination page, the carrying over at the end, and the REXX option.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../fixtures/ui2/answer.h"
#include "hookqex.h"
#include "osysfile.h"
#include "testing.h"

using namespace testing_util;

namespace {

const char* const QexKey = "Software\\Ovalo\\QEX4";
const char* const RexxKey = "Software\\Enterprise Alternatives\\REXX\\ExecOptions";

std::string DistDir()
{
  // With TARVIK_BUILD unset the result is "Z:\dist".
  const char* build = getenv("TARVIK_BUILD");
  return std::string("Z:") + (build ? build : "") + "\\dist";
}

// The tests call code 0 to have the registry read, then 5 as a page is left, then 7 to carry the
// files over; each step builds on what the hook kept from the one before.
int Hook(int code, int number, HWND window1, HWND window2, INT_PTR value)
{
  return SETUP::NewSetupHookQEX(code, number, window1, window2, 0, value);
}

// The type and value of GlobalSCBs, or -1 when it is missing.
DWORD RexxOption(DWORD* type)
{
  DWORD value = 0, size = sizeof value;
  *type = REG_NONE;
  // Any type is accepted, so a string left in place is reported through type. Data longer than
  // four bytes makes the call fail and also gives -1.
  if (RegGetValueA(HKEY_CURRENT_USER, RexxKey, "GlobalSCBs", RRF_RT_ANY, type, &value, &size) != ERROR_SUCCESS)
    return (DWORD)-1;
  // The string "1" with its terminator has 2 bytes and gives -2, so it cannot pass for a number.
  return size == sizeof value ? value : (DWORD)-2;
}

// Works on the current user's real keys, which are deleted before and after each test. The three
// windows stand for the wizard, its page and the edit field 201, through which a typed destination
// reaches the hook.
class QexHook : public ::testing::Test {
protected:
  TempDir dir{"qextest"};
  std::string old = dir / "Old QEX";
  HWND wizard = nullptr, page = nullptr, field = nullptr;

  static void SetUpTestSuite()
  {
    ResourceModule = LoadLibraryA((DistDir() + "\\setupenglish.dll").c_str());
    ASSERT_NE(ResourceModule, nullptr);
  }
  void SetUp() override
  {
    ASSERT_FALSE(dir.path.empty());
    RegDeleteTreeA(HKEY_CURRENT_USER, QexKey);
    // Takes ExecOptions along, so a GlobalSCBs found later was written by the test or the hook.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Enterprise Alternatives");
    CreateDirectoryA(old.c_str(), nullptr);
    wizard = CreateWindowExA(0, "STATIC", "wizard", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    page = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, wizard, nullptr, nullptr, nullptr);
    field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 20, page, (HMENU)201, nullptr, nullptr);
    ASSERT_TRUE(wizard && page && field);
    // These belong to SETUP and outlive the fixture; without the reset a decision would pass into
    // the next test.
    SETUP::QEXMigrate = 0;
    SETUP::QEXNewFolder = "";
  }
  void TearDown() override
  {
    // Destroys page and field too, being its children.
    DestroyWindow(wizard);
    RegDeleteTreeA(HKEY_CURRENT_USER, QexKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Enterprise Alternatives");
  }
  // The earlier installation's folder as the registry names it, read at code 0.
  void Home(const std::string& path)
  {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QexKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    RegSetValueExA(key, "HomePath", 0, REG_SZ, (const BYTE*)path.c_str(), (DWORD)path.size() + 1);
    RegCloseKey(key);
    Hook(0, 9, nullptr, nullptr, 0);
  }
  // Leaves the destination page (step 3) with folder typed in; a question is
  // answered with answer. True when one was asked; its text goes to text.
  bool Leave(const std::string& folder, int answer, std::string* text = nullptr, int step = 3)
  {
    SetWindowTextA(field, folder.c_str());
    // The parameter answer does not hide the namespace of that name: before "::" only namespaces
    // and types are looked up.
    answer::State state;
    answer::Arm(state, [&](HWND box) {
      // Larger than a path, because the question contains a whole folder name and more text.
      char buffer[4096] = "";
      GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
      if (text) *text = buffer;
      answer::Press(answer)(box);
    });
    // The question is answered inside this call. The result must be 1 whatever the answer, so No
    // does not hold the user on the page.
    EXPECT_EQ(Hook(5, step, wizard, page, 10781), 1);
    // Cleared before state goes out of scope.
    answer::Current() = nullptr;
    return state.done;
  }
};

} // namespace

TEST_F(QexHook, DestinationPageDecidesWhetherToCarryOver)
{
  std::string fresh = dir.Make("fresh");
  dir.Make("withqex");
  WriteBytes(dir / "withqex\\QEX.EXE", "x");
  dir.Make("withphonebk");
  dir.Make("withphonebk\\phonebk");
  std::string upper = old;
  for (char& c : upper) c = (char)toupper((unsigned char)c);
  // Where no question is expected, answer is the one that would spoil after. The vanished home
  // starts at 1 with No planned: a question asked by mistake would turn it to 0. In the first five
  // cases before differs from after, so a hook that leaves QEXMigrate alone fails them.
  struct Case {
    const char* what;
    std::string home; // "" : no HomePath value
    std::string destination;
    int before, answer;
    bool asked;
    int after;
  } cases[] = {
      {"agreed", old, fresh, 0, IDYES, true, 1},
      {"declined", old, fresh, 1, IDNO, true, 0},
      {"old home apart from case", old, upper, 1, IDYES, false, 0},
      {"destination holds qex.exe", old, dir / "withqex", 1, IDYES, false, 0},
      {"destination holds phonebk", old, dir / "withphonebk", 1, IDYES, false, 0},
      {"old home vanished", dir / "gone", fresh, 1, IDNO, false, 1},
      {"no earlier installation", "", fresh, 0, IDYES, false, 0},
  };
  for (const Case& c : cases) {
    RegDeleteTreeA(HKEY_CURRENT_USER, QexKey);
    // Code 0 is called without a HomePath as well, so the hook reads the registry anew and does
    // not go on with the home of the previous case.
    if (c.home.empty())
      Hook(0, 9, nullptr, nullptr, 0);
    else
      Home(c.home);
    SETUP::QEXMigrate = c.before;
    EXPECT_EQ(Leave(c.destination, c.answer), c.asked) << c.what;
    EXPECT_EQ(SETUP::QEXMigrate, c.after) << c.what;
    // The destination is noted in every case, whether or not a question came.
    EXPECT_EQ(std::string(SETUP::QEXNewFolder.Buffer), c.destination) << c.what;
  }
}

TEST_F(QexHook, OnlyTheDestinationPageWithAFolderCounts)
{
  Home(old);
  std::string fresh = dir.Make("fresh");
  // Starts at 1 with No planned below, so a wrong question would show here as 0 as well as in the
  // result of Leave.
  SETUP::QEXMigrate = 1;
  EXPECT_FALSE(Leave(fresh, IDNO, nullptr, 2));
  EXPECT_FALSE(Leave("", IDNO));
  EXPECT_EQ(SETUP::QEXMigrate, 1);
  EXPECT_EQ(SETUP::QEXNewFolder.Length(), 0);
}

TEST_F(QexHook, QuestionShowsALongFolderWhole)
{
  // As long as a folder may be: with the question around it, more than a
  // path-sized buffer holds.
  std::string deep = old;
  // Each turn adds 41 characters and stops once the length is 208 or more, which keeps room for an
  // 8.3 file name below MAX_PATH. From 50 the lengths are 91, 132, 173 and 214; then 214 + 40 is
  // no longer below 248.
  for (char c = 'a'; deep.size() + 40 < MAX_PATH - 12; c++) {
    deep += "\\" + std::string(40, c);
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
  }
  Home(deep);
  std::string text;
  ASSERT_TRUE(Leave(dir.Make("fresh"), IDNO, &text));
  EXPECT_NE(text.find(deep), std::string::npos) << text;
  // Proves that the text really outgrew a path-sized buffer; a shorter one would make the check
  // above say little.
  EXPECT_GT(text.size(), (size_t)MAX_PATH);
  // A percent sign left over would be a placeholder not filled in. This needs a temporary folder
  // without one in its path.
  EXPECT_EQ(text.find("%"), std::string::npos) << text;
}

TEST_F(QexHook, CarryingOverCopiesBothTreesAndThePhonebook)
{
  // The parent comes before its subfolder, since CreateDirectoryA makes one level at a time.
  for (const char* d : {"OPTIONS", "OPTIONS\\sub", "SCRIPT"}) CreateDirectoryA((old + "\\" + d).c_str(), nullptr);
  WriteBytes(old + "\\OPTIONS\\a.ini", "from old");
  WriteBytes(old + "\\OPTIONS\\sub\\b.ini", "b");
  WriteBytes(old + "\\SCRIPT\\s.rex", "s");
  WriteBytes(old + "\\PHONEBK", "numbers");
  std::string fresh = dir.Make("fresh");
  dir.Make("fresh\\OPTIONS");
  // The same file exists on both sides with different contents, which shows that the old one
  // replaces the installed one.
  WriteBytes(fresh + "\\OPTIONS\\a.ini", "installed");
  HKEY key;
  RegCreateKeyExA(HKEY_CURRENT_USER, RexxKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  // Written as a string on purpose: the hook has to change the type to REG_DWORD as well as the
  // value to 0.
  RegSetValueExA(key, "GlobalSCBs", 0, REG_SZ, (const BYTE*)"1", 2);
  RegCloseKey(key);

  Home(old);
  ASSERT_TRUE(Leave(fresh, IDYES));
  // No page is passed here; the destination is the one kept when the page was left.
  EXPECT_EQ(Hook(7, 0, wizard, nullptr, 0), 1);
  EXPECT_EQ(ReadBytes(fresh + "\\OPTIONS\\a.ini"), "from old");
  EXPECT_EQ(ReadBytes(fresh + "\\OPTIONS\\sub\\b.ini"), "b");
  EXPECT_EQ(ReadBytes(fresh + "\\SCRIPT\\s.rex"), "s");
  EXPECT_EQ(ReadBytes(fresh + "\\PHONEBK"), "numbers");
  DWORD type;
  EXPECT_EQ(RexxOption(&type), 0u);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
}

TEST_F(QexHook, WithoutMigrationOrWithPartsMissingTheOptionIsStillReset)
{
  WriteBytes(old + "\\PHONEBK", "numbers");
  CreateDirectoryA((old + "\\OPTIONS").c_str(), nullptr);
  WriteBytes(old + "\\OPTIONS\\a.ini", "a");
  std::string declined = dir.Make("declined"), agreed = dir.Make("agreed");
  Home(old);

  // SetUp removed the option, so the 0 read below was created by code 7 although nothing was
  // carried over.
  ASSERT_TRUE(Leave(declined, IDNO));
  Hook(7, 0, wizard, nullptr, 0);
  EXPECT_FALSE(Exists(declined + "\\PHONEBK"));
  EXPECT_FALSE(Exists(declined + "\\OPTIONS"));
  DWORD type;
  EXPECT_EQ(RexxOption(&type), 0u);
  EXPECT_EQ(type, (DWORD)REG_DWORD);

  // No SCRIPT folder in the old home: the rest is carried over all the same.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Enterprise Alternatives");
  // The home read before the first round still serves. With the key deleted again, the option
  // checked at the end must come from this second round.
  ASSERT_TRUE(Leave(agreed, IDYES));
  Hook(7, 0, wizard, nullptr, 0);
  EXPECT_EQ(ReadBytes(agreed + "\\PHONEBK"), "numbers");
  EXPECT_EQ(ReadBytes(agreed + "\\OPTIONS\\a.ini"), "a");
  EXPECT_FALSE(Exists(agreed + "\\SCRIPT"));
  EXPECT_EQ(RexxOption(&type), 0u);
}

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "hookqex_test"); }
