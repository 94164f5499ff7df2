// Logging and assertions: the line format, every logging switch, the key
// switches and the assertion report with its box.
//
// The level mask only grows and debug output cannot be switched off again:
// their tests run in processes of their own, as do the key switches, which
// press keys for the whole display (ovalo_test.cmake).
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "testing.h"
#include "ovalo.h"

using testing_util::InFolder;
using testing_util::Lines;
using testing_util::Message;
using testing_util::ReadBytes;
using testing_util::TempDir;

namespace {

// Matches seconds in at least four digits, hundredths, and the low 12 bits of the thread id as
// three hex digits, closed by a bracket and a blank, as in "[0012.34:1a4] ".
const std::regex Prefix(R"(^\[\d{4,}\.\d{2}:[0-9a-f]{3}\] )");

// Gives the full path of the running test program, which the "Running as" line of a log must
// repeat character for character.
std::string ModuleName()
{
  char buffer[MAX_PATH];
  GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return buffer;
}

// A line whose message starts with the given text, or "".
std::string FindLine(const std::vector<std::string>& lines, const std::string& start)
{
  // compare() clamps its count to the length of the message, so a message shorter than the start
  // text just compares unequal.
  for (const std::string& line : lines)
    if (Message(line).compare(0, start.size(), start) == 0) return line;
  return std::string();
}

// Uses the same comparison as FindLine, so header lines can be counted although their times and
// paths vary.
int CountLines(const std::vector<std::string>& lines, const std::string& start)
{
  int n = 0;
  for (const std::string& line : lines)
    if (Message(line).compare(0, start.size(), start) == 0) n++;
  return n;
}

// ---------------------------------------------------------------- line format

TEST(LogLine, NothingIsWrittenWithoutASwitch)
{
  // A result of 0 means the line went nowhere. This holds only while no earlier test in the
  // process has left a log open or turned debug output on.
  EXPECT_EQ(LogPrintf("OVALO::Test %d\n", 1), 0);
  EXPECT_EQ(LogPrintfLevel(0, "OVALO::Test\n"), 0);
}

TEST(LogLine, PrefixMessageAndLineEnd)
{
  TempDir dir;
  // The switches below name files without a folder, and the test reads them back from dir. Being
  // declared after dir, this object is also destroyed before it.
  InFolder in(dir.path);
  ASSERT_EQ(LogSwitch("/LOGIT:lines.log"), 1);

  // The text holds no %, so the two surplus arguments passed with it must leave no trace in the
  // line.
  const char* noformat = "no format at all\n";
  EXPECT_EQ(LogPrintf(noformat, 5, "ignored"), 1);
  EXPECT_EQ(LogPrintf("number %d text %s\n", 42, "x"), 1);
  EXPECT_EQ(LogPrintf("percent %%\n"), 1);
  EXPECT_EQ(LogPrintf("first\nsecond\n"), 1);
  EXPECT_EQ(LogPrintf("open end"), 1);
  EXPECT_EQ(LogPrintf("closed\n"), 1);
  EXPECT_EQ(LogPrintf("\n"), 1);
  LogSwitch("/LOGITCLOSE");

  std::string text = ReadBytes(dir / "lines.log");
  // Skips the two header lines: it looks for "Running as", then for the CR LF ending that line,
  // and steps over those two characters.
  std::string body = text.substr(text.find("\r\n", text.find("Running as")) + 2);
  std::vector<std::string> lines = Lines(body);
  // Seven calls give six lines, because "open end" has no line feed and shares its line with
  // "closed". The lone LF in "first\nsecond" does not split a line either.
  ASSERT_EQ(lines.size(), 6u) << body;
  std::vector<std::string> expected = {"no format at all", "number 42 text x", "percent %",
                                       "first\nsecond", "open end", ""};
  for (size_t i = 0; i < lines.size(); i++) EXPECT_TRUE(std::regex_search(lines[i], Prefix)) << lines[i];
  // Only the first four messages can be compared directly. The fifth line holds two messages and
  // the sixth an empty one, so they get checks of their own.
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(Message(lines[i]), expected[i]);
  // A message without a line feed is followed directly by the next line's prefix.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\[\d{4}\.\d{2}:[0-9a-f]{3}\] open end\[\d{4}\.\d{2}:[0-9a-f]{3}\] closed)")))
      << lines[4];
  EXPECT_EQ(Message(lines[5]), "") << "an empty message gives the prefix and a line end";
  // Only the last line feed becomes CR LF.
  EXPECT_NE(body.find("first\nsecond\r\n"), std::string::npos);
}

// Thread entry point that logs one line, so that the line carries the id of a thread other than
// the test's.
DWORD WINAPI LogFromWorker(void*) { return LogPrintf("worker\n"); }

TEST(LogLine, ThreadIdAndElapsedTime)
{
  TempDir dir;
  InFolder in(dir.path);
  ASSERT_EQ(LogSwitch("/LOGIT:time.log"), 1);
  LogPrintf("before\n");
  Sleep(1100);
  LogPrintf("after\n");
  DWORD threadid = 0;
  HANDLE thread = CreateThread(nullptr, 0, LogFromWorker, nullptr, 0, &threadid);
  // The worker must have finished before /LOGITCLOSE, or its line could miss the file.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  LogSwitch("/LOGITCLOSE");

  std::vector<std::string> lines = Lines(ReadBytes(dir / "time.log"));
  // Turns the time in a prefix into hundredths of a second: "[0012.34:1a4]" gives 12 * 100 + 34 =
  // 1234.
  auto hundredths = [](const std::string& line) { return std::stoi(line.substr(1, line.find('.') - 1)) * 100 + std::stoi(line.substr(line.find('.') + 1, 2)); };
  std::string before = FindLine(lines, "before"), after = FindLine(lines, "after"), worker = FindLine(lines, "worker");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  ASSERT_FALSE(worker.empty());
  // The sleep of 1100 ms is 110 hundredths. Asking for 100 leaves a tenth of a second of slack for
  // coarse timers.
  EXPECT_GE(hundredths(after) - hundredths(before), 100);
  char own[8], other[8];
  // Only the low 12 bits appear in the prefix: a thread id of 0x1a2c is looked for as ":a2c]".
  // With its terminator that takes 6 of the 8 bytes.
  snprintf(own, sizeof own, ":%03lx]", GetCurrentThreadId() & 0xfff);
  snprintf(other, sizeof other, ":%03lx]", threadid & 0xfff);
  EXPECT_NE(before.find(own), std::string::npos) << before;
  EXPECT_NE(worker.find(other), std::string::npos) << worker;
}

TEST(LogLine, LongMessagesAreCutAt8184Characters)
{
  TempDir dir;
  InFolder in(dir.path);
  ASSERT_EQ(LogSwitch("/LOGIT:long.log"), 1);
  const size_t prefix = 14; // "[ssss.hh:ttt] " while the run is shorter than 10000 s
  std::string big(9000, 'x');
  // The longest message that fits uncut: 14 characters of prefix and 8170 of text make exactly
  // 8184.
  std::string exact(8184 - prefix, 'y');
  LogPrintf("%s\n", big.c_str());
  LogPrintf("%s", big.c_str());
  LogPrintf("\n");
  LogPrintf("%s\n", exact.c_str());
  std::string plain = std::string(9000, 'z') + "\n";
  // Here the long text is the format string itself and not an argument, so the limit is also
  // tested for a text without any %.
  LogPrintf(plain.c_str(), 0);
  LogSwitch("/LOGITCLOSE");

  std::vector<std::string> found;
  for (const std::string& line : Lines(ReadBytes(dir / "long.log")))
    if (line.size() > 8000) found.push_back(line);
  // The size filter drops the header lines and leaves four in writing order: x with a line end, x
  // without one, the exact fit y, and z.
  ASSERT_EQ(found.size(), 4u);
  // Checks the assumed prefix length: in a prefix of 14 characters the closing bracket stands at
  // index 12. The sizes below rest on this.
  ASSERT_EQ(found[0].find("] "), prefix - 2);
  // A cut message keeps its line end.
  EXPECT_EQ(found[0].size(), 8184u);
  EXPECT_EQ(Message(found[0]), std::string(8184 - prefix, 'x'));
  // Cut without a line end: the next line's prefix follows directly.
  EXPECT_EQ(found[1].size(), 8184u + prefix);
  EXPECT_TRUE(std::regex_match(found[1].substr(8184), std::regex(R"(\[\d{4}\.\d{2}:[0-9a-f]{3}\] )")));
  EXPECT_EQ(Message(found[2]), exact);
  EXPECT_EQ(Message(found[3]), std::string(8184 - prefix, 'z')) << "a text without % is cut the same way";
}

// ------------------------------------------------------------------ switches

struct OpenCase {
  // Becomes the last part of the test name through the lambda at the instantiation, so it must be
  // unique and hold only letters, digits or underscores.
  const char* name;
  const char* switchtext;
  // The file the switch is expected to open. The test fills it with old content first.
  const char* file;
  // True if the old content must survive and the new lines follow it, false if the file must start
  // afresh.
  bool appends;
};

class LogOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(LogOpen, OpensTheFileWithTheStartLines)
{
  const OpenCase& c = GetParam();
  TempDir dir;
  InFolder in(dir.path);
  // These 13 bytes tell appending from overwriting. The comparison and the substr(13) further down
  // depend on that length.
  testing_util::WriteBytes(dir / c.file, "OLD CONTENT\r\n");
  ASSERT_EQ(LogSwitch(c.switchtext), 1);
  EXPECT_EQ(LogPrintf("OVALO::Test %s\n", c.name), 1);
  // The file may be read while it is open: it is shared for reading.
  std::string text = ReadBytes(dir / c.file);
  // The text was read before this close and must equal the file afterwards, so the lines have to
  // be visible to a reader at once and closing may add nothing.
  LogSwitch("/LOGITCLOSE");
  EXPECT_EQ(LogPrintf("OVALO::Test closed\n"), 0);
  EXPECT_EQ(ReadBytes(dir / c.file), text) << "nothing is written after /LOGITCLOSE";

