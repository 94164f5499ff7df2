// HELP: the topic list beside the help file, requests to the help system, and
// the lookup from a control up to its dialog, also through F1 and Help buttons.

#include "tarvik/windows_testing.h"
#include "winhelp.h"
#include <cstdlib>
#include <string>

namespace {

// One call to the help system, as Help made it.
struct Request {
  std::string file;
  UINT command;
  ULONG_PTR topic;
};
// Global because RecordHelp is a plain callback and has no fixture object to write to.
std::vector<Request> Requests;

// Has the signature of WinHelpA, so it can take its place in HelpSystemCall. TRUE reports success
// to the caller, and a null file name is stored as empty because a std::string cannot be built
// from null.
BOOL WINAPI RecordHelp(HWND, LPCSTR file, UINT command, ULONG_PTR data)
{
  Requests.push_back({file ? file : "", command, data});
  return TRUE;
}

// Keeps the order of the calls, so a test can compare the whole sequence at once and also notices
// requests too many.
std::vector<ULONG_PTR> Topics()
{
  std::vector<ULONG_PTR> topics;
  for (const Request& r : Requests) topics.push_back(r.topic);
  return topics;
}

// A fixture path in the form Windows programs see it.
std::string Fixture(const char* relative)
{
  return testing_util::SourcePath(std::string("tests/fixtures/ui/help/") + relative);
}

class HelpTest : public testing::Test {
protected:
  // Help is one object shared by all tests, so topics loaded by an earlier test are dropped before
  // each one.
  void SetUp() override
  {
    Help.Clear();
    Requests.clear();
    HelpSystemCall = RecordHelp;
  }
  // Runs after a failed ASSERT too, so the real help call is always put back.
  void TearDown() override
  {
    Help.Clear();
    HelpSystemCall = WinHelpA;
  }
};

TEST_F(HelpTest, LoadReadsTheTopicList)
{
  struct Row {
    const char* name;
    const char* helpfile;
    std::vector<int> ids;
  } rows[] = {
    {"ids file beside the help file wins over the contents file", "both/manual.hlp", {4000, 4201, 4300}},
    {"contents file when there is no ids file", "contents/manual.hlp", {4000, 4201}},
    {"no list file: available, but without topics", "nothing/manual.hlp", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, topics from the row before could hide a list that was not read.
    Help.Clear();
    // Must exist before Load to catch what Load reports.
    testing_util::AssertWatch log;
    Help.Load(Fixture(row.helpfile).c_str());
    bool reported = log.Text().find("fhelpcnt!=NULL") != std::string::npos;
    EXPECT_EQ(reported, row.ids.empty()) << "only a missing list is reported";
    EXPECT_EQ(Help.IsAvailable(), 1);
    EXPECT_EQ(Help.HelpIds, row.ids);
    EXPECT_EQ(Help.NumHelpIds, (int)row.ids.size());
  }
}

TEST_F(HelpTest, ShowRequestsOnlyListedTopics)
{
  EXPECT_EQ(Help.IsAvailable(), 0);
  EXPECT_EQ(Help.Show(4000), 0) << "nothing loaded";
  // A null file name leaves help unavailable instead of failing.
  Help.Load(nullptr);
  EXPECT_EQ(Help.IsAvailable(), 0);

  std::string file = Fixture("both/manual.hlp");
  Help.Load(file.c_str());
  EXPECT_EQ(Help.Show(4201), 1);
  EXPECT_EQ(Help.Show(1), 0) << "listed only in the contents file, which the ids file overrides";
  EXPECT_EQ(Help.Show(-1), 0);
  // Of the four Show calls in this test only the one for 4201 may get through; refused topics must
  // not reach the help system at all.
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].file, file);
  EXPECT_EQ(Requests[0].command, (UINT)HELP_CONTEXT);
  EXPECT_EQ(Requests[0].topic, 4201u);
}

