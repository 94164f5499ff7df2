// Whom an installation is for and what a run does about administrator
// rights: the scope from setup.cfg, the switches and the installations there
// are, and the elevated second run, its start recorded instead of made.

#include <string>
#include <vector>

#include "app.h"
#include "elevation.h"
#include "installscope.h"
#include "osysfile.h"
#include "setupstate.h"
#include "testing.h"

namespace {

// A null or empty value falls back to the machine setting and case is ignored. The whole word has
// to match, though: "users" and " user" with its leading blank come back as unknown instead of as
// the nearest known word.
TEST(InstallScope, SettingWords)
{
  struct {
    const char* value;
    int setting;
  } cases[] = {
      {nullptr, SCOPESETTING_MACHINE}, {"", SCOPESETTING_MACHINE},   {"Machine", SCOPESETTING_MACHINE},
      {"USER", SCOPESETTING_USER},     {"both", SCOPESETTING_BOTH},  {"users", SCOPESETTING_UNKNOWN},
      {" user", SCOPESETTING_UNKNOWN},
  };
  for (auto& c : cases) EXPECT_EQ(ParseScopeSetting(c.value), c.setting) << (c.value ? c.value : "<null>");
}

// Each row fills one SCOPEREQUEST and compares the answer of DecideScope. The setting alone is not
// enough: with "both" and /CURRENTUSER, a machine installation alone gives SCOPE_MACHINEONLY, but
// when a per-user installation is there as well the answer is SCOPE_USER.
TEST(InstallScope, SettingSwitchesAndInstallationsDecide)
{
  const int M = SCOPESETTING_MACHINE, U = SCOPESETTING_USER, B = SCOPESETTING_BOTH;
  struct {
    int setting;
    // The first three are how the run was started, the last two which installations already exist;
    // the rows below list them in this order.
    bool currentuser, allusers, unattended, machine, user;
    int scope;
    const char* what;
  } cases[] = {
      {M, false, false, false, false, false, SCOPE_MACHINE, "machine: today's run"},
      {M, false, true, true, true, false, SCOPE_MACHINE, "machine: /ALLUSERS keeps its meaning"},
      {M, true, false, true, false, false, SCOPE_NOTALLOWED, "machine: /CURRENTUSER"},
      {M, true, false, false, true, false, SCOPE_NOTALLOWED, "machine: /CURRENTUSER over an installation"},
      {M, false, false, true, false, true, SCOPE_USERONLY, "machine: installed per user by an earlier setup"},
      {U, false, false, false, false, false, SCOPE_USER, "user: never asks"},
      {U, false, true, true, false, false, SCOPE_USER, "user: /ALLUSERS changes nothing"},
      {U, false, false, true, true, false, SCOPE_MACHINEONLY, "user: installed for all users by an earlier setup"},
      {U, false, false, true, true, true, SCOPE_USER, "user: installed both ways"},
      {B, false, false, true, false, false, SCOPE_MACHINE, "both unattended: the machine"},
      {B, false, false, false, false, false, SCOPE_ASK, "both interactive: the wizard asks"},
      {B, true, false, true, false, false, SCOPE_USER, "both: /CURRENTUSER"},
      {B, false, true, false, false, false, SCOPE_MACHINE, "both: /ALLUSERS answers the question"},
      {B, false, false, false, false, true, SCOPE_USER, "both: an upgrade stays per user"},
      {B, false, false, true, true, false, SCOPE_MACHINE, "both: an upgrade stays per machine"},
      {B, true, false, true, true, false, SCOPE_MACHINEONLY, "both: /CURRENTUSER over a machine installation"},
      {B, false, true, true, false, true, SCOPE_USERONLY, "both: /ALLUSERS over a per-user installation"},
      {B, true, false, true, true, true, SCOPE_USER, "both: installed both ways, /CURRENTUSER"},
  };
  for (auto& c : cases) {
    // A fresh request for each row with all six fields set, so no row depends on the defaults or
    // on the row before it.
    SCOPEREQUEST r;
    r.Setting = c.setting;
    r.CurrentUser = c.currentuser;
    r.AllUsers = c.allusers;
    r.Unattended = c.unattended;
    r.MachineInstalled = c.machine;
    r.UserInstalled = c.user;
    EXPECT_EQ(DecideScope(r), c.scope) << c.what;
  }
}

// A new INSTALLSCOPE is for the machine until PerUser is set. The per-user switch brings its own
// leading blank and the machine scope gives an empty text, so either can be appended directly to a
// command line.
TEST(InstallScope, RootAndRemoveSwitchFollowTheScope)
{
  INSTALLSCOPE machine, user;
  user.PerUser = true;
  EXPECT_EQ(machine.Root(), REGROOT_LOCALMACHINE);
  EXPECT_EQ(machine.RootKey(), HKEY_LOCAL_MACHINE);
  EXPECT_STREQ(machine.RemoveSwitch(), "");
  EXPECT_EQ(user.Root(), REGROOT_CURRENTUSER);
  EXPECT_EQ(user.RootKey(), HKEY_CURRENT_USER);
  EXPECT_STREQ(user.RemoveSwitch(), " /CURRENTUSER");
}

// Rights as the test says, and every start recorded instead of made.
class RECORDER : public ELEVATOR {
public:
  // Left as they are, these defaults stand for a run without rights whose elevated second run
  // returns 0.
  bool elevated = false;
  int answer = 0; // what the elevated run returns
  // The texts are held as std::string copies, so they can still be compared after the pointers
  // given to Relaunch have gone.
  struct CALL {
    std::string program, arguments, folder;
  };
  std::vector<CALL> calls;
  bool Elevated() override { return elevated; }
  int Relaunch(const char* program, const char* arguments, const char* folder) override
  {
    // None of the three pointers may be null, because each one constructs a std::string.
    calls.push_back({program, arguments, folder});
    return answer;
  }
};

// The argument table of a run, put back afterwards.
class ARGS {
public:
  // The words go in from index 1, behind the program name at index 0. Nothing checks their number,
  // so there must be fewer than ARGTABLE_SIZE of them.
  explicit ARGS(std::vector<const char*> words)
  {
    // The whole table has to be saved before the next loop empties it. Emptying every entry keeps
    // words of the real command line, or of an earlier test, from showing up behind the new ones.
    for (int i = 0; i < ARGTABLE_SIZE; i++) saved.push_back(ArgTable[i]);
    for (int i = 0; i < ARGTABLE_SIZE; i++) ArgTable[i] = STRING();
    ArgTable[0] = "setup.exe";
    for (size_t i = 0; i < words.size(); i++) ArgTable[i + 1] = words[i];
  }
  // Runs on an early return from a failed ASSERT too, so a failing test does not pass its
  // arguments on to the next one.
  ~ARGS()
  {
    for (int i = 0; i < ARGTABLE_SIZE; i++) ArgTable[i] = saved[i];
  }

private:
  std::vector<STRING> saved;
};

TEST(Elevation, OnlyAMachineRunWithoutRightsStartsAgain)
{
  ARGS args({"/SILENT"});
  struct {
    bool machine, elevated;
    bool goon;
  } cases[] = {
      {true, false, false}, // starts again elevated
      {true, true, true},   // has the rights
      {false, false, true}, // per user: never asks
      {false, true, true},
  };
  for (auto& c : cases) {
    RECORDER recorder;
    recorder.elevated = c.elevated;
    // The 3 differs from the refusal code 5 passed below, so an exit code of 3 can only have come
    // from the recorded start.
    recorder.answer = 3;
    ELEVATIONRESULT r = ElevateIfNeeded(c.machine, recorder, "C:\\S\\setup.exe", "/SILENT", "C:\\S", 5);
    EXPECT_EQ(r.GoOn, c.goon) << c.machine << c.elevated;
    EXPECT_EQ(recorder.calls.size(), c.goon ? 0u : 1u) << c.machine << c.elevated;
    if (!c.goon) {
      EXPECT_EQ(r.ExitCode, 3) << "the elevated run's exit code is the result";
      EXPECT_FALSE(r.Refused);
    }
  }
}

// The line is handed on as text, which keeps the quotes around "/DIR:C:\My Tools"; the same word
// in the argument table has none. /ELEVATED is added at the end after one blank, and without a
// blank when there were no arguments.
TEST(Elevation, TheElevatedRunGetsTheSameArgumentsAndFolder)
{
  ARGS args({"/VERYSILENT", "/DIR:C:\\My Tools", "/LOGIT:x.log"});
  RECORDER recorder;
  recorder.answer = 0;
  ElevateIfNeeded(true, recorder, "C:\\Payload\\setup.exe", "/VERYSILENT \"/DIR:C:\\My Tools\" /LOGIT:x.log",
                  "C:\\Payload", 5);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].program, "C:\\Payload\\setup.exe");
  EXPECT_EQ(recorder.calls[0].arguments, "/VERYSILENT \"/DIR:C:\\My Tools\" /LOGIT:x.log /ELEVATED");
  EXPECT_EQ(recorder.calls[0].folder, "C:\\Payload");

  RECORDER bare;
  ElevateIfNeeded(true, bare, "setup.exe", "", "C:\\P", 5);
  ASSERT_EQ(bare.calls.size(), 1u);
  EXPECT_EQ(bare.calls[0].arguments, "/ELEVATED");
}