  EXPECT_EQ(text.compare(0, 13, "OLD CONTENT\r\n") == 0, c.appends) << text;
  std::vector<std::string> lines = Lines(c.appends ? text.substr(13) : text);
  size_t first = 0;
  // An appending switch first writes an empty message, which shows as a bare prefix between the
  // old content and the new header. The header then starts at index 1.
  if (c.appends) {
    ASSERT_GE(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d{4}\.\d{2}:[0-9a-f]{3}\] )"))) << lines[0];
    first = 1;
  }
  // The start line, the "Running as" line and the test's own message make three, or four with the
  // separating line of an appending switch.
  ASSERT_EQ(lines.size(), first + 3) << text;
  EXPECT_TRUE(std::regex_match(Message(lines[first]), std::regex(R"(START LOGGING at \S+ \d\d:\d\d:\d\d)")))
      << lines[first];
  // The expected size in the "Running as" line is taken from the program file itself. The low half
  // of the size is enough for a file below 4 GB.
  WIN32_FILE_ATTRIBUTE_DATA status;
  GetFileAttributesExA(ModuleName().c_str(), GetFileExInfoStandard, &status);
  std::string running = "Running as " + ModuleName() + " " + std::to_string(status.nFileSizeLow) + " bytes, ";
  EXPECT_EQ(Message(lines[first + 1]).substr(0, running.size()), running);
  // What remains is the time stamp of the program. The day may be padded with a blank, hence the
  // class that takes a blank or a digit.
  EXPECT_TRUE(std::regex_match(Message(lines[first + 1]).substr(running.size()),
                               std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
      << lines[first + 1];
  EXPECT_EQ(Message(lines[first + 2]), std::string("OVALO::Test ") + c.name);
}

// The cases also show that upper and lower case do not matter and that an empty name after the
// colon falls back to logit.log.
INSTANTIATE_TEST_SUITE_P(Switches, LogOpen,
                         testing::Values(OpenCase{"plain", "/LOGIT", "logit.log", false},
                                         OpenCase{"anycase", "/logit", "logit.log", false},
                                         OpenCase{"emptyname", "/LOGIT:", "logit.log", false},
                                         OpenCase{"named", "/LOGIT:named.log", "named.log", false},
                                         OpenCase{"hard", "/LOGITHARD", "logit.log", false},
                                         OpenCase{"hardnamed", "/LogItHard:hard.log", "hard.log", false},
                                         OpenCase{"keep", "/LOGITKEEP", "logit.log", true},
                                         OpenCase{"keepnamed", "/logitkeep:keep.log", "keep.log", true}),
                         [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(LogSwitches, KeepTwiceAppendsASecondHeader)
{
  TempDir dir;
  InFolder in(dir.path);
  ASSERT_EQ(LogSwitch("/LOGITKEEP"), 1);
  LogPrintf("OVALO::Test one\n");
  ASSERT_EQ(LogSwitch("/LOGITKEEP"), 1);
  LogPrintf("OVALO::Test two\n");
  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> lines = Lines(ReadBytes(dir / "logit.log"));
  EXPECT_EQ(CountLines(lines, "START LOGGING at "), 2);
  EXPECT_EQ(CountLines(lines, "Running as "), 2);
  // Each of the two switches adds four lines: the separator, the start line, the "Running as" line
  // and the message. The separator comes first even in a new file.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(Message(lines[0]), "");
  EXPECT_EQ(Message(lines[3]), "OVALO::Test one");
  EXPECT_EQ(Message(lines[4]), "");
  EXPECT_EQ(Message(lines[7]), "OVALO::Test two");
}

TEST(LogSwitches, AnOpeningSwitchClosesTheOpenFileFirst)
{
  TempDir dir;
  InFolder in(dir.path);
  LogSwitch("/LOGIT:first.log");
  LogSwitch("/LOGIT:second.log");
  LogPrintf("OVALO::Test where\n");
  LogSwitch("/LOGITCLOSE");
  EXPECT_EQ(ReadBytes(dir / "first.log").find("OVALO::Test where"), std::string::npos);
  EXPECT_NE(ReadBytes(dir / "second.log").find("OVALO::Test where"), std::string::npos);
}

TEST(LogSwitches, UniqueNamesAFileByTime)
{
  TempDir dir;
  InFolder in(dir.path);
  // After the colon "unique" is a keyword and not a file name: no file called "unique" may appear,
  // only one with a generated name.
  ASSERT_EQ(LogSwitch("/LOGIT:unique"), 1);
  LogPrintf("OVALO::Test unique\n");
  LogSwitch("/LOGITCLOSE");
  // The generated name cannot be known in advance, so the folder is listed. It must hold exactly
  // this one file.
  std::vector<std::string> names = testing_util::List(dir.path, "*");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(LOGIT_\d+_\d{1,3}\.log)"))) << names[0];
  EXPECT_NE(ReadBytes(dir / names[0]).find("OVALO::Test unique"), std::string::npos);
}

TEST(LogSwitches, AFileThatCannotBeCreatedLeavesTheLogOff)
{
  TempDir dir;
  InFolder in(dir.path);
  LogSwitch("/LOGIT:open.log");
  // The result 1 says that the text was recognised as a switch, not that a file was opened. The
  // open log is closed all the same, so the next line is lost and returns 0.
  EXPECT_EQ(LogSwitch("/LOGIT:nosuchfolder\\x.log"), 1);
  EXPECT_EQ(LogPrintf("OVALO::Test lost\n"), 0);
  EXPECT_EQ(ReadBytes(dir / "open.log").find("OVALO::Test lost"), std::string::npos);
}

// A worker keeps logging while the main thread closes the log and opens a
// file of its own, which the system may give the closed log's handle number:
// no log line may land in that file.
TEST(LogSwitches, ClosingWhileAnotherThreadWritesSendsNoLineElsewhere)
{
  TempDir dir;
  InFolder in(dir.path);
  // Shared with the worker, which polls it. It lives on this stack frame, so the worker must have
  // ended before the test returns.
  volatile LONG stop = 0;
  // A static member of a local struct serves as the thread function, since C++ allows no function
  // inside another.
  struct Worker {
    static DWORD WINAPI Run(void* stop)
    {
      while (!*static_cast<volatile LONG*>(stop)) LogPrintf("OVALO::Test from the worker\n");
      return 0;
    }
  };
  HANDLE writer = CreateThread(nullptr, 0, Worker::Run, const_cast<LONG*>(&stop), 0, nullptr);
  ASSERT_TRUE(writer);
  std::string other = dir / "other.bin";
  // The clash depends on timing, so the close and the opening of the other file are repeated up to
  // 1000 times while the worker writes without a pause.
  for (int i = 0; i < 1000; i++) {
    LogSwitch("/LOGIT:race.log");
    LogSwitch("/LOGITCLOSE");
    HANDLE file = CreateFileA(other.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // Stops at the first stray line, because CREATE_ALWAYS in the next round would empty the file
    // and wipe out the evidence.
    if (!ReadBytes(other).empty()) break;
  }
  // The flag must be set before the wait, which would otherwise never end.
  InterlockedExchange(&stop, 1);
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  EXPECT_EQ(ReadBytes(other), "");
}

TEST(LogSwitches, OtherTextsAreNoSwitches)
{
  TempDir dir;
  InFolder in(dir.path);
  // Near misses of real switches: a longer word, another leading character or a missing slash must
  // all be refused with 0.
  for (const char* text : {"/LOGITX", "/LOGITKEEPER", "/LOGITHARDER", "-LOGIT", "LOGIT", "/LOGITCLOSED", "/LOG",
                           "/LOGDEBUGGER", "/NOASSERTS", "-NOASSERT", "", "/REMOVE"})
    EXPECT_EQ(LogSwitch(text), 0) << text;
  EXPECT_EQ(LogSwitch(nullptr), 0);
  EXPECT_TRUE(testing_util::List(dir.path, "*").empty()) << "no file was opened";
  // Closing is recognised as a switch even when no log is open, so the result is 1 here too.
  EXPECT_EQ(LogSwitch("/logitclose"), 1);
}

// ---------------------------------------------------------------- key switches

// Holds Ctrl and Shift down through the system's input, as a user would.
class HeldKeys {
public:
  // With false the object does nothing, neither here nor in the destructor.
  explicit HeldKeys(bool down) : down(down)
  {
    if (down) Send(0);
  }
  // The release sits in the destructor, so the keys come up again even when a failed ASSERT leaves
  // the test early.
  ~HeldKeys()
  {
    if (down) Send(KEYEVENTF_KEYUP);
  }

private:
  bool down;
  // Sends both keys in one call. Flags of 0 press them and KEYEVENTF_KEYUP releases them.
  static void Send(DWORD flags)
  {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = VK_CONTROL;
    input[1].ki.wVk = VK_SHIFT;
    input[0].ki.dwFlags = input[1].ki.dwFlags = flags;
    SendInput(2, input, sizeof(INPUT));
    // Messages waiting for this thread are dispatched until the queue is empty, before the caller
    // goes on.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
};

// Hands LogHotkey a made-up list view notification. The function key exists only in this
// structure; Ctrl and Shift are what must really be down. Other values for code and message build
// notifications that must be ignored.
void PressInListView(WORD key, UINT code = LVN_KEYDOWN, UINT message = WM_NOTIFY)
{
  NMLVKEYDOWN notify = {};
  notify.hdr.code = code;
  notify.wVKey = key;
  LogHotkey(message, 0, reinterpret_cast<LPARAM>(&notify));
}

TEST(LogHotkeys, CtrlShiftF5F6F8SwitchTheLog)
{
  TempDir dir;
  InFolder in(dir.path);
  {
    HeldKeys keys(true);
    // The high bit of GetAsyncKeyState means that the key is down now. Without it the rest of the
    // test would prove nothing.
    ASSERT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000) << "the display does not take synthetic keys";
    PressInListView(VK_F5);
    EXPECT_EQ(LogPrintf("OVALO::Test f5\n"), 1);
    PressInListView(VK_F8);
    EXPECT_EQ(LogPrintf("OVALO::Test f8\n"), 0);
    // F8 has closed the log by now. With the file gone, whatever is read at the end was written
    // after F6.
    DeleteFileA((dir / "logit.log").c_str());
    PressInListView(VK_F6);
    EXPECT_EQ(LogPrintf("OVALO::Test f6\n"), 1);
    // Three calls that each miss one condition: a wrong key, a wrong notification code and a wrong
    // message. The last carries F8 and would close the log if the message were not checked.
    PressInListView(VK_F7);
    PressInListView(VK_F5, NM_CLICK);
    PressInListView(VK_F8, LVN_KEYDOWN, WM_COMMAND);
    EXPECT_EQ(LogPrintf("OVALO::Test still\n"), 1) << "other keys and messages change nothing";
    // Must come while the keys are still held, that is before the closing brace, or the log would
    // stay open.
    PressInListView(VK_F8);
  }
  std::string text = ReadBytes(dir / "logit.log");
  EXPECT_NE(text.find("OVALO::Test f6"), std::string::npos);
  EXPECT_NE(text.find("OVALO::Test still"), std::string::npos);
  EXPECT_EQ(LogPrintf("OVALO::Test off\n"), 0);
}

TEST(LogHotkeys, WithoutCtrlAndShiftNothingHappens)
{
  TempDir dir;
  InFolder in(dir.path);
  // The opposite precondition: Ctrl must be up, or F5 could open the log after all.
  ASSERT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
  PressInListView(VK_F5);
  EXPECT_EQ(LogPrintf("OVALO::Test nothing\n"), 0);
  EXPECT_FALSE(testing_util::Exists(dir / "logit.log"));
}

// ------------------------------------------------------------------ assertions

// Answers every message box of this thread and records what it showed.
struct BoxAnswer {
  // The id of the button to press, posted to the box as a command. A test sets it before the box
  // can appear.
  int button = IDYES;
  int shown = 0;
  // The box answered last. A box can be activated more than once, and this keeps it from being
  // counted and answered again.
  HWND last = nullptr;
  std::string caption, text;
};
// A hook procedure gets no pointer of its own from the caller, so the running fixture leaves its
// record here. While it is null, the hook only passes calls on.
BoxAnswer* Answer = nullptr;

LRESULT CALLBACK CbtHook(int code, WPARAM wparam, LPARAM lparam)
{
  char cls[16] = "";
  HWND box = reinterpret_cast<HWND>(wparam);
  // Wine reports the activation of other programs' windows too: only this thread's boxes count.
  if (code == HCBT_ACTIVATE && Answer && box && box != Answer->last &&
      GetWindowThreadProcessId(box, nullptr) == GetCurrentThreadId() && GetClassNameA(box, cls, sizeof cls) &&
      strcmp(cls, "#32770") == 0) {
    Answer->last = box;
    char buffer[4096] = "";
    GetWindowTextA(box, buffer, sizeof buffer);
    Answer->caption = buffer;
    // Cleared so that a failed read of the text cannot leave the caption in its place.
    buffer[0] = 0;
    GetDlgItemTextA(box, 0xffff, buffer, sizeof buffer);
    Answer->text = buffer;
    Answer->shown++;
    // Posted and not sent: the command waits in the queue until the box handles its messages,
    // after this hook has returned.
    PostMessageA(box, WM_COMMAND, Answer->button, 0);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

class Assertion : public testing::Test {
protected:
  TempDir dir;
  // A pointer, so that it can be created in SetUp and deleted in TearDown, while dir still exists.
  InFolder* in = nullptr;
  HHOOK hook = nullptr;
  BoxAnswer answer;
  // Taken when the fixture is constructed, before a test can change the language, and put back in
  // TearDown.
  int oldlanguage = LanguageId;

  void SetUp() override
  {
    in = new InFolder(dir.path);
    Answer = &answer;
    // Bound to this thread, so boxes are caught only if they are shown by the thread that runs the
    // test.
    hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
  }
  void TearDown() override
  {
    // The hook goes first, then the pointer it uses, which would otherwise point into a fixture
    // about to be destroyed.
    UnhookWindowsHookEx(hook);
    Answer = nullptr;
    LanguageId = oldlanguage;
    delete in;
  }
};

std::string SystemText(DWORD code)
{
  char buffer[1024] = "";
  // No arguments are supplied, so inserts such as %1 must stay as they are. For a code the system
  // does not know, the buffer remains empty and the result is "".
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, sizeof buffer,
                 nullptr);
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

struct ReportCase {
  const char* name;
  // 7 selects the German texts; the other values used here, 9, 0 and 12, all give the English
  // ones.
  int language;
  DWORD error;
  const char* info;
  int button;
  // What AssertCheck must return for that button: 1 to go on after Yes, 0 after No.
  int result;
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AssertionReport : public Assertion, public testing::WithParamInterface<ReportCase> {};

TEST_P(AssertionReport, GoesToLogAssertLogAndBox)
{
  const ReportCase& c = GetParam();
  LanguageId = c.language;
  answer.button = c.button;
  ASSERT_EQ(LogSwitch("/LOGIT"), 1);
  // Set after the log is opened and directly before the check, because any system call in between
  // could replace the error code under test.
  SetLastError(c.error);
  // The path mixes a backslash, a slash and a colon. The report must cut after the last of them
  // and name just "unit.cpp".
  int result = AssertCheck(0, "howmany < sizeof(buf)", "C:\\src\\lib/sub:unit.cpp", 321, c.info, 0);
  LogSwitch("/LOGITCLOSE");
  EXPECT_EQ(result, c.result);

  // Without an error the brackets stay empty, so the report reads "0L ()".
  std::string errortext = c.error ? SystemText(c.error) : "";
  ASSERT_TRUE(c.error == 0 || !errortext.empty());
  std::string info = c.info ? c.info : "<null>";
  std::string details, question;
  // The details use CR LF and appear unchanged in the box, the log and assert.log. The text around
  // them in the box uses bare line feeds.
  if (c.language == 7) {
    details = "    Bedingung: howmany < sizeof(buf)\r\n    Datei: unit.cpp Zeile 321\r\n    Code : " +
              std::to_string(c.error) + "L (" + errortext + ")\r\n    Info : " + info + "\r\n";
    question = "Es ist eine unerwartete Situation aufgetreten!\n\nBitte melden Sie die Umst\xe4nde des Fehlers und "
               "die folgenden\nInformationen an uns (siehe auch Datei assert.log):\n\n" +
               details + "\nWollen Sie jetzt versuchen mit dem Programm fortzufahren?";
  } else {
    details = "    Condition: howmany < sizeof(buf)\r\n    Location : unit.cpp line 321\r\n    Last Err.: " +
              std::to_string(c.error) + "L (" + errortext + ")\r\n    Add. Info: " + info + "\r\n";
    question = "Unexpected condition encountered!\n\nPlease contact us and provide the \nfollowing information (see "
               "assert.log):\n\n" +
               details + "\nDo you want to try to continue with the program?";
  }

  ASSERT_EQ(answer.shown, 1);
  EXPECT_EQ(answer.text, question);
  EXPECT_TRUE(std::regex_match(answer.caption, std::regex(std::string(ApplicationTitle) + R"( / \d\d:\d\d:\d\d)")))
      << answer.caption;

  std::string log = ReadBytes(dir / "logit.log");
  EXPECT_NE(log.find("] *** ASSERTION FAILED: \r\n" + details + "\r\n"), std::string::npos) << log;

  std::string assertlog = ReadBytes(dir / "assert.log");
  std::smatch m;
  // The classes \s and \S together also match line breaks, which a dot does not. The group is
  // greedy and so keeps the CR LF that ends the details, leaving the last two for the end of the
  // pattern.
  ASSERT_TRUE(std::regex_match(assertlog, m, std::regex(R"(--- (.*) --- \S+ \d\d:\d\d:\d\d ---\r\n\r\n([\s\S]*)\r\n\r\n)")))
      << assertlog;
  EXPECT_EQ(m[1].str(), ApplicationTitle);
  EXPECT_EQ(m[2].str(), details);
}

INSTANTIATE_TEST_SUITE_P(Languages, AssertionReport,
                         testing::Values(ReportCase{"EnglishYes", 9, ERROR_FILE_NOT_FOUND, "info text", IDYES, 1},
                                         ReportCase{"EnglishNo", 0, ERROR_ACCESS_DENIED, nullptr, IDNO, 0},
                                         ReportCase{"OtherIsEnglish", 12, 0, "x", IDYES, 1},
                                         ReportCase{"GermanYes", 7, ERROR_FILE_NOT_FOUND, "Zusatz", IDYES, 1},
                                         ReportCase{"GermanNo", 7, 0, nullptr, IDNO, 0}),
                         [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST_F(Assertion, AHoldingConditionReportsNothing)
{
  EXPECT_EQ(AssertCheck(1, "ok", __FILE__, __LINE__, nullptr, 0), 1);
  EXPECT_EQ(answer.shown, 0);
  EXPECT_FALSE(testing_util::Exists(dir / "assert.log"));
}

TEST_F(Assertion, AssertLogCollectsEveryReport)
{
  AssertCheck(0, "first", "a.cpp", 1, nullptr, 1);
  AssertCheck(0, "second", "b.cpp", 2, nullptr, 1);
  std::string text = ReadBytes(dir / "assert.log");
  // Reports are appended, so the older one must stand before the newer one.
  EXPECT_LT(text.find("first"), text.find("second"));
  EXPECT_EQ(answer.shown, 0);
}

TEST_F(Assertion, QuietArgumentAndNoassertToggleTheBox)
{
  struct Step {
    const char* doswitch;
    int quiet;
    // A running total, not the number for this step: it stays at 1 in the last step, where no
    // further box appears.
    int boxes;  // boxes shown so far
    int result; // the box is answered No
  } steps[] = {
      {nullptr, 1, 0, 1},     // the caller asks for quiet
      {"/NOASSERT", 0, 0, 1}, // quiet for everybody
      {nullptr, 1, 0, 1},
      {"/noassert", 0, 1, 0}, // the second switch brings the box back
      {nullptr, 1, 1, 1},
  };
  // Answering No makes the result tell whether a box was shown: 0 comes from the button, 1 from a
  // report that passed quietly.
  answer.button = IDNO;
  int n = 0;
  for (const Step& s : steps) {
    // /NOASSERT toggles a state that lasts between steps, so their order matters. It is used
    // twice, which leaves boxes enabled for later tests.
    if (s.doswitch) {
      EXPECT_EQ(LogSwitch(s.doswitch), 1);
    }
    EXPECT_EQ(AssertCheck(0, "quiet test", __FILE__, __LINE__, nullptr, s.quiet), s.result) << "step " << n;
    EXPECT_EQ(answer.shown, s.boxes) << "step " << n;
    n++;
  }
  std::string text = ReadBytes(dir / "assert.log");
  size_t count = 0;
  for (size_t p = text.find("quiet test"); p != std::string::npos; p = text.find("quiet test", p + 1)) count++;
  EXPECT_EQ(count, 5u) << "every report reaches assert.log, box or not";
}

TEST_F(Assertion, AnUnwritableAssertLogIsSkipped)
{
  CreateDirectoryA((dir / "assert.log").c_str(), nullptr); // a folder of that name cannot be opened as a file
  answer.button = IDYES;
  // A failure to write the file must not suppress the box, whose Yes still decides the result.
  EXPECT_EQ(AssertCheck(0, "cond", __FILE__, __LINE__, nullptr, 0), 1);
  EXPECT_EQ(answer.shown, 1);
}

// ------------------------------------------------- level mask (only grows)

TEST(LogLevels, MaskAndCategories)
{
  TempDir dir;
  InFolder in(dir.path);
  struct Probe {
    unsigned level;
    int written;
  };
  // Each step builds on the mask left by the ones before. The results fit the rule that every bit
  // of a level must be in the mask: with 2 set, level 3 = 2 + 1 is refused; 271 = 256 + 15 admits
  // 259 = 256 + 3 but not 514 = 512 + 2. Level 256 still passes after /LOG:512, so bits are added
  // and not replaced.
  struct Step {
    const char* doswitch;
    std::vector<Probe> probes;
  } steps[] = {
      {"/LOGIT", {{0, 1}, {1, 0}, {2, 0}, {16, 0}, {256, 0}}},
      {"/LOG:2", {{0, 1}, {2, 1}, {3, 0}, {18, 0}}},
      {"/LOG:15", {{12, 1}, {15, 1}, {16, 0}, {256, 0}, {259, 0}, {514, 0}}},
      {"/LOG:271", {{256, 1}, {259, 1}, {271, 1}, {514, 0}, {520, 0}}},
      {"/LOG:512", {{514, 1}, {520, 1}, {256, 1}, {1024, 0}}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(LogSwitch(s.doswitch), 1);
    for (const Probe& p : s.probes)
      EXPECT_EQ(LogPrintfLevel(p.level, "OVALO::Level %u\n", p.level), p.written) << s.doswitch << " level " << p.level;
  }
  LogSwitch("/LOGITCLOSE");
  // Only the first switch opened the file: the "/LOG:" switches found the log on.
  std::vector<std::string> lines = Lines(ReadBytes(dir / "logit.log"));
  EXPECT_EQ(CountLines(lines, "START LOGGING at "), 1);
  EXPECT_NE(FindLine(lines, "OVALO::Level 520"), "");
  EXPECT_EQ(FindLine(lines, "OVALO::Level 1024"), "");
}

TEST(LogLevels, LogSwitchWithoutAnOpenLogOpensLogitLog)
{
  TempDir dir;
  InFolder in(dir.path);
  // A level switch alone is enough to start logging: it opens logit.log, header included, when no
  // log is open.
  EXPECT_EQ(LogSwitch("/LOG:1"), 1);
  EXPECT_EQ(LogPrintfLevel(1, "OVALO::Level one\n"), 1);
  LogSwitch("/LOGITCLOSE");
  std::vector<std::string> lines = Lines(ReadBytes(dir / "logit.log"));
  EXPECT_NE(FindLine(lines, "START LOGGING at "), "");
  EXPECT_NE(FindLine(lines, "OVALO::Level one"), "");
}

// ------------------------------------------- debug output (cannot be undone)

// Collects what the process passes to the debugger output, through the
// system's shared buffer for debug messages, on a thread of its own.
class DebugListener {
public:
  DebugListener()
  {
    buffer = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER");
    // The two DBWIN events reset themselves, so each signal releases one wait. The stop event
    // stays set once signalled.
    ready = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    data = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    view = buffer ? static_cast<char*>(MapViewOfFile(buffer, FILE_MAP_READ, 0, 0, 4096)) : nullptr;
    InitializeCriticalSection(&lock);
    // Started last, since Listen uses the view, the events and the lock as soon as it runs.
    if (Usable()) thread = CreateThread(nullptr, 0, Listen, this, 0, nullptr);
  }
  ~DebugListener()
  {
    // The thread is told to stop and waited for before the view, the handles and the lock it uses
    // are released.
    SetEvent(stop);
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (view) UnmapViewOfFile(view);
    for (HANDLE h : {buffer, ready, data, stop})
      if (h) CloseHandle(h);
    DeleteCriticalSection(&lock);
  }
  bool Usable() const { return view && ready && data; }
  // Everything received so far, in order.
  std::string Received()
  {
    // The listener thread appends to text at any time, so the copy is made under the lock and the
    // caller works on its own string.
    EnterCriticalSection(&lock);
    std::string copy = text;
    LeaveCriticalSection(&lock);
    return copy;
  }

private:
  HANDLE buffer = nullptr, ready = nullptr, data = nullptr, stop = nullptr, thread = nullptr;
  char* view = nullptr;
  CRITICAL_SECTION lock;
  std::string text;

  static DWORD WINAPI Listen(void* p)
  {
    DebugListener* self = static_cast<DebugListener*>(p);
    HANDLE wait[2] = {self->data, self->stop};
    for (;;) {
      // Tells senders that the buffer is free. It is signalled again only after the previous text
      // has been copied, so no message is overwritten unread.
      SetEvent(self->ready);
      // If both events are set, the lower index is reported, so a waiting message is still taken
      // before the stop. Any result other than data ends the thread.
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
      EnterCriticalSection(&self->lock);
      // The first 4 bytes of the buffer hold the sender's process id; the text follows them, ended
      // by a zero.
      self->text += self->view + 4;
      LeaveCriticalSection(&self->lock);
    }
  }
};

// Waits until the listener has received a text; false after 5 s.
bool Receives(DebugListener& listener, const std::string& part)
{
  // Messages arrive through another thread, so the text is polled for: 500 rounds of 10 ms make
  // the 5 seconds.
  for (int i = 0; i < 500; i++) {
    if (listener.Received().find(part) != std::string::npos) return true;
    Sleep(10);
  }
  return false;
}

TEST(LogDebug, DebugOutputStaysOnWhenTheFileCloses)
{
  TempDir dir;
  InFolder in(dir.path);
  DebugListener listener;
  ASSERT_TRUE(listener.Usable());
  EXPECT_EQ(LogPrintf("OVALO::Debug off\n"), 0);
  // Two spellings of one switch. Giving the second after the first must not toggle the output off
  // again, as the next line shows.
  for (const char* text : {"/LOGDEBUG", "/logdbg"}) EXPECT_EQ(LogSwitch(text), 1) << text;
  EXPECT_EQ(LogPrintf("OVALO::Debug %d\n", 1), 1);
  ASSERT_TRUE(Receives(listener, "OVALO::Debug 1\r\n"));
  EXPECT_TRUE(std::regex_search(listener.Received(), std::regex(R"(^\[\d{4}\.\d{2}:[0-9a-f]{3}\] OVALO::Debug 1\r\n)")))
      << listener.Received();

  // With a file open, lines go to both; after /LOGITCLOSE to the debugger only.
  LogSwitch("/LOGIT");
  LogPrintf("OVALO::Debug both\n");
  LogSwitch("/LOGITCLOSE");
  // Counts as written although no file is open, because the debugger output alone is enough for a
  // result of 1.
  EXPECT_EQ(LogPrintf("OVALO::Debug only\n"), 1);
  // Messages arrive in order, so once this last one is here the earlier ones are too and can be
  // checked without waiting.
  EXPECT_TRUE(Receives(listener, "OVALO::Debug only"));
  std::string received = listener.Received();
  EXPECT_NE(received.find("START LOGGING at "), std::string::npos);
  EXPECT_NE(received.find("OVALO::Debug both"), std::string::npos);
  EXPECT_EQ(received.find("OVALO::Debug off"), std::string::npos);
  std::string file = ReadBytes(dir / "logit.log");
  EXPECT_NE(file.find("OVALO::Debug both"), std::string::npos);
  EXPECT_EQ(file.find("OVALO::Debug only"), std::string::npos);
}

} // namespace
