// Program start: splitting the command line, the argument table with the
// commandline.ini files, the option functions, the language choice, the start
// delay and the language library.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "testing.h"

using testing_util::CurrentDirectory;
using testing_util::InFolder;
using testing_util::Lines;
using testing_util::Message;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

namespace {

// One run of the argument parsing for a module name and a command line.
struct Parsed {
  // The parser takes a writable buffer, so the constant command line is copied first. The copy
  // stays a member so that pointers into it that end up in argv remain valid as long as the Parsed
  // object lives.
  std::vector<char> copy;
  // The slots start as the non-null pointer 1. A null found at argv[count] afterwards must
  // therefore have been written by ParseArguments and cannot be left over from the setup.
  std::vector<char*> argv = std::vector<char*>(ARGVECTOR_SIZE, reinterpret_cast<char*>(1));
  char modulebuffer[256] = "";
  int count = 0;

  // The buffersize value is passed on unchecked while modulebuffer is fixed at 256 bytes, so a
  // caller must not give more than 256. Since argv[0] may point into modulebuffer, a copied Parsed
  // would still point into the object it was copied from.
  Parsed(const std::string& module, const std::string& commandline, int buffersize = 256)
      : copy(commandline.begin(), commandline.end())
  {
    // The vector holds the characters without a terminator. It has to be added before copy.data()
    // is taken, because push_back can move the storage.
    copy.push_back(0);
    count = ParseArguments(module.c_str(), modulebuffer, buffersize, copy.data(), argv.data());
  }
  // Starts at 1 because argv[0] is the module name. The result holds copies of the texts, so it
  // can be compared or kept independently of the buffers.
  std::vector<std::string> Words() const
  {
    std::vector<std::string> words;
    for (int i = 1; i < count; i++) words.push_back(argv[i]);
    return words;
  }
};

// The texts of the argument table up to its first entry without text.
std::vector<std::string> Table()
{
  std::vector<std::string> entries;
  // The table is global and reflects the latest ParseArguments call. An entry with an empty text
  // still counts as an entry, and only one without text ends the walk, which is why the words ""
  // of the quoted cases show up here.
  for (int i = 0; i < ARGTABLE_SIZE && ArgTable[i].NotNull(); i++) entries.push_back(static_cast<const char*>(ArgTable[i]));
  return entries;
}

// The messages of a log file, without prefixes.
std::vector<std::string> LogMessages(const std::string& path)
{
  std::vector<std::string> messages;
  for (const std::string& line : Lines(ReadBytes(path))) messages.push_back(Message(line));
  return messages;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
  // Compares whole messages, so "Program Argument 1= a" is not satisfied by "Program Argument 1=
  // ab". Log checks must spell out the complete line.
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// ------------------------------------------------------------ splitting

struct SplitCase {
  // Becomes part of the test's name, so it must be unique within the suite and made of letters and
  // digits.
  const char* name;
  const char* commandline;
  std::vector<std::string> words;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, WordsOfTheCommandLine)
{
  const SplitCase& c = GetParam();
  TempDir dir;
  InFolder in(dir.path);
  std::string module = dir / "prog.exe";
  Parsed p(module, c.commandline);
  EXPECT_EQ(p.Words(), c.words);
  // The count includes the program name: for the words a and b it is 3, with argv[3] as the
  // closing null.
  EXPECT_EQ(p.count, static_cast<int>(c.words.size()) + 1);
  // Compares addresses, not texts: a module name that fits is placed in the caller's buffer and
  // argv[0] points there. The next check compares the text.
  EXPECT_EQ(p.argv[0], p.modulebuffer);
  EXPECT_EQ(std::string(p.modulebuffer), module);
  EXPECT_EQ(p.argv[p.count], nullptr);
  std::vector<std::string> table = {module};
  // The fresh folder holds no commandline.ini, so the table must be exactly the module path
  // followed by the words. The module path replaces whatever program name the command line began
  // with.
  table.insert(table.end(), c.words.begin(), c.words.end());
  EXPECT_EQ(Table(), table);
}

// A quote counts only at the start of a word, where it runs to the next quote or the end of the
// line. So "a"b gives a and b without a blank between them, while a"b c" splits at the blank into
// a"b and c" with the quotes kept. Only blanks separate words; tabs stay part of them.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Split,
    testing::Values(SplitCase{"NoArguments", "prog.exe", {}},
                    SplitCase{"OnlyBlanks", "   ", {}},
                    SplitCase{"Empty", "", {}},
                    SplitCase{"QuotedProgram", "\"C:\\Program Files\\prog.exe\" a", {"a"}},
                    SplitCase{"Blanks", "   prog.exe   a    b   ", {"a", "b"}},
                    SplitCase{"QuotedWords", "prog.exe \"-remove\" \"My Key\"", {"-remove", "My Key"}},
                    SplitCase{"QuoteEndsAWord", "prog.exe \"a\"b c", {"a", "b", "c"}},
                    SplitCase{"QuoteInsideAWord", "prog.exe a\"b c\"", {"a\"b", "c\""}},
                    SplitCase{"TabsAreOrdinary", "prog.exe a\tb\t \tc", {"a\tb\t", "\tc"}},
                    SplitCase{"UnclosedQuote", "prog.exe a \"rest of  the line", {"a", "rest of  the line"}},
                    SplitCase{"LoneQuoteAtEnd", "prog.exe a \"", {"a", ""}},
                    SplitCase{"EmptyQuoted", "prog.exe \"\" b", {"", "b"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(SplitLimits, WordsBeyondTheVectorAreLoggedAsDropped)
{
  TempDir dir;
  InFolder in(dir.path);
  std::string line = "prog.exe /LOGIT";
  // The number in each word equals its argument index: prog.exe is 0, /LOGIT is 1 and w2 is 2.
  // That lets the dropped messages below be built from the loop counter alone.
  for (int i = 2; i < 300; i++) line += " w" + std::to_string(i);
  Parsed p(dir / "prog.exe", line);
  // One slot of the vector is kept for the closing null, so the count stops at ARGVECTOR_SIZE - 1
  // and the last word kept has the index ARGVECTOR_SIZE - 2.
  ASSERT_EQ(p.count, ARGVECTOR_SIZE - 1);
  EXPECT_EQ(p.argv[p.count], nullptr);
  EXPECT_EQ(std::string(p.argv[p.count - 1]), "w" + std::to_string(ARGVECTOR_SIZE - 2));
  std::vector<std::string> table = Table();
  ASSERT_EQ(table.size(), static_cast<size_t>(ARGTABLE_SIZE - 1));
  EXPECT_FALSE(ArgTable[ARGTABLE_SIZE - 1].NotNull());
  // Logging is global and was switched on by /LOGIT in the parsed line, so it outlasts the Parsed
  // object. It is closed before the log file is read.
  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> log = LogMessages(dir / "logit.log");
  // The first word without room has the index ARGVECTOR_SIZE - 1. The loop checks something only
  // while ARGVECTOR_SIZE is at most 300, the number of arguments in the line.
  for (int i = ARGVECTOR_SIZE - 1; i < 300; i++)
    EXPECT_TRUE(Has(log, "Program Argument " + std::to_string(i) + " dropped (no room): w" + std::to_string(i))) << i;
}

TEST(SplitLimits, FileLinesBeyondTheTableAreLoggedAsDropped)
{
  TempDir dir;
  InFolder in(dir.path);
  std::string ini;
  for (int i = 0; i < 20; i++) ini += "line" + std::to_string(i) + "\r\n";
  WriteBytes(dir / "commandline.ini", ini);
  std::string line = "prog.exe /LOGIT";
  // The words take the indexes 0 to ARGTABLE_SIZE - 12 and the last entry of the table stays
  // without text. That leaves ARGTABLE_SIZE - 11 to ARGTABLE_SIZE - 2 for line0 to line9.
  int words = ARGTABLE_SIZE - 11; // room for 10 file lines
  for (int i = 2; i < words; i++) line += " w" + std::to_string(i);
  Parsed p(dir / "prog.exe", line);
  EXPECT_EQ(p.count, words);
  std::vector<std::string> table = Table();
  ASSERT_EQ(table.size(), static_cast<size_t>(ARGTABLE_SIZE - 1));
  EXPECT_EQ(table.back(), "line9");
  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> log = LogMessages(dir / "logit.log");
  EXPECT_TRUE(Has(log, "Program Argument " + std::to_string(ARGTABLE_SIZE - 2) + "= line9"));
  // File lines go on with the numbering of the words, so line i has the index ARGTABLE_SIZE - 11 +
  // i. For line10 this is ARGTABLE_SIZE - 1, the entry that must stay without text, and from there
  // on lines are dropped.
  for (int i = 10; i < 20; i++)
    EXPECT_TRUE(Has(log, "Program Argument " + std::to_string(ARGTABLE_SIZE - 11 + i) + " dropped (no room): line" +
                             std::to_string(i)))
        << i;
}

TEST(SplitLimits, ALongModuleNameIsNotCut)
{
  TempDir dir;
  // The file name alone has 304 characters and cannot fit the 256 bytes of modulebuffer. Only the
  // text of argv[0] is compared here, not its address as in the Split test.
  std::string module = dir / (std::string(300, 'm') + ".exe");
  Parsed p(module, "prog.exe a", 256);
  EXPECT_EQ(std::string(p.argv[0]), module);
  EXPECT_EQ(Table()[0], module);
  EXPECT_EQ(std::string(p.argv[1]), "a");
}

// ------------------------------------------------------ commandline.ini

TEST(CommandLineFiles, BothFilesInOrderAndASwitchActsAtOnce)
{
  TempDir dir;
  InFolder in(dir.path);
  // Blanks and tabs around a line are cut, and a blank inside it does not split it: My Key stays
  // one entry. The empty line between the two options adds no entry.
  WriteBytes(dir / "commandline.ini", "  /LOGIT \t\r\n\r\n-remove\r\nMy Key\r\n");
  std::string longline(40000, 'L');
  // Unlike an empty line, the first line, made only of blanks and a tab, becomes an entry with
  // empty text. Lines may end in a bare line feed, the last one needs no line end, and the long
  // line must arrive whole.
  WriteBytes(dir / "setup_commandline.ini", " \t \n/LANG:7\n" + longline + "\nlast without line end");
  // The capital extension checks that .EXE is recognised in either case; the base name setup then
  // gives setup_commandline.ini.
  std::string module = dir / "setup.EXE";
  Parsed p(module, "setup.exe /first");
  EXPECT_EQ(p.count, 2) << "file lines are not counted";
  EXPECT_EQ(p.argv[2], nullptr) << "file lines are not in the vector";
  std::vector<std::string> expected = {module, "/first", "/LOGIT", "-remove", "My Key", "", "/LANG:7", longline,
                                       "last without line end"};
  EXPECT_EQ(Table(), expected);
  // An option on one file line takes its value from the next entry of the table, just as it would
  // from the next word of a command line.
  EXPECT_EQ(GetArgValue("REMOVE", 0), "My Key");
  EXPECT_TRUE(TestArgValue("LANG", 0));

  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> log = LogMessages(dir / "logit.log");
  // The first file switched logging on: what came before is not logged, all after is.
  EXPECT_FALSE(Has(log, "Trying " + dir / "commandline.ini"));
  EXPECT_TRUE(Has(log, "Processing " + dir / "commandline.ini" + " done"));
  EXPECT_TRUE(Has(log, "Trying " + dir / "setup_commandline.ini"));
  EXPECT_TRUE(Has(log, "Processing " + dir / "setup_commandline.ini" + " done"));
  // Entries 0 and 1 were stored before /LOGIT was read from the file, yet their lines are expected
  // in the log. The table is thus logged after the files are read, not entry by entry as it fills.
  for (size_t i = 0; i < expected.size(); i++) {
    if (expected[i].size() > 8000) continue; // longer than a log line
    EXPECT_TRUE(Has(log, "Program Argument " + std::to_string(i) + "= " + expected[i])) << i;
  }
}

TEST(CommandLineFiles, OnlyAnExeHasTheSecondFile)
{
  TempDir dir;
  InFolder in(dir.path);
  // Both names that might be derived from prog.com exist, so a wrong derivation would add /never
  // to the table and make its size 3 or more.
  WriteBytes(dir / "prog_commandline.ini", "/never\r\n");
  WriteBytes(dir / "prog.com_commandline.ini", "/never\r\n");
  // Here /LOGIT stands on the command line and is active before the first file is tried. That is
  // why the Trying line for commandline.ini is expected here but not in the test before.
  Parsed p(dir / "prog.com", "prog.com /LOGIT");
  EXPECT_EQ(Table().size(), 2u);
  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> log = LogMessages(dir / "logit.log");
  EXPECT_TRUE(Has(log, "Trying " + dir / "commandline.ini"));
  EXPECT_FALSE(Has(log, "Processing " + dir / "commandline.ini" + " done")) << "a missing file is passed over";
  for (const std::string& line : log) EXPECT_EQ(line.find("_commandline.ini"), std::string::npos) << line;
}

// ---------------------------------------------------- development tree

struct TreeCase {
  const char* name;
  const char* build;  // folder of the program below the project folder
  bool mainsource;    // the project folder holds main.cpp
  // True when the build folder is taken off the path, making the project folder the program
  // directory.
  bool stripped;
};

class DevelopmentTree : public testing::TestWithParam<TreeCase> {};

TEST_P(DevelopmentTree, ProgramDirectory)
{
  const TreeCase& c = GetParam();
  TempDir dir;
  InFolder in(dir.path);
  std::string project = dir.Make("project");
  std::string build = dir.Make(std::string("project\\") + c.build);
  // An empty file is enough, as only the presence of main.cpp counts.
  if (c.mainsource) WriteBytes(project + "\\main.cpp", "");
  WriteBytes(project + "\\commandline.ini", "/fromproject\r\n");
  Parsed p(build + "\\prog.exe", "prog.exe");
  std::string expected = c.stripped ? project : build;
  EXPECT_EQ(std::string(ProgramDirectory), expected);
  // ParseArguments also moves the process to the program directory. The comparison ignores case
  // because Windows may report a path in different case than it was given.
  EXPECT_EQ(_stricmp(CurrentDirectory().c_str(), expected.c_str()), 0) << CurrentDirectory();
  EXPECT_EQ(TestArg("fromproject"), c.stripped ? 1 : 0) << "commandline.ini is read from the program directory";
}

INSTANTIATE_TEST_SUITE_P(Folders, DevelopmentTree,
                         testing::Values(TreeCase{"Release", "Release", true, true},
                                         TreeCase{"Debug", "Debug", true, true},
                                         TreeCase{"Debug2", "Debug2", true, true},
                                         TreeCase{"Release2AnyCase", "rELEASE2", true, true},
                                         TreeCase{"NoMainSource", "Release", false, false},
                                         TreeCase{"OtherFolder", "Release3", true, false},
                                         TreeCase{"NotAtTheEnd", "Release.old", true, false}),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST(DevelopmentTreeRule, AProgramWithoutFolderRunsInTheCurrentOne)
{
  TempDir dir;
  InFolder in(dir.path);
  Parsed p("prog.exe", "prog.exe");
  EXPECT_EQ(std::string(ProgramDirectory), ".");
  EXPECT_EQ(Table()[0], "prog.exe");
}

// ------------------------------------------------------------- options

struct OptionCase {
  const char* commandline;
  const char* function; // "arg", "count" or "value"
  const char* name;
  // Counts matches from 0, not positions in the table; TestArg takes no index, so it is unused for
  // "arg".
  int index;
  int result;           // of TestArg and TestArgValue; for GetArgValue 1 when a value exists
  const char* value;    // GetArgValue's text
};

void CheckOption(const OptionCase& c)
{
  TempDir dir;
  InFolder in(dir.path);
  Parsed p(dir / "prog.exe", std::string("prog.exe /LOGIT ") + c.commandline);
  std::string function = c.function;
  std::string logline;
  if (function == "arg") {
    EXPECT_EQ(TestArg(c.name), c.result);
    logline = "TestArg(\"" + std::string(c.name) + "\") returned " + std::to_string(c.result);
  } else if (function == "count") {
    EXPECT_EQ(TestArgValue(c.name, c.index), c.result);
    logline = "TestArgValue(\"" + std::string(c.name) + "\", " + std::to_string(c.index) + ") returned " +
              std::to_string(c.result);
  } else {
    STRING value = GetArgValue(c.name, c.index);
    EXPECT_EQ(value.NotNull(), c.result == 1);
    if (c.result) {
      EXPECT_EQ(std::string(value), c.value);
    }
    logline = "GetArgValue(\"" + std::string(c.name) + "\", " + std::to_string(c.index) + ") returned " +
              (c.result ? c.value : "<NULL>");
  }
  LogSwitch("/LOGITCLOSE");
  EXPECT_TRUE(Has(LogMessages(dir / "logit.log"), logline)) << logline;
}

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, Match) { CheckOption(GetParam()); }

// TestArg wants the whole name, so /REMOVEALL is no REMOVE, while TestArgValue accepts it as a
// prefix. With a slash the value is the rest of the word less one colon: /LANG::x gives :x and
// /lang gives "". With a dash it is the next entry, so a final -remove has no value at all.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(OptionCase{"", "arg", "AUTODIR", 0, 0, nullptr},
                    OptionCase{"/autodir", "arg", "AUTODIR", 0, 1, nullptr},
                    OptionCase{"-AutoDir", "arg", "autodir", 0, 1, nullptr},
                    OptionCase{"AUTODIR", "arg", "AUTODIR", 0, 0, nullptr},
                    OptionCase{"/REMOVEALL", "arg", "REMOVE", 0, 0, nullptr},
                    OptionCase{"/REMOVEALL", "count", "REMOVE", 0, 1, nullptr},
                    OptionCase{"/REMOVEALL -remove x", "count", "REMOVE", 1, 1, nullptr},
                    OptionCase{"/REMOVEALL", "count", "REMOVE", 1, 0, nullptr},
                    OptionCase{"/REM", "count", "REMOVE", 0, 0, nullptr},
                    OptionCase{"-order /ORDERFORM", "count", "ORDER", 1, 1, nullptr},
                    OptionCase{"\"-remove\" \"My Key\"", "value", "REMOVE", 0, 1, "My Key"},
                    OptionCase{"-remove", "value", "REMOVE", 0, 0, nullptr},
                    OptionCase{"/LANG:GER", "value", "LANG", 0, 1, "GER"},
                    OptionCase{"/LANGGER", "value", "LANG", 0, 1, "GER"},
                    OptionCase{"/lang", "value", "LANG", 0, 1, ""},
                    OptionCase{"/LANG:", "value", "LANG", 0, 1, ""},
                    OptionCase{"/LANG::x", "value", "LANG", 0, 1, ":x"},
                    OptionCase{"", "value", "LANG", 0, 0, nullptr},
                    OptionCase{"/LANG:GER -lang FRENCH", "value", "LANG", 1, 1, "FRENCH"},
                    OptionCase{"/LANG:GER", "value", "LANG", 1, 0, nullptr}),
    [](const testing::TestParamInfo<OptionCase>& info) { return "Case" + std::to_string(info.index); });

// A word that is one of the program's own switch names whole is that switch
// only, in any order; other words still match by their beginning.
class OwnSwitches : public testing::TestWithParam<OptionCase> {
protected:
  void SetUp() override { SetSwitchNames({"REMOVE", "REMOVEALL", "SILENT", "ORDER"}); }
  void TearDown() override { SetSwitchNames({}); }
};

TEST_P(OwnSwitches, Match) { CheckOption(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, OwnSwitches,
    testing::Values(OptionCase{"/REMOVEALL -remove Key /SILENT", "value", "REMOVE", 0, 1, "Key"},
                    OptionCase{"-remove Key /REMOVEALL", "value", "REMOVE", 0, 1, "Key"},
                    OptionCase{"/removeall:x /REMOVE:Key", "value", "REMOVE", 0, 1, "Key"},
                    OptionCase{"/REMOVEALL", "count", "REMOVE", 0, 0, nullptr},
                    OptionCase{"/REMOVEALL", "count", "REMOVEALL", 0, 1, nullptr},
                    OptionCase{"/REMOVEALLX", "value", "REMOVE", 0, 1, "ALLX"},
                    OptionCase{"/ORDERFORM", "count", "ORDER", 0, 1, nullptr},
                    OptionCase{"/LOGDBG", "count", "LOG", 0, 0, nullptr},
                    OptionCase{"/LOGX", "value", "LOG", 0, 1, "X"},
                    OptionCase{"/LANGGER", "value", "LANG", 0, 1, "GER"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return "Case" + std::to_string(info.index); });

// ------------------------------------------------------------ language

struct LanguageCase {
  const char* name;
  const char* commandline;
  LCID locale;
  int language;
};

class Language : public testing::TestWithParam<LanguageCase> {};

TEST_P(Language, Choice)
{
  const LanguageCase& c = GetParam();
  TempDir dir;
  InFolder in(dir.path);
  LCID old = GetThreadLocale();
  // Without a LANG option the choice falls back to the thread's locale, so each case sets its own.
  // The old one is put back at the end because later tests run in the same thread.
  ASSERT_TRUE(SetThreadLocale(c.locale));
  Parsed p(dir / "prog.exe", std::string("prog.exe ") + c.commandline);
  EXPECT_EQ(ChooseLanguage(), c.language);
  SetThreadLocale(old);
}

// Words must match fully apart from case: ger gives 7 but german gives 0. Numbers pass through
// unchanged. The locale counts only when no LANG option is present, by its low ten bits: 0xc07 and
// 0x407 both give 7, and 0x40c gives 12. An empty value counts as present and yields 0.
INSTANTIATE_TEST_SUITE_P(
    Options, Language,
    testing::Values(LanguageCase{"WordGer", "/LANG:ger", 0x409, 7}, LanguageCase{"Number", "/LANG:7", 0x409, 7},
                    LanguageCase{"WordEngl", "/lang:ENGL", 0x407, 9},
                    LanguageCase{"WordFrench", "-LANG french", 0x409, 12},
                    LanguageCase{"WordHungarian", "/LANGHUNGARIAN", 0x409, 14},
                    LanguageCase{"OtherNumber", "/LANG:33", 0x409, 33},
                    LanguageCase{"UnknownWord", "/LANG:german", 0x407, 0},
                    LanguageCase{"EmptyValueSkipsLocale", "/LANG:", 0x407, 0},
                    LanguageCase{"LocaleGerman", "", 0x407, 7}, LanguageCase{"LocaleAustrian", "", 0xc07, 7},
                    LanguageCase{"LocaleFrench", "", 0x40c, 12}, LanguageCase{"LocaleHungarian", "", 0x40e, 14}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

struct DelayCase {
  const char* commandline;
  int seconds;
};

class StartDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(StartDelay, Seconds)
{
  TempDir dir;
  InFolder in(dir.path);
  Parsed p(dir / "prog.exe", std::string("prog.exe ") + GetParam().commandline);
  EXPECT_EQ(StartDelaySeconds(), GetParam().seconds);
}

// Values are held between 0 and 3600: 99999 becomes 3600 and -3 becomes 0. A text that is no
// number, or a dash option with no word after it, also gives 0.
INSTANTIATE_TEST_SUITE_P(Options, StartDelay,
                         testing::Values(DelayCase{"", 0}, DelayCase{"/STARTDELAY:5", 5}, DelayCase{"-startdelay 7", 7},
                                         DelayCase{"/STARTDELAY:3600", 3600}, DelayCase{"/STARTDELAY:99999", 3600},
                                         DelayCase{"/STARTDELAY:-3", 0}, DelayCase{"/STARTDELAY:x", 0},
                                         DelayCase{"-STARTDELAY", 0}));

// ---------------------------------------------------- language library

// The stand-in language library built beside this test, as a Windows path.
std::string FixtureLibrary()
{
  const char* unixpath = getenv("APP_TEST_LANGDLL");
  // Without the variable the result is empty, which the tests turn into a failure, either directly
  // or through the copy that cannot succeed.
  return unixpath ? testing_util::HostPath(unixpath) : std::string();
}

std::string LoadedFile()
{
  char buffer[MAX_PATH] = "";
  // A null module handle would yield the path of the test program itself, so a library that failed
  // to load shows up as a wrong path in the comparison.
  GetModuleFileNameA(ResourceModule, buffer, sizeof buffer);
  return buffer;
}

struct LibraryCase {
  const char* name;
  int language;
  std::vector<std::string> present;
  const char* loaded;
  // Differs from language only when the wanted library was missing and the English one was taken
  // instead.
  int languageafter;
};

class LanguageLibrary : public testing::TestWithParam<LibraryCase> {
protected:
  // Both globals are captured when the fixture is built, before the test body changes them.
  // GoogleTest builds a new fixture for each test, so TearDown returns to the state just before
  // that test.
  HMODULE oldresource = ResourceModule;
  int oldlanguage = LanguageId;
  void TearDown() override
  {
    // Frees the library only if the test replaced the module; the handle that was there before
    // belongs to someone else and must stay loaded.
    if (ResourceModule != oldresource) FreeLibrary(ResourceModule);
    ResourceModule = oldresource;
    LanguageId = oldlanguage;
  }
};

TEST_P(LanguageLibrary, LoadsByLanguageWithOneEnglishRetry)
{
  const LibraryCase& c = GetParam();
  std::string fixture = FixtureLibrary();
  ASSERT_FALSE(fixture.empty()) << "APP_TEST_LANGDLL is not set";
  TempDir dir;
  // The same file is copied under each name, so the loaded path is what tells the libraries apart.
  // The string read at the end only proves that resources come from the copy.
  for (const std::string& name : c.present) ASSERT_TRUE(CopyFileA(fixture.c_str(), (dir / name).c_str(), FALSE)) << name;
  LanguageId = c.language;
  LoadLanguageLibrary((dir / "tester.exe").c_str(), "tester", "2.5");
  EXPECT_EQ(std::string(ApplicationTitle), "Ovalo Application (Tester 2.5)");
  EXPECT_EQ(_stricmp(LoadedFile().c_str(), (dir / c.loaded).c_str()), 0) << LoadedFile();
  EXPECT_EQ(LanguageId, c.languageafter);
  char text[64] = "";
  LoadStringA(ResourceModule, 1, text, sizeof text);
  EXPECT_STREQ(text, "stand-in language library");
}

// Only a failed load changes the language: 7 without testergerman.dll falls back to
// testerenglish.dll and becomes 9. The values 0 and 33 have no library name of their own, so they
// go straight to the English one and stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageLibrary,
    testing::Values(LibraryCase{"German", 7, {"testergerman.dll", "testerenglish.dll"}, "testergerman.dll", 7},
                    LibraryCase{"GermanMissing", 7, {"testerenglish.dll"}, "testerenglish.dll", 9},
                    LibraryCase{"French", 12, {"testerfrench.dll", "testerenglish.dll"}, "testerfrench.dll", 12},
                    LibraryCase{"Hungarian", 14, {"testerhungarian.dll"}, "testerhungarian.dll", 14},
                    LibraryCase{"English", 9, {"testerenglish.dll", "testergerman.dll"}, "testerenglish.dll", 9},
                    LibraryCase{"UnknownWordKeepsZero", 0, {"testerenglish.dll"}, "testerenglish.dll", 0},
                    LibraryCase{"OtherNumber", 33, {"testerenglish.dll"}, "testerenglish.dll", 33}),
    [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// Uses the fixture only for its saving and restoring. A TEST_F has no parameter, so GetParam must
// not be called here.
TEST_F(LanguageLibrary, FoundInTheProjectFolderOfADevelopmentTree)
{
  TempDir dir;
  std::string project = dir.Make("project");
  std::string build = dir.Make("project\\Debug");
  WriteBytes(project + "\\main.cpp", "");
  // The library lies only in the project folder while the program path names project\Debug, so it
  // is found only if the build folder is taken off as in the DevelopmentTree tests.
  ASSERT_TRUE(CopyFileA(FixtureLibrary().c_str(), (project + "\\setupenglish.dll").c_str(), FALSE));
  LanguageId = 9;
  LoadLanguageLibrary((build + "\\setup.exe").c_str(), "setup", "1.00");
  EXPECT_EQ(std::string(ApplicationTitle), "Ovalo Application (Setup 1.00)");
  EXPECT_EQ(_stricmp(LoadedFile().c_str(), (project + "\\setupenglish.dll").c_str()), 0) << LoadedFile();
}

TEST_F(LanguageLibrary, ARelativeProgramPathLoadsByFullPath)
{
  TempDir dir;
  InFolder in(dir.path);
  ASSERT_TRUE(CopyFileA(FixtureLibrary().c_str(), (dir / "relenglish.dll").c_str(), FALSE));
  LanguageId = 9;
  LoadLanguageLibrary("rel.exe", "rel", "1");
  EXPECT_EQ(_stricmp(LoadedFile().c_str(), (dir / "relenglish.dll").c_str()), 0) << LoadedFile();
}

// ------------------------------------------------------------ whole start

// What the main routine saw while it ran.
struct MainSeen {
  int argc = 0;
  std::vector<std::string> argv;
  bool argvended = false;
  int language = -1;
  bool logon = false;
  // Starts at 1 because 0 is the expected result; a main routine that never ran would otherwise
  // pass that check. The language of -1 serves the same end.
  DWORD dlldirectory = 1;
  bool progressclass = false, updownclass = false;
  HMODULE byname = nullptr;
} Seen;

int RecordingMain(int argc, char** argv)
{
  Seen.argc = argc;
  for (int i = 0; i < argc; i++) Seen.argv.push_back(argv[i]);
  // Reads one slot past the last argument, which the start-up must have set to null.
  Seen.argvended = argv[argc] == nullptr;
  Seen.language = LanguageId;
  // LogPrintf returns 1 while the log is open and 0 once it is closed; the test relies on both.
  Seen.logon = LogPrintf("RecordingMain runs\n") == 1;
  char buffer[MAX_PATH];
  // Returns the length of the extra search folder, or 0 when there is none.
  Seen.dlldirectory = GetDllDirectoryA(sizeof buffer, buffer);
  WNDCLASSEXA info = {};
  info.cbSize = sizeof info;
  // These classes belong to the common controls library and are found only after it has registered
  // them, so this shows that the start-up did so before calling the main routine.
  Seen.progressclass = GetClassInfoExA(nullptr, "msctls_progress32", &info);
  Seen.updownclass = GetClassInfoExA(nullptr, "msctls_updown32", &info);
  Seen.byname = LoadLibraryA("app_test_lang.dll");
  return 42;
}

// Run with the arguments /LOGIT:app_winmain.log -STARTDELAY 0 (app_test.cmake).
TEST(AppWinMain, RunsTheMainRoutineAndClosesTheLog)
{
  // A library beside the program is found by name before the start-up, not after it.
  HMODULE before = LoadLibraryA("app_test_lang.dll");
  ASSERT_NE(before, nullptr);
  // The library must be unloaded again. A module already in memory is found by its name whatever
  // the search path, so the load in RecordingMain would succeed and prove nothing.
  FreeLibrary(before);
  // Sets an extra search folder on purpose, so that the length of 0 seen later shows that the
  // start-up removed it.
  SetDllDirectoryA("C:\\windows");

  testing_util::CurrentFolder restore; // the start-up moves to the program's folder
  // Takes the real command line of the test process, so the test depends on being started with the
  // arguments named above. The delay of 0 keeps it from waiting, and the return value of the main
  // routine must come back unchanged.
  int result = APP::WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOW, RecordingMain);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(Seen.argc, 5) << "program, the filter and the three words";
  ASSERT_EQ(Seen.argv.size(), 5u);
  EXPECT_EQ(Seen.argv[2], "/LOGIT:app_winmain.log");
  EXPECT_TRUE(Seen.argvended);
  EXPECT_EQ(Seen.language, ChooseLanguage());
  EXPECT_TRUE(Seen.logon);
  EXPECT_EQ(Seen.dlldirectory, 0u) << "the library search holds no extra folder";
  EXPECT_TRUE(Seen.progressclass);
  EXPECT_TRUE(Seen.updownclass);
  EXPECT_EQ(Seen.byname, nullptr) << "the program's folder is no longer searched for libraries";
  if (Seen.byname) FreeLibrary(Seen.byname);
  EXPECT_EQ(LogPrintf("after the start-up\n"), 0) << "the log is closed at the end";

  // The log name was given without a folder and the start-up had moved to the program directory,
  // so the file is looked for there.
  std::vector<std::string> log = LogMessages(std::string(ProgramDirectory) + "\\app_winmain.log");
  EXPECT_TRUE(Has(log, "RecordingMain runs"));
  EXPECT_TRUE(Has(log, "Program Argument 3= -STARTDELAY"));
  bool winmainline = false;
  // A match by rfind at position 0 means the line starts with this text. The rest is left open
  // because the instance value can change from run to run.
  for (const std::string& line : log) winmainline = winmainline || line.rfind("APP::WinMain instance=", 0) == 0;
  EXPECT_TRUE(winmainline);
  EXPECT_TRUE(Has(log, "TestArgValue(\"STARTDELAY\", 0) returned 1"));
  // The 0 here is the text of the value, not a failure: a missing value would be logged as <NULL>.
  EXPECT_TRUE(Has(log, "GetArgValue(\"STARTDELAY\", 0) returned 0"));
}

} // namespace
