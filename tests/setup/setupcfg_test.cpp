// setup.cfg as the install flow reads it: defaults, language variants, lists
// and fields, the default folder, the installation mode from an earlier
// installation, the destinations the copy may use, and the licence text.

#include <cstdlib>
#include <string>

#include "install/install.h"
#include "install/installrules.h"
#include "osys.h"
#include "setuptable.h"
#include "testing.h"

using namespace testing_util;

namespace {

// An unset TARVIK_BUILD is replaced by an empty text first, because a std::string must not be
// constructed from a null pointer.
std::string Dist(const char* file)
{
  const char* build = getenv("TARVIK_BUILD");
  return HostPath(std::string(build ? build : "") + "/dist/" + file);
}

// A language library as ResourceModule, and setup.exe as ProgramInstance
// (which holds the built-in licence texts), for the lifetime of the object.
class Language {
public:
  // Loading as data files gives access to the resources without running any code of the modules.
  // The old globals are copied in the initialiser list, before the body overwrites them.
  explicit Language(const char* file)
      : library(LoadLibraryExA(Dist(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)),
        program(LoadLibraryExA(Dist("setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)),
        oldlibrary(ResourceModule), oldprogram(ProgramInstance)
  {
    ResourceModule = library;
    ProgramInstance = program;
  }
  // The globals are put back before the modules are freed, so they do not point at an unloaded
  // module. As each object restores what it found, objects can be nested as long as the inner one
  // ends first.
  ~Language()
  {
    ResourceModule = oldlibrary;
    ProgramInstance = oldprogram;
    FreeLibrary(library);
    FreeLibrary(program);
  }
  // A failed load leaves a null handle. Tests ask this first, since a missing library would
  // otherwise show up only as wrong texts.
  bool Loaded() const { return library && program; }

private:
  HMODULE library, program, oldlibrary;
  HINSTANCE oldprogram;
};

// Loading replaces the earlier contents, so a test can call this several times and keys of the
// previous text are gone. A failed ASSERT in here leaves only this helper; the calling test goes
// on.
void LoadSetupTable(const std::string& text)
{
  WriteBytes("setup.cfg", text);
  ASSERT_EQ(SetupTable.Load("setup.cfg"), 1);
}

// Absent and empty are different states: "NoFinalPopup=" stays empty although a default of "0" is
// offered, while the missing DesktopIcon takes its "1".
TEST(SetupTable, DefaultsFillOnlyWhatIsAbsent)
{
  LoadSetupTable("AppName=Tool\nNoFinalPopup=\nAdvertise=ad.cfg\n");
  EXPECT_EQ(Bytes(SetupValue("AppName", "")), "Tool");
  EXPECT_EQ(Bytes(SetupValue("NoFinalPopup", "0")), "") << "an empty value is a value";
  EXPECT_EQ(Bytes(SetupValue("advertise", "")), "ad.cfg") << "keys ignore case";
  EXPECT_EQ(Bytes(SetupValue("DesktopIcon", "1")), "1");
  EXPECT_TRUE(SetupTable.Exists("DesktopIcon")) << "the default is stored in the table";
  // Read once without a default (null), the key still takes a default later.
  EXPECT_EQ(Bytes(SetupValue("StartmenuUninstall")), "<null>");
  EXPECT_EQ(Bytes(SetupValue("StartmenuUninstall", "0")), "0");

  // The default for Product may go into this separate table only; the check on SetupTable shows
  // that it did not end up there.
  HASH other;
  EXPECT_EQ(Bytes(TableValue(other, "Product", "")), "");
  EXPECT_FALSE(SetupTable.Exists("Product")) << "TableValue works on the table it is given";
}

// Escapes are undone twice, once by the C++ compiler and once by the table: four backslashes here
// are two in the file and one in the value. The star is still part of the value at this point.
TEST(SetupTable, ValuesAreUnescaped)
{
  LoadSetupTable("InstallPath=*D:\\\\Tools\\\\Product\nWelcomeMsg=One\\nTwo\n");
  EXPECT_EQ(Bytes(SetupValue("InstallPath")), "*D:\\Tools\\Product");
  EXPECT_EQ(Bytes(SetupValue("WelcomeMsg")), "One\nTwo");
}

struct VariantCase {
  const char* library;
  const char* appname;
  const char* welcome; // "<null>" when the key is gone
};

class LanguageVariants : public testing::TestWithParam<VariantCase> {};

// The suffix ignores case, as "appname.ger" shows. A key for the current language replaces the
// plain one, or creates it when there is none, as WelcomeMsg does for French. Afterwards no key
// with a dot is left, so "Odd.Key.Name" disappears too although it names no language.
TEST_P(LanguageVariants, SuffixedKeyOverridesForItsLanguageOnly)
{
  Language language(GetParam().library);
  ASSERT_TRUE(language.Loaded());
  LoadSetupTable(
      "AppName=Plain\n"
      "AppName.ENG=English\n"
      "appname.ger=Deutsch\n"
      "WelcomeMsg.FRE=Bonjour\n"
      "Odd.Key.Name=x\n");
  ApplyLanguageKeys(SetupTable);
  EXPECT_EQ(Bytes(SetupValue("AppName")), GetParam().appname);
  EXPECT_EQ(Bytes(SetupValue("WelcomeMsg")), GetParam().welcome);
  STRINGARRAY keys = SetupTable.Keys();
  for (const std::string& key : Items(keys)) EXPECT_EQ(key.find('.'), std::string::npos) << key;
}

// Hungarian has no key of its own in the text, so it shows the fallback: the plain AppName stays
// and WelcomeMsg is null.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageVariants,
                         testing::Values(VariantCase{"setupenglish.dll", "English", "<null>"},
                                         VariantCase{"setupgerman.dll", "Deutsch", "<null>"},
                                         VariantCase{"setupfrench.dll", "Plain", "Bonjour"},
                                         VariantCase{"setuphungarian.dll", "Plain", "<null>"}));

// Lists drop empty items, but fields keep them because their position counts. "Name;;" has three
// fields numbered from 0: fields 1 and 2 are empty, and field 3 is null because it does not exist.
TEST(SetupTable, ListsSkipEmptyItemsAndFieldsMayBeAbsent)
{
  struct {
    const char* list;
    std::vector<std::string> items;
  } lists[] = {
      {"a.txt||b.txt|", {"a.txt", "b.txt"}},
      {"|", {}},
      {"", {}},
      {"one", {"one"}},
  };
  for (auto& c : lists) {
    STRINGARRAY items = ListItems(STRING(c.list));
    EXPECT_EQ(Items(items), c.items) << c.list;
  }
  STRINGARRAY none = ListItems(STRING());
  EXPECT_EQ(none.Count(), 0);

  struct {
    const char* item;
    int n;
    const char* field;
  } fields[] = {
      {"Name;prog.exe;-x;icon.ico:2", 0, "Name"},
      {"Name;prog.exe;-x;icon.ico:2", 3, "icon.ico:2"},
      {"Name;;", 1, ""},
      {"Name;;", 2, ""},
      {"Name;;", 3, "<null>"},
      {"Name", 1, "<null>"},
  };
  for (auto& c : fields) EXPECT_EQ(Bytes(ItemField(STRING(c.item), c.n)), c.field) << c.item << " " << c.n;
}

// A star marks a complete path that is used without the star. Any other path is put behind the
// program files folder, and a missing one gives that folder alone.
TEST(SetupTable, InstallPathWithAndWithoutStar)
{
  STRING programfiles = GetWin32SystemPath(2);
  ASSERT_TRUE(programfiles.NotNull());
  // The expected paths below are joined without a separator, so they rely on this trailing
  // backslash.
  ASSERT_EQ(programfiles[programfiles.Length() - 1], '\\');

  LoadSetupTable("InstallPath=*D:\\\\Tools\\\\Product\n");
  EXPECT_EQ(Bytes(DefaultInstallFolder()), "D:\\Tools\\Product");
  LoadSetupTable("InstallPath=Maker\\\\Product\n");
  EXPECT_EQ(Bytes(DefaultInstallFolder()), Bytes(programfiles) + "Maker\\Product");
  LoadSetupTable("AppName=x\n");
  EXPECT_EQ(Bytes(DefaultInstallFolder()), Bytes(programfiles));
}

// Only the last folder name is kept, whichever slash is used and with or without one at the end.
// "*D:\" has no folder below the root, so the name comes from AppName, which is why the table is
// loaded first.
TEST(SetupTable, PerUserFolderTakesTheLastFolderOfInstallPath)
{
  LoadSetupTable("AppName=Tool\n");
  struct {
    const char* installpath;
    const char* folder;
  } cases[] = {
      {"*D:\\Tools\\Product", "C:\\Users\\u\\AppData\\Local\\Programs\\Product"},
      {"Maker\\Product\\", "C:\\Users\\u\\AppData\\Local\\Programs\\Product"},
      {"Maker/Product", "C:\\Users\\u\\AppData\\Local\\Programs\\Product"},
      {"*D:\\", "C:\\Users\\u\\AppData\\Local\\Programs\\Tool"}, // no folder: AppName
      {nullptr, "C:\\Users\\u\\AppData\\Local\\Programs\\Tool"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Bytes(UserInstallFolder(STRING(c.installpath), STRING("C:\\Users\\u\\AppData\\Local\\Programs"))),
              c.folder)
        << NullGuard(c.installpath, "test");
}

// Equal versions offer repair, an older installed one update, and a newer one both with the mode
// unchanged. The comparison goes character by character: "1.10" against "1.9" is decided at '1'
// before '9', so 1.10 counts as older. A missing version is compared as "<NULL>", whose '<' sorts
// after the digits.
TEST(InstallMode, EarlierInstallationDecidesModeAndRadios)
{
  struct {
    const char* path;      // UninstallPath, null when absent
    const char* installed; // DisplayVersion, null when absent
    const char* version;   // AppVersion
    const char* mode;      // null: unchanged
    bool repair, update;
  } cases[] = {
      {nullptr, "1.0", "1.0", nullptr, false, false}, // no installation
      {"C:\\P", "1.0", "1.0", "1", true, false},
      {"C:\\P", "1.0B", "1.0b", "1", true, false},    // case is ignored
      {"C:\\P", "1.0", "1.1", "2", false, true},
      {"C:\\P", "1.10", "1.9", "2", false, true},     // text order, not numeric
      {"C:\\P", "2.0", "1.0", nullptr, true, true},   // newer installed
      {"C:\\P", nullptr, "1.0", nullptr, true, true}, // "<NULL>" sorts after "1.0"
      {"C:\\P", "1.0", nullptr, "2", false, true},    // "1.0" before "<NULL>"
  };
  for (auto& c : cases) {
    MODECHOICE m = ChooseMode(STRING(c.path), STRING(c.installed), STRING(c.version));
    std::string name = std::string(c.path ? c.path : "-") + " " + (c.installed ? c.installed : "-") + " " +
                       (c.version ? c.version : "-");
    // EXPECT_STREQ takes two null pointers as equal and null as different from any text, so the
    // rows with an unchanged mode need no separate check.
    EXPECT_STREQ(m.Mode, c.mode) << name;
    EXPECT_EQ(m.RepairEnabled, c.repair) << name;
    EXPECT_EQ(m.UpdateEnabled, c.update) << name;
  }
}

// A usable folder needs a drive with a slash, or a server and share, and at least one folder below
// that. "C:Tool" and "\Tool" depend on the current folder or drive. The two paths with ".." begin
// below the root but lead back to it.
TEST(Destination, OnlyAbsoluteFoldersBelowARoot)
{
  struct {
    const char* folder;
    bool usable;
  } cases[] = {
      {"C:\\Program Files\\Tool", true},
      {"d:/tools/x", true},
      {"C:\\Tool\\", true},
      {"\\\\server\\share\\Tool", true},
      {"C:\\", false},
      {"C:/", false},
      {"C:", false},
      {"C:Tool", false},
      {"\\Tool", false},
      {"Tool", false},
      {"..\\Tool", false},
      {"", false},
      {"C:\\Tool\\..", false},
      {"C:\\Tool\\..\\..\\", false},
      {"\\\\server\\share", false},
      {"\\\\server\\share\\", false},
      {"\\\\server", false},
      {"\\\\", false},
  };
  for (auto& c : cases) EXPECT_EQ(IsUsableInstallFolder(c.folder), c.usable) << c.folder;
  EXPECT_FALSE(IsUsableInstallFolder(nullptr));
}

TEST(Licence, FileOfTheLanguageOrTheBuiltInText)
{
  // This title is what the licence text shows in place of $PROGRAM.
  ProductTitle = "Tool 2.0";
  WriteBytes("LICENSE.TXT", "English for $PROGRAM.\nLine two\r\nLine three\n");
  WriteBytes("LICENSEFR.TXT", "Licence de $PROGRAM");
  // The German case below needs this file to be absent, or it would not reach the built-in text.
  DeleteFileA("LIZENZ.TXT");
  {
    Language language("setupenglish.dll");
    ASSERT_TRUE(language.Loaded());
    // A lone LF becomes CR LF, while the CR LF after "Line two" stays as it is and does not gain a
    // second CR.
    EXPECT_EQ(Bytes(LicenceText()), "English for Tool 2.0.\r\nLine two\r\nLine three\r\n");
  }
  {
    Language language("setupfrench.dll");
    EXPECT_EQ(Bytes(LicenceText()), "Licence de Tool 2.0");
  }
  {
    // German reads only LIZENZ.TXT: without it, the built-in German text.
    Language language("setupgerman.dll");
    std::string text = Bytes(LicenceText());
    // The files written above are only a few dozen characters long, so this size shows that the
    // text did not come from one of them.
    EXPECT_GT(text.size(), 4000u);
    EXPECT_NE(text.find("Tool 2.0"), std::string::npos);
    EXPECT_EQ(text.find("$PROGRAM"), std::string::npos);
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\n') {
        // The test for i > 0 comes first so that a line feed at the very start is reported and
        // nothing before the text is read.
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }
    }
    std::string english;
    // The English file has to go first, otherwise LicenceText would return it instead of the
    // built-in English text.
    DeleteFileA("LICENSE.TXT");
    {
      // Nested inside the German object: when this block ends, the German library is current
      // again. The text is copied into a std::string, so it outlasts the module it was read from.
      Language en("setupenglish.dll");
      english = Bytes(LicenceText());
    }
    EXPECT_GT(english.size(), 4000u);
    EXPECT_NE(english, text) << "the two built-in texts differ";
  }
  DeleteFileA("LICENSEFR.TXT");
}

// The line ends at the first CR or LF, so a text that starts with a line feed gives an empty line.
// A null text also gives an empty string, not null.
TEST(WelcomeText, OnlyTheFirstLine)
{
  struct {
    const char* text;
    const char* line;
  } cases[] = {{"One\r\nTwo", "One"}, {"One\rTwo", "One"}, {"One\nTwo", "One"}, {"One", "One"}, {"", ""}, {"\nx", ""}};
  for (auto& c : cases) EXPECT_EQ(Bytes(FirstLine(STRING(c.text))), c.line) << c.text;
  EXPECT_EQ(Bytes(FirstLine(STRING())), "");
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "setupcfg"); }
