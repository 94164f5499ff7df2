// setup.exe's switches: the table of its own names holds every switch the
// sources read, and where one name begins with another, the longer one
// standing first never gives the shorter one a value.

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "testing.h"
#include "unattended.h"

using namespace testing_util;

namespace {

TEST(SetupSwitches, TheTableNamesEverySwitchTheSourcesRead)
{
  const std::vector<std::string>& names = SetupSwitchNames();
  std::set<std::string> known(names.begin(), names.end());
  std::regex lookup(R"re(\b(?:TestArg|TestArgValue|GetArgValue)\("([^"]+)")re");
  int found = 0;
  for (const std::string& file : SourceFiles("setup")) {
    std::string text = ReadBytes(file);
    for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it, found++)
      EXPECT_TRUE(known.count((*it)[1])) << (*it)[1] << " (" << file << ") is missing from SetupSwitchNames";
  }
  EXPECT_GT(found, 10); // the pattern still finds the lookups
}

TEST(SetupSwitches, ALongerNameNeverCountsAsTheShorterOne)
{
  SetSwitchNames(SetupSwitchNames());
  std::string module = CurrentDirectory() + "\\setup.exe";
  int pairs = 0;
  for (const std::string& shorter : SetupSwitchNames())
    for (const std::string& longer : SetupSwitchNames()) {
      if (longer.size() <= shorter.size() || _strnicmp(longer.c_str(), shorter.c_str(), shorter.size()) != 0)
        continue;
      pairs++;
      for (const std::string& line : {"/" + longer + " -" + shorter + " value", "/" + longer + ":x /" + shorter + ":value"}) {
        std::vector<char> copy(line.begin(), line.end());
        copy.push_back(0);
        std::vector<char*> argv(ARGVECTOR_SIZE);
        char buffer[MAX_PATH] = "";
        ParseArguments(module.c_str(), buffer, sizeof buffer, copy.data(), argv.data());
        EXPECT_EQ(TestArgValue(shorter.c_str(), 1), 0) << line;
        STRING value = GetArgValue(shorter.c_str(), 0);
        EXPECT_STREQ(value.NotNull() ? static_cast<const char*>(value) : "<NULL>", "value") << line;
      }
    }
  EXPECT_GE(pairs, 1); // REMOVE and REMOVEALL at least
  SetSwitchNames({});
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "unattended"); }