TEST_F(HelpTest, LongListsKeepEveryTopic)
{
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string base = std::string(temp) + "winhelp_test_long";
  FILE* f = fopen((base + ".ids").c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= 300; i++) fprintf(f, "IDH_%d=%d\n", i, 10000 + i);
  fclose(f);
  Help.Load((base + ".hlp").c_str());
  // The file can go right after Load, as the topics are held in memory from then on. The help file
  // itself is never created.
  remove((base + ".ids").c_str());
  EXPECT_EQ(Help.NumHelpIds, 300);
  // The last entry of the list must be found too, not just counted.
  EXPECT_EQ(Help.Show(10300), 1);
}

TEST_F(HelpTest, ShowForWalksFromAControlToItsDialog)
{
  Help.Load(Fixture("both/manual.hlp").c_str());
  struct Row {
    int dialog, control;
    int shown;
    std::vector<ULONG_PTR> topics;
  } rows[] = {
    {4000, 4201, 1, {4201}}, // the control's own topic comes first
    {4000, 4250, 1, {4000}}, // unlisted control: its dialog's topic
    {4001, 4250, 0, {}},     // neither listed
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.dialog << "/" << row.control);
    Requests.clear();
    DIALOG dialog(row.dialog, nullptr);
    // The walk stops at the first listed topic, so no row may give more than one request.
    EXPECT_EQ(Help.ShowFor(dialog.GetItem(row.control)), row.shown);
    EXPECT_EQ(Topics(), row.topics);
  }
}

TEST_F(HelpTest, HelpButtonAndF1InARunningDialog)
{
  Help.Load(Fixture("both/manual.hlp").c_str());
  struct Row {
    const char* name;
    int dialog, focus;
    bool f1;
    // -1 means that there is no default topic.
    int defaultTopic;
    std::vector<ULONG_PTR> topics;
  } rows[] = {
    {"Help button, listed field", 4000, 4201, false, -1, {4201}},
    {"Help button, unlisted field", 4000, 4250, false, -1, {4000}},
    {"F1, listed field", 4000, 4201, true, -1, {4201}},
    {"nothing listed: default topic", 4001, 4250, false, 4300, {4300}},
    {"nothing listed, no default", 4001, 4250, false, -1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Requests.clear();
    // Set again in every row because Help outlives the dialog: the 4300 of the fourth row would
    // otherwise still answer in the last one.
    Help.SetDefault(row.defaultTopic);
    DIALOG dialog(row.dialog, nullptr);
    bool openAfterHelp = false;
    int code = uitest::RunDriven(
      dialog, {[&] {
                 // SendInput feeds the foreground window, so the dialog must be in front and the
                 // field focused before the next step presses F1.
                 SetForegroundWindow(dialog.hWnd);
                 SetFocus(GetDlgItem(dialog.hWnd, row.focus));
               },
               [&] {
                 if (row.f1) {
                   // As from the keyboard: a posted WM_KEYDOWN does not make WM_HELP.
                   INPUT keys[2] = {};
                   // Two events, key down and then key up, so that F1 does not stay held for later
                   // tests.
                   keys[0].type = keys[1].type = INPUT_KEYBOARD;
                   keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
                   keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
                   SendInput(2, keys, sizeof(INPUT));
                 } else {
                   // The button press as the dialog gets it; clicking would move the focus.
                   SendMessageA(dialog.hWnd, WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), (LPARAM)GetDlgItem(dialog.hWnd, 9));
                 }
               },
               [&] { openAfterHelp = IsWindowVisible(dialog.hWnd); },
               [&] { uitest::Click(dialog.hWnd, IDCANCEL); }});
    EXPECT_EQ(code, 0);
    // Asking for help must leave the dialog open; it ends only by the Cancel click of the last
    // step, hence code 0.
    EXPECT_TRUE(openAfterHelp);
    EXPECT_EQ(Topics(), row.topics);
  }
}

} // namespace