// Relaunch returns REFUSED or FAILED in place of an exit code. Neither value may reach the caller
// as one: the result carries the code given as the last argument, and Refused tells it apart from
// an elevated run that ended by itself.
TEST(Elevation, RefusedOrFailedElevationGivesTheRefusalCode)
{
  ARGS args({});
  for (int answer : {ELEVATOR::REFUSED, ELEVATOR::FAILED}) {
    RECORDER recorder;
    recorder.answer = answer;
    ELEVATIONRESULT r = ElevateIfNeeded(true, recorder, "setup.exe", "", "C:\\P", SETUPEXIT_CANCELLED);
    EXPECT_FALSE(r.GoOn);
    EXPECT_TRUE(r.Refused);
    EXPECT_EQ(r.ExitCode, SETUPEXIT_CANCELLED);
  }
}

// The recorder still reports no rights here, and /ELEVATED marks this as the second run already.
// Without this stop, a run that comes up without rights would start itself over and over.
TEST(Elevation, ARunStartedElevatedWithoutRightsNeverAsksAgain)
{
  ARGS args({"/SILENT", "/ELEVATED"});
  RECORDER recorder;
  ELEVATIONRESULT r = ElevateIfNeeded(true, recorder, "setup.exe", "/SILENT /ELEVATED", "C:\\P", 5);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_FALSE(r.GoOn);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.ExitCode, 5);
}

TEST(Elevation, CommandTailIsTheLineAfterTheProgram)
{
  // The test program's own line: whatever CTest gave, without the program's name.
  STRING tail = CommandTail();
  // The tail must be the exact end of the full line, so the comparison takes as many characters
  // from the end as the tail has. An empty tail passes both checks, since find then gives npos and
  // not 0.
  std::string line = GetCommandLineA();
  ASSERT_TRUE(tail.NotNull());
  EXPECT_EQ(line.substr(line.size() - tail.Length()), std::string(tail.Buffer));
  EXPECT_NE(std::string(tail.Buffer).find("scope_test"), 0u);
}

} // namespace
