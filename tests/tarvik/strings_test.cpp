// Tests of STRING: null versus empty, growth, the buffer pool, editing,
// searching, the encodings and whole-file reading and writing.
#include "strings.h"
#include "ovalo.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string workDir; // the test's own current directory (assert.log, files)

// Takes StrLen bytes rather than stopping at a zero byte, so embedded zeros are compared. A null
// STRING and an empty one both give "", so a test that cares about the difference must also ask
// NotNull.
std::string Bytes(const STRING& s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

using testing_util::ReadBytes;
using testing_util::WriteBytes;

// Reads what assert.log gained since construction.
class AssertWatch : public testing_util::AssertWatch {
public:
  // Whether a failed assertion with this condition text was reported.
  bool Reported(const char* condition) const { return testing_util::Reported(Text(), condition); }
  bool Silent() const { return Text().empty(); }
};

// The mode is remembered for the whole process, so setting the variable alone changes nothing
// until a null text is met; the NullGuard call forces that at once. Tests that switch the mode end
// with "0", or later tests would see null texts handled differently.
void SetNullHandling(const char* value)
{
  SetEnvironmentVariableA("OVALOFAILONNULL", value);
  NullGuard(nullptr, "reset"); // the value is read when a missing text is met
}

// ---------------------------------------------------------------------------

TEST(StringLifetime, NullIsDistinctFromEmpty)
{
  STRING s;
  EXPECT_FALSE(s.NotNull());
  EXPECT_EQ(s.Length(), 0);
  // The block size is in place before any buffer exists; the first Append uses it.
  EXPECT_EQ(s.BlockSize, 96);
  // Appending nothing is still enough to turn a null STRING into an empty one.
  s.Append("");
  EXPECT_TRUE(s.NotNull());
  EXPECT_STREQ(s, "");

  STRING fromNull(static_cast<const char*>(nullptr));
  EXPECT_FALSE(fromNull.NotNull());
  STRING empty("");
  EXPECT_TRUE(empty.NotNull());
  empty = static_cast<const char*>(nullptr);
  EXPECT_FALSE(empty.NotNull());

  STRING m;
  m.MakeNotNull();
  EXPECT_TRUE(m.NotNull());
  m = "keep";
  m.MakeNotNull();
  EXPECT_STREQ(m, "keep");
  m.Free();
  EXPECT_FALSE(m.NotNull());
  EXPECT_EQ(m.BufLen, 0);
}

TEST(StringLifetime, NumbersAndConversions)
{
  EXPECT_STREQ(STRING(-42), "-42");
  EXPECT_STREQ(STRING(0), "0");
  // Leading blanks are skipped and reading stops at the first character that cannot belong to the
  // number, so "  17abc" gives 17. A null STRING counts as 0.
  EXPECT_EQ(static_cast<int>(STRING("  17abc")), 17);
  EXPECT_EQ(static_cast<int>(STRING()), 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(STRING("2.5x")), 2.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(STRING()), 0.0);
}

TEST(StringLifetime, CopyAndAssignmentCarryBytesFlagsAndBlockSize)
{
  // The cast picks the constructor that takes a block size. A bare 256 would be taken as a number
  // and give the text "256", just as STRING(0) gives "0".
  STRING src(static_cast<BLOCKSIZE>(256));
  src.AppendBytes("a\0b", 3);
  src.Flags = STRINGFLAG_BASE64;

  STRING copy(src);
  EXPECT_EQ(Bytes(copy), std::string("a\0b", 3));
  EXPECT_EQ(copy.BlockSize, 256);
  EXPECT_EQ(copy.Flags, unsigned(STRINGFLAG_BASE64));
  // The copy must own a buffer of its own, or the two destructors would both give back the same
  // one.
  EXPECT_NE(copy.Buffer, src.Buffer);

  STRING target;
  target = src; // assignment keeps the target's own block size
  EXPECT_EQ(Bytes(target), std::string("a\0b", 3));
  EXPECT_EQ(target.BlockSize, 96);
  EXPECT_EQ(target.Flags, unsigned(STRINGFLAG_BASE64));

  // Assigning a null STRING clears the text and also the flags that the earlier assignment brought
  // along.
  STRING nullsrc;
  target = nullsrc;
  EXPECT_FALSE(target.NotNull());
  EXPECT_EQ(target.Flags, 0u);

  STRING nullbig(static_cast<BLOCKSIZE>(256));
  STRING nullcopy(nullbig);
  EXPECT_FALSE(nullcopy.NotNull());
  EXPECT_EQ(nullcopy.BlockSize, 256);
}

// ---------------------------------------------------------------------------
// Growth

TEST(StringGrowth, MakeRoundsUpToBlocks)
{
  std::string text(200, 'x');
  // A fresh buffer gets (len + 1) / 96 + 1 blocks, in whole numbers. For 94 that is 95 / 96 + 1 =
  // 1 block; for 95 it is 96 / 96 + 1 = 2 blocks, although 96 bytes would just hold the text and
  // its zero. In the same way 190 still fits 192 and 191 moves on to 288.
  struct { int len; int buflen; } cases[] = {{0, 96}, {94, 96}, {95, 192}, {190, 192}, {191, 288}};
  for (auto& c : cases) {
    STRING s;
    EXPECT_EQ(s.Make(c.len, text.c_str()), c.len);
    EXPECT_EQ(s.BufLen, c.buflen) << c.len;
    EXPECT_EQ(s.Buffer[c.len], 0);
  }
  STRING s("abc");
  // A negative length is refused with a negative result, and the old text stays.
  EXPECT_LT(s.Make(-1, "zz"), 0);
  EXPECT_STREQ(s, "abc");
  // A shorter Make keeps the buffer.
  s.Make(150, text.c_str());
  int buflen = s.BufLen;
  s.Make(2, "hi");
  EXPECT_EQ(s.BufLen, buflen);
  EXPECT_STREQ(s, "hi");
}

// The state right after a growth: blockSize is then the size that the next growth will use, not
// the one that produced bufLen.
struct Step {
  int bufLen;
  int blockSize;
  bool dynablock;
};

// Appends one byte at a time and records every change of the buffer size.
std::vector<Step> GrowByBytes(int upto)
{
  std::vector<Step> steps;
  STRING s;
  int last = 0;
  for (int i = 0; i < upto; ++i) {
    s.Append("x", 1);
    if (s.BufLen != last) {
      last = s.BufLen;
      steps.push_back({s.BufLen, s.BlockSize, (s.Flags & STRINGFLAG_DYNABLOCK) != 0});
    }
  }
  return steps;
}

TEST(StringGrowth, SizesThroughTheAdaptiveBlock)
{
  std::vector<Step> expected;
  for (int size = 96; size <= 960; size += 96) expected.push_back({size, 96, false});
  // A new block size takes effect one growth later. 1056 is still 11 blocks of 96, and only the
  // next step, 2048, is a multiple of 1024.
  expected.push_back({1056, 1024, false});
  expected.push_back({2048, 1024, false});
  expected.push_back({3072, 1024, false});
  expected.push_back({4096, 2048, false});
  expected.push_back({6144, 2048, false});
  for (int size = 8192; size <= 28672; size += 4096) expected.push_back({size, 4096, false});
  // The same delay explains the odd sizes here: 49146 is 3 * 16382, the block chosen at 32768. The
  // next growth already counts in blocks of 24576, and two of those make 49152, only six bytes
  // more.
  expected.push_back({32768, 16382, true});
  expected.push_back({49146, 24576, true});
  expected.push_back({49152, 24576, true});

  std::vector<Step> steps = GrowByBytes(49151); // the last length that fits 49152 bytes
  // A hard stop, because the loop below indexes expected by the position in steps.
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].bufLen, expected[i].bufLen) << "step " << i;
    EXPECT_EQ(steps[i].blockSize, expected[i].blockSize) << "step " << i;
    EXPECT_EQ(steps[i].dynablock, expected[i].dynablock) << "step " << i;
  }
}

TEST(StringGrowth, BlockSizeCapsAt128KiB)
{
  std::vector<Step> steps = GrowByBytes(700000);
  // Shows that the growth got far enough for the checks inside the if to run; without it the test
  // could pass having checked nothing about the cap.
  bool passed = false;
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LE(steps[i].blockSize, 131072);
    // Each growth adds one block of the size in force before it.
    EXPECT_LE(steps[i].bufLen - steps[i - 1].bufLen, steps[i - 1].blockSize * 2) << steps[i].bufLen;
    if (steps[i - 1].bufLen >= 249856) {
      passed = true;
      EXPECT_EQ(steps[i].blockSize, 131072) << steps[i].bufLen;
      // The step on which the block first reaches 131072 was still sized with the smaller block
      // before it, so whole multiples can be expected only from the following step on.
      if (steps[i - 1].blockSize == 131072) {
        EXPECT_EQ(steps[i].bufLen % 131072, 0) << steps[i].bufLen;
      }
    }
  }
  EXPECT_TRUE(passed);
}

TEST(StringGrowth, UpgradeAndNewBlockSizeAreLogged)
{
  std::string log = workDir + "\\growth.log";
  if (!LogSwitch(("/LOGIT:" + log).c_str())) GTEST_SKIP() << "logging is not available";
  GrowByBytes(49151);
  // The log is closed before it is read, so that the file can be opened and holds all that was
  // written.
  LogSwitch("/LOGITCLOSE");
  std::string text = ReadBytes(log);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\r\n"), 1) << text;
  EXPECT_EQ(count("STRING::Make STRINGFLAG_DYNABLOCK new blocksize 24576\r\n"), 1) << text;
  // The same text without its number must also occur just once, so 24576 is the only new block
  // size logged. The change to 16382 shows up as the upgrade line alone.
  EXPECT_EQ(count("STRING::Make STRINGFLAG_DYNABLOCK new blocksize"), 1) << text;
  EXPECT_LT(text.find("Upgrade String"), text.find("new blocksize 24576"));
}

// ---------------------------------------------------------------------------
// Buffer pool

TEST(StringPool, FreedBuffersComeBackLastInFirstOut)
{
  char* a = STRING::AllocBuffer(96);
  char* b = STRING::AllocBuffer(96);
  STRING::FreeBuffer(a, 96);
  STRING::FreeBuffer(b, 96);
  // b was freed last and so comes back first. Both are given back afterwards, to leave the pool as
  // stocked as before.
  EXPECT_EQ(STRING::AllocBuffer(96), b);
  EXPECT_EQ(STRING::AllocBuffer(96), a);
  STRING::FreeBuffer(a, 96);
  STRING::FreeBuffer(b, 96);

  // A STRING's short buffer is the next short STRING's buffer.
  const char* was;
  {
    // The text fits one 96-byte block, the size that the pool keeps, and the end of the scope
    // returns that block. Afterwards only the address is compared; the freed bytes are not read
    // through it.
    STRING s("pooled");
    was = s.Buffer;
  }
  STRING t("again");
  EXPECT_EQ(t.Buffer, was);
  EXPECT_STREQ(t, "again");
}

TEST(StringPool, HoldsAtMost127Buffers)
{
  // Taking 200 buffers empties the pool whatever it held.
  std::vector<char*> taken;
  for (int i = 0; i < 200; ++i) taken.push_back(STRING::AllocBuffer(96));
  for (char* p : taken) STRING::FreeBuffer(p, 96);
  // The first 127 went into the pool; they come back newest first.
  std::vector<char*> back;
  for (int i = 0; i < 127; ++i) back.push_back(STRING::AllocBuffer(96));
  // With the pool empty at the start, taken[0] to taken[126] fill it and the other 73 buffers are
  // turned away. taken[126] is then on top, so it comes back at i = 0, and taken[0] comes last.
  for (int i = 0; i < 127; ++i) EXPECT_EQ(back[i], taken[126 - i]) << i;
  for (char* p : back) STRING::FreeBuffer(p, 96);

  // Other sizes never enter the pool.
  char* big = STRING::AllocBuffer(192);
  STRING::FreeBuffer(big, 192);
  char* next = STRING::AllocBuffer(96);
  // Freeing back in order leaves back[126] on top. If the 192-byte buffer had entered the pool, it
  // would come out here instead, and a STRING would get a buffer whose size does not match its
  // BufLen.
  EXPECT_EQ(next, back[126]);
  STRING::FreeBuffer(next, 96);
}

// Each thread writes its own letter, so a buffer handed to two threads shows up as foreign text. s
// and t hold two buffers at once and give them back every round, which keeps the pool busy. The
// outcome leaves as the exit code, 0 for good.
DWORD WINAPI PoolWorker(void* arg)
{
  int id = *static_cast<int*>(arg);
  // 60 characters and the zero stay within 96 bytes, so these texts live in pool buffers.
  std::string mine(60, static_cast<char>('a' + id));
  for (int i = 0; i < 20000; ++i) {
    STRING s(mine.c_str());
    STRING t(s);
    if (Bytes(s) != mine || Bytes(t) != mine) return 1;
  }
  return 0;
}

TEST(StringPool, ThreadsNeverShareABuffer)
{
  const int count = 6;
  int ids[count];
  HANDLE threads[count];
  for (int i = 0; i < count; ++i) {
    // Every thread gets the address of its own slot. The address of i would not do, because the
    // loop changes i while the threads are starting.
    ids[i] = i;
    threads[i] = CreateThread(nullptr, 0, PoolWorker, &ids[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  WaitForMultipleObjects(count, threads, TRUE, INFINITE);
  for (int i = 0; i < count; ++i) {
    // The worker never returns 99, so a failed GetExitCodeThread is noticed too.
    DWORD code = 99;
    GetExitCodeThread(threads[i], &code);
    EXPECT_EQ(code, 0u) << "thread " << i;
    CloseHandle(threads[i]);
  }
}

// Run in a child process: after ReleasePool the pool stays off for good.
STRING builtBeforeRelease("a static STRING destroyed after the pool is gone");

// Holds one STRING of pool size and one longer one across the release, then builds, grows and
// frees STRINGs without the pool. The result becomes the exit code that
// ReleasePoolLeavesStringsWorking reads.
int PoolReleaseChild()
{
  STRING keep("short text");
  STRING longer;
  longer.Format("%0300d", 7);
  std::vector<char*> pooled;
  // Stocks the pool, so that ReleasePool has idle buffers to free and not just the ones in use.
  for (int i = 0; i < 20; ++i) pooled.push_back(STRING::AllocBuffer(96));
  for (char* p : pooled) STRING::FreeBuffer(p, 96);

  STRING::ReleasePool();
  STRING after("made after the release");
  after.Append(keep);
  keep.Free();
  longer.Append("!");
  // A second release, with the pool already off, must do no harm.
  STRING::ReleasePool();
  builtBeforeRelease.Append(" and grown");
  // The format gave 300 digits, and the "!" appended after the release makes 301.
  bool ok = after == "made after the releaseshort text" && longer.Length() == 301;
  return ok ? 0 : 1;
}

TEST(StringPool, ReleasePoolLeavesStringsWorking)
{
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string cmd = std::string("\"") + self + "\" --pool-release-child";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The wait is limited so that a hung child cannot hang the whole run. After a timeout the exit
  // code reads STILL_ACTIVE, which is not 0, and the test fails.
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------------------
// Null handling

TEST(StringNullGuard, EachFailOnNullValue)
{
  struct {
    const char* value;
    bool substitute;
    bool reported;
  } cases[] = {
      {nullptr, true, false}, {"0", true, false}, {"2", true, false}, {"1", false, false}, {"3", false, true},
  };
  for (auto& c : cases) {
    SetNullHandling("0");
    SetEnvironmentVariableA("OVALOFAILONNULL", c.value);
    AssertWatch watch;
    // Reading the variable must not hide the caller's last error.
    SetLastError(ERROR_FILE_NOT_FOUND);
    const char* got = NullGuard(nullptr, "test tag");
    DWORD lasterror = GetLastError();
    if (c.substitute) EXPECT_STREQ(got, "<NULL>") << (c.value ? c.value : "unset");
    else EXPECT_EQ(got, nullptr) << c.value;
    if (c.reported) {
      EXPECT_TRUE(watch.Reported("p!=NULL")) << watch.Text();
      EXPECT_NE(watch.Text().find("test tag"), std::string::npos) << watch.Text();
      EXPECT_NE(watch.Text().find(" 2L ("), std::string::npos) << watch.Text();
    } else {
      EXPECT_TRUE(watch.Silent()) << watch.Text();
      EXPECT_EQ(lasterror, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << (c.value ? c.value : "unset");
    }
    const char* present = "here";
    EXPECT_EQ(NullGuard(present, "x"), present);
  }
  SetNullHandling("0");
}

TEST(StringNullGuard, AbsentVariableKeepsLastValue)
{
  SetNullHandling("1");
  // Deleting the variable does not bring back the default: the mode set just before goes on, once
  // as "1" and once as "0".
  SetEnvironmentVariableA("OVALOFAILONNULL", nullptr);
  EXPECT_EQ(NullGuard(nullptr, "x"), nullptr);
  SetNullHandling("0");
  SetEnvironmentVariableA("OVALOFAILONNULL", nullptr);
  EXPECT_STREQ(NullGuard(nullptr, "x"), "<NULL>");
}

TEST(StringNullGuard, FailModeLeavesOperationsHarmless)
{
  SetNullHandling("1");
  STRING none;
  STRING x("x");
  // In this mode the null operand adds nothing; with "<NULL>" substituted the result would be
  // "x<NULL>".
  EXPECT_STREQ(x || none, "x");
  STRING s("abc");
  s.Append(static_cast<const char*>(nullptr));
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(s.Pos(nullptr), -1);
  // With nullsafe 0 a null that stays null cannot be ordered by its bytes, so a fixed -1 comes
  // back.
  EXPECT_EQ(CompareNoCase(nullptr, "a", 0), -1);
  EXPECT_EQ(static_cast<int>(none), 0);
  SetNullHandling("0");
}

// ---------------------------------------------------------------------------
// Building

TEST(StringBuild, Concatenation)
{
  STRING none, x("x"), y("y");
  STRING zero;
  zero.AppendBytes("a\0b", 3);
  // The || here is STRING's own operator, so both sides are evaluated, without the usual short
  // cut. A null on the left disappears when there is text on the right, whereas a null on the
  // right shows as "<NULL>"; two nulls give a single "<NULL>".
  struct {
    STRING result;
    std::string expected;
  } cases[] = {
      {x || none, "x<NULL>"},
      {none || "x", "x"},
      {none || none, "<NULL>"},
      {x || static_cast<const char*>(nullptr), "x<NULL>"},
      {x || y, "xy"},
      {"w" || y, "wy"},
      {static_cast<const char*>(nullptr) || y, "y"},
      {zero || "c", std::string("a\0bc", 4)},  // the first operand gives all its bytes
      {x || zero, "xa"},                        // the second one its zero-terminated text
  };
  for (auto& c : cases) EXPECT_EQ(Bytes(c.result), c.expected);
}

TEST(StringBuild, AppendAndAppendBytes)
{
  STRING s;
  // The count limits the text to "abc"; "de" and two raw bytes follow, 7 bytes in all. The
  // terminating zero must still stand behind them, even though a zero byte now lies inside the
  // text as well.
  s.Append("abcdef", 3);
  s.Append(STRING("de"));
  s.AppendBytes("\0z", 2);
  EXPECT_EQ(Bytes(s), std::string("abcde\0z", 7));
  EXPECT_EQ(s.Buffer[s.Length()], 0);
  STRING n;
  n.AppendBytes("", 0);
  EXPECT_TRUE(n.NotNull());
}

TEST(StringBuild, FormatAndAppendFormat)
{
  STRING s("old");
  EXPECT_EQ(s.Format("%s-%03d", "n", 7), 5);
  EXPECT_STREQ(s, "n-007");
  // Format returns the whole length, AppendFormat only what it added: "+ff" is 3 characters,
  // although the text is now 8 long.
  EXPECT_EQ(s.AppendFormat("+%x", 255), 3);
  EXPECT_STREQ(s, "n-007+ff");

  // Long results are not cut.
  std::string big(5000, 'q');
  AssertWatch watch;
  EXPECT_EQ(s.Format("%s", big.c_str()), 5000);
  EXPECT_EQ(Bytes(s), big);
  EXPECT_EQ(s.AppendFormat("%s|", big.c_str()), 5001);
  EXPECT_EQ(s.Length(), 10001);
  EXPECT_TRUE(watch.Silent()) << watch.Text();

  // The STRING's own text as an argument.
  STRING self("me");
  // The result has to be built before the old text is overwritten: writing "<" straight into the
  // buffer would destroy the "m" that %s has yet to read.
  self.Format("<%s>", static_cast<const char*>(self));
  EXPECT_STREQ(self, "<me>");
  self.AppendFormat("%s", static_cast<const char*>(self));
  EXPECT_STREQ(self, "<me><me>");
}

// ---------------------------------------------------------------------------
// Pieces

TEST(StringPieces, MidLeftRight)
{
  STRING abc("abc");
  // Positions and counts beyond the text are cut to fit instead of being refused. What is left may
  // be empty but is never null here, not even when the source is a null STRING.
  struct {
    STRING result;
    const char* expected;
  } cases[] = {
      {abc.Mid(5), ""}, {abc.Mid(3), ""},   {abc.Mid(1), "bc"},   {abc.Mid(1, 1), "b"},
      {abc.Mid(1, 10), "bc"}, {abc.Left(0), ""}, {abc.Left(2), "ab"}, {abc.Left(9), "abc"},
      {abc.Right(10), "abc"}, {abc.Right(1), "c"}, {abc.Right(0), ""}, {STRING().Mid(0), ""},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(c.result.NotNull()) << c.expected;
    EXPECT_STREQ(c.result, c.expected);
  }
  STRING zero;
  zero.AppendBytes("a\0b", 3);
  EXPECT_EQ(Bytes(zero.Mid(1)), std::string("\0b", 2));
}

TEST(StringPieces, Token)
{
  // Fields count from 0, and every character of separators splits by itself. Flag 1 returns the
  // field together with all that follows it, so index 1 of "a|b|c" gives "b|c". An index past the
  // last field gives a null STRING, which tells it apart from an existing empty field.
  struct {
    const char* text;
    int index;
    const char* separators;
    unsigned flags;
    const char* expected; // nullptr: a null STRING
  } cases[] = {
      {"a||b", 0, "|", 0, "a"},
      {"a||b", 1, "|", 0, ""},
      {"a||b", 2, "|", 0, "b"},
      {"a||b", 3, "|", 0, nullptr},
      {"a|b|c", 1, "|", 1, "b|c"},
      {"a|b|c", 2, "|", 1, "c"},
      {"a|b|c", 0, "|", 1, "a|b|c"},
      {"whole", 0, "|", 0, "whole"},
      {"whole", 1, "|", 0, nullptr},
      {"", 0, "|", 0, ""},
      {"a|", 1, "|", 0, ""},
      {"a|", 2, "|", 0, nullptr},
      {"k=v;w", 1, ";=", 0, "v"},
      {"line1\r\nline2", 2, "\r\n", 0, "line2"},
  };
  for (auto& c : cases) {
    STRING t = STRING(c.text).Token(c.index, c.separators, c.flags);
    if (!c.expected) {
      EXPECT_FALSE(t.NotNull()) << c.text << " #" << c.index;
    } else {
      EXPECT_TRUE(t.NotNull()) << c.text << " #" << c.index;
      EXPECT_STREQ(t, c.expected) << c.text << " #" << c.index;
    }
  }
  EXPECT_FALSE(STRING().Token(0, "|").NotNull());
  EXPECT_STREQ(STRING("one\ntwo\nthree").Line(1), "two");
  EXPECT_STREQ(STRING("one\ntwo\nthree").Line(1, 1), "two\nthree");
  // Two blanks in a row enclose an empty word: the words are "a", "b", "" and "c", so "c" has
  // index 3.
  EXPECT_STREQ(STRING("a b  c").Word(3), "c");
}

// ---------------------------------------------------------------------------
// Editing in place

TEST(StringEdit, TruncateAndDelete)
{
  struct {
    const char* op;
    int n;
    const char* expected;
  } cases[] = {
      {"T", 2, "ab"}, {"T", 9, "abcd"}, {"T", 0, ""},   {"L", 0, "abcd"}, {"L", 1, "bcd"},
      {"L", 4, ""},   {"L", 9, ""},     {"R", 1, "abc"}, {"R", 4, ""},     {"R", 0, "abcd"},
  };
  for (auto& c : cases) {
    STRING s("abcd");
    int buflen = s.BufLen;
    if (c.op[0] == 'T') s.Truncate(c.n);
    else if (c.op[0] == 'L') s.DeleteLeft(c.n);
    else s.DeleteRight(c.n);
    EXPECT_STREQ(s, c.expected) << c.op << c.n;
    EXPECT_EQ(s.Length(), (int)strlen(c.expected));
    EXPECT_EQ(s.BufLen, buflen); // shortening keeps the buffer
  }
}

TEST(StringEdit, NegativeCountsAreRefused)
{
  // The condition is the exact expression text in the assertion report, so renaming a parameter in
  // the tested method also means changing it here.
  struct {
    const char* condition;
    void (*op)(STRING&);
  } cases[] = {
      {"newlength>=0", [](STRING& s) { s.Truncate(-1); }},
      {"howmany>=0", [](STRING& s) { s.DeleteLeft(-1); }},
      {"howmany>=0", [](STRING& s) { s.DeleteRight(-1); }},
      {"howmany>=0", [](STRING& s) { s.InsertChars(-2, 0, 'x'); }},
  };
  for (auto& c : cases) {
    STRING s("abcd");
    AssertWatch watch;
    c.op(s);
    EXPECT_STREQ(s, "abcd") << c.condition;
    EXPECT_TRUE(watch.Reported(c.condition)) << watch.Text();
  }
}

TEST(StringEdit, InsertCharsAndInsert)
{
  // The two operations differ at the end of the text: at position 4 of "abcd" Insert appends,
  // while InsertChars does nothing. Past the end, at 5, Insert does nothing either.
  struct {
    const char* start;
    const char* text; // nullptr: InsertChars(2, pos, '*')
    int pos;
    const char* expected;
  } cases[] = {
      {"abcd", nullptr, 0, "**abcd"}, {"abcd", nullptr, 3, "abc**d"}, {"abcd", nullptr, 4, "abcd"},
      {"abcd", "XY", 0, "XYabcd"},    {"abcd", "XY", 2, "abXYcd"},    {"abcd", "XY", 4, "abcdXY"},
      {"abcd", "XY", 5, "abcd"},      {"", "XY", 0, "XY"},            {"abcd", "", 1, "abcd"},
  };
  for (auto& c : cases) {
    STRING s(c.start);
    if (c.text) s.Insert(c.text, c.pos);
    else s.InsertChars(2, c.pos, '*');
    EXPECT_STREQ(s, c.expected) << c.start << " " << (c.text ? c.text : "chars") << " @" << c.pos;
    EXPECT_EQ(s.Length(), (int)strlen(c.expected));
  }
  // Growing past the first block keeps the bytes behind the gap.
  std::string long90(90, 'a');
  // 90 characters fit the first 96-byte block, but 100 do not, so the 45 characters behind
  // position 45 have to survive both the move to a new buffer and the shift.
  STRING s(long90.c_str());
  s.Insert("0123456789", 45);
  EXPECT_EQ(Bytes(s), std::string(45, 'a') + "0123456789" + std::string(45, 'a'));
}

TEST(StringEdit, Replace)
{
  // Searching goes on behind the text just put in, so replacing "a" by "aa" ends after three
  // rounds with six letters. An empty search text changes nothing; otherwise it would match
  // everywhere.
  struct {
    const char* text;
    const char* from;
    const char* to;
    int casesensitive;
    const char* expected;
  } cases[] = {
      {"aab", "ab", "b", 1, "ab"},            // the replacement is not searched again
      {"xxx", "x", "x", 1, "xxx"},
      {"abc", "", "z", 1, "abc"},
      {"a-b-c", "-", "--", 1, "a--b--c"},
      {"a--b--c", "--", "", 1, "abc"},
      {"$PROG and $prog", "$PROG", "Tool", 1, "Tool and $prog"},
      {"$PROG and $prog", "$PROG", "Tool", 0, "Tool and Tool"},
      {"aaa", "a", "aa", 1, "aaaaaa"},
      {"none", "zz", "y", 1, "none"},
  };
  for (auto& c : cases) {
    STRING s(c.text);
    s.Replace(c.from, c.to, c.casesensitive);
    EXPECT_STREQ(s, c.expected) << c.text << ": " << c.from << " -> " << c.to;
    EXPECT_EQ(s.Length(), (int)strlen(c.expected));
  }
  // Growth across several blocks.
  STRING many(std::string(90, 'a').c_str());
  // The text grows from 90 to 270 bytes, past both the 96-byte and the 192-byte buffer size.
  many.Replace("a", "bcd");
  EXPECT_EQ(Bytes(many), [] { std::string r; for (int i = 0; i < 90; ++i) r += "bcd"; return r; }());
}

TEST(StringEdit, Strip)
{
  // The letter chooses the left end, the right end or both, in either case, and chars is a set:
  // "\r\n" removes CR and LF in whatever order they stand.
  struct {
    const char* text;
    char how;
    const char* chars;
    const char* expected;
  } cases[] = {
      {" \t ", 'B', " \t", ""},       {"  ab  ", 'L', " ", "ab  "}, {"  ab  ", 'R', " ", "  ab"},
      {"  ab  ", 'b', " ", "ab"},     {"line\r\n", 'r', "\r\n", "line"}, {"xxaxx", 'l', "x", "axx"},
      {"", 'B', " ", ""},             {"ab", 'B', "", "ab"},
  };
  for (auto& c : cases) {
    STRING s(c.text);
    s.Strip(c.how, c.chars);
    EXPECT_STREQ(s, c.expected) << "[" << c.text << "] " << c.how;
    EXPECT_EQ(s.Length(), (int)strlen(c.expected));
  }
  STRING s("  ab  ");
  AssertWatch watch;
  s.Strip('X', " ");
  EXPECT_STREQ(s, "  ab  ");
  EXPECT_TRUE(watch.Reported("how=='L' || how=='R' || how=='B'")) << watch.Text();
  STRING none;
  none.Strip('B', " ");
  EXPECT_FALSE(none.NotNull());
}

TEST(StringEdit, ToUpperChangesAsciiLettersOnly)
{
  STRING s;
  // The zero byte shows that the work goes by length, as "q" behind it must change too. 0xE4 must
  // stay as it is, whatever the locale would make of it.
  s.AppendBytes("ab\xe4z\0q1", 7);
  s.ToUpper();
  EXPECT_EQ(Bytes(s), std::string("AB\xe4Z\0Q1", 7));
  STRING none;
  none.ToUpper();
  EXPECT_FALSE(none.NotNull());
}

// Operations whose source lies inside the STRING's own buffer.
TEST(StringEdit, SourceInsideOwnBuffer)
{
  std::string base(100, 'a');
  // The running alphabet makes a shifted or overlapping copy visible, which 100 equal letters
  // would hide.
  for (int i = 0; i < 100; ++i) base[i] = static_cast<char>('a' + i % 26);

  STRING s(base.c_str());
  // The source lies in the very buffer that growth replaces, so the old one may be given up only
  // after its bytes have been copied.
  s.Append(s.Buffer); // needs a bigger buffer
  EXPECT_EQ(Bytes(s), base + base);

  STRING t(base.c_str());
  t.Append(t); // itself as a STRING
  EXPECT_EQ(Bytes(t), base + base);

  STRING m(base.c_str());
  // Source bytes 10 to 59 and target bytes 0 to 49 overlap by 40, so the copy has to allow for
  // overlap.
  m.Make(50, m.Buffer + 10);
  EXPECT_EQ(Bytes(m), base.substr(10, 50));

  STRING big(base.c_str());
  big.Make(150, big.Buffer); // reaches into the spare room of the buffer
  // Only the first 100 bytes have known values. What lies behind the old terminator is undefined,
  // so just the length is checked for the rest.
  EXPECT_EQ(big.Length(), 150);
  EXPECT_EQ(Bytes(big).substr(0, 100), base);

  STRING a(base.c_str());
  a = a.Buffer + 2;
  EXPECT_EQ(Bytes(a), base.substr(2));
  a = a;
  EXPECT_EQ(Bytes(a), base.substr(2));

  STRING ins(base.c_str());
  // Opening the gap at position 1 moves most of the source text itself, so the inserted text has
  // to be taken from its state before the move.
  ins.Insert(ins.Buffer, 1);
  EXPECT_EQ(Bytes(ins), base.substr(0, 1) + base + base.substr(1));

  STRING rep("abcabc");
  // Both arguments point into the text being edited. Read again after the first replacement they
  // would have changed, so their old values must be used throughout.
  rep.Replace(rep.Buffer + 3, rep.Buffer); // "abc" -> "abcabc"
  EXPECT_STREQ(rep, "abcabcabcabc");
  STRING rep2("xyz-xyz");
  rep2.Replace(rep2.Buffer, rep2.Buffer + 4); // from "xyz-xyz" to "xyz": one occurrence
  EXPECT_STREQ(rep2, "xyz");

  STRING st("xxaxx");
  // The set of characters is the final "x", one of the very characters that Strip removes.
  st.Strip('B', st.Buffer + 4);
  EXPECT_STREQ(st, "a");
}

// ---------------------------------------------------------------------------
// Access and searching

TEST(StringAccess, BadIndexUsesASpareByte)
{
  STRING s("abc");
  EXPECT_EQ(s[3], 0); // the terminator may be read
  s[1] = 'B';
  s.At(2) = 'C';
  EXPECT_STREQ(s, "aBC");
  struct {
    bool at;
    int index;
    const char* condition;
  } cases[] = {
      {false, 4, "i>=0 && i<=this->StrLen"},
      {false, -1, "i>=0 && i<=this->StrLen"},
      {true, 3, "i>=0 && i<this->StrLen"},
      {true, -1, "i>=0 && i<this->StrLen"},
  };
  for (auto& c : cases) {
    AssertWatch watch;
    char& ref = c.at ? s.At(c.index) : s[c.index];
    EXPECT_EQ(ref, 0);
    ref = 'Z';
    EXPECT_STREQ(s, "aBC");
    EXPECT_TRUE(watch.Reported(c.condition)) << watch.Text();
    EXPECT_NE(watch.Text().find("len= 3, buf= aBC"), std::string::npos) << watch.Text();
  }
  STRING none;
  EXPECT_EQ(none[0], 0);
  AssertWatch watch;
  EXPECT_EQ(none[1], 0);
  EXPECT_TRUE(watch.Reported("i>=0 && i<=this->StrLen")) << watch.Text();
}

TEST(StringSearch, PosAndIPos)
{
  // The second "setup" starts at 10 and its "EXE" at 16, and the length is 19. Starting at 19
  // therefore finds no "x", and "setup.EXE!" fails because it would need one byte more than there
  // is.
  STRING s("Setup.exe setup.EXE");
  struct {
    const char* text;
    int start;
    int pos;
    int ipos;
  } cases[] = {
      {"setup", 0, 10, 0}, {"SETUP", 0, -1, 0},  {"setup", 1, 10, 10}, {"exe", 0, 6, 6},
      {"EXE", 7, 16, 16},  {"", 4, 4, 4},         {"x", 19, -1, -1},    {"zzz", 0, -1, -1},
      {"setup.EXE!", 0, -1, -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(s.Pos(c.text, c.start), c.pos) << c.text << " @" << c.start;
    EXPECT_EQ(s.iPos(c.text, c.start), c.ipos) << c.text << " @" << c.start;
  }
  // The variable only receives the position. The 7 in it is not a starting point, since "exe" is
  // found at 6; the start is the separate third argument. After a failed search it holds -1.
  int at = 7;
  EXPECT_TRUE(s.Find("exe", &at));
  EXPECT_EQ(at, 6);
  EXPECT_FALSE(s.Find("nothing", &at));
  EXPECT_EQ(at, -1);
  EXPECT_TRUE(s.iFind("SETUP.exe", &at, 1));
  EXPECT_EQ(at, 10);
  EXPECT_EQ(STRING().Pos(""), -1);
}

TEST(StringCompare, CompareNoCaseAndEquality)
{
  // Letters are compared in lower case, which matters for characters between the two alphabets:
  // "_" is 0x5F, below "a" at 0x61 but above "A" at 0x41. With nullsafe 1 a null differs from any
  // text in this table, and the result is 1 on whichever side it stands, so that mode gives no
  // usable sort order.
  struct {
    const char* a;
    const char* b;
    int nullsafe;
    int expected;
  } cases[] = {
      {"Setup", "SETUP", 1, 0}, {nullptr, nullptr, 1, 0}, {nullptr, "a", 1, 1}, {"a", nullptr, 1, 1},
      {"_", "a", 1, -1},        {"a", "_", 1, 1},         {"ab", "abc", 1, -1}, {"b", "A", 1, 1},
      {"\xe4", "z", 1, 1},       // bytes compare unsigned
      {nullptr, "<null>", 0, 0}, // missing texts become "<NULL>" for ordering
      {nullptr, "a", 0, -1},
  };
  for (auto& c : cases)
    EXPECT_EQ(CompareNoCase(c.a, c.b, c.nullsafe), c.expected)
        << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null") << " nullsafe " << c.nullsafe;

  EXPECT_TRUE(STRING("Setup") == "SETUP");
  EXPECT_TRUE("setup" == STRING("SETUP"));
  EXPECT_TRUE(STRING("a") != STRING("b"));
  EXPECT_TRUE(STRING() == STRING());
  EXPECT_TRUE(STRING() != "");
  EXPECT_FALSE("x" != STRING("X"));
}

// ---------------------------------------------------------------------------
// Encodings

std::string AllBytes()
{
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  return all;
}

// Passes the length along, because the constructor from a plain text would stop at the first zero
// byte.
STRING FromBytes(const std::string& bytes)
{
  STRING s;
  s.AppendBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
  return s;
}

TEST(StringEscape, EveryByteRoundTrips)
{
  STRING all = FromBytes(AllBytes() + AllBytes());
  STRING escaped = all.Escape("={}");
  for (int i = 0; i < escaped.Length(); ++i) {
    unsigned char c = static_cast<unsigned char>(escaped.Buffer[i]);
    // 0x7F is let through because Escape leaves that byte as it is; the bytes below 0x20 and above
    // 0x7F must be gone.
    EXPECT_TRUE(c >= 0x20 && c <= 0x7F) << "byte " << int(c) << " at " << i;
  }
  AssertWatch watch;
  EXPECT_EQ(Bytes(escaped.Unescape()), Bytes(all));
  EXPECT_TRUE(watch.Silent()) << watch.Text();
  EXPECT_EQ(Bytes(all), AllBytes() + AllBytes()); // the source is unchanged
}

TEST(StringEscape, Forms)
{
  // The specials are escaped in addition to the backslash and the control bytes, and take the \x
  // form: "=" is 0x3D and becomes \x3d. Some control bytes have a short letter form, such as \z
  // for 0x1A; the others get two lower-case digits.
  struct {
    std::string raw;
    const char* specials;
    const char* escaped;
  } cases[] = {
      {"a=b", "={}", "a\\x3db"},
      {"a=b", "", "a=b"},
      {"{x}", "={}", "\\x7bx\\x7d"},
      {std::string("\\\0\r\n\t\x1a", 6), "", "\\\\\\0\\r\\n\\t\\z"},
      {"\x01\x1f\x80\xff", "", "\\x01\\x1f\\x80\\xff"},
      {"\x7f ~", "", "\x7f ~"},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(FromBytes(c.raw).Escape(c.specials), c.escaped) << c.escaped;
    EXPECT_EQ(Bytes(STRING(c.escaped).Unescape()), c.raw) << c.escaped;
  }
  EXPECT_EQ(Bytes(STRING("\\x4A\\xfF").Unescape()), "J\xff"); // either case
  EXPECT_FALSE(STRING().Escape("").NotNull());
  EXPECT_TRUE(STRING("").Escape("").NotNull());
}

TEST(StringEscape, BrokenEscapes)
{
  // Lenient mode keeps an unknown escape letter for letter and reports nothing. Otherwise the
  // backslash is dropped and an assertion reported; a \x with a single digit still counts, so \x4
  // gives the byte 0x04.
  struct {
    const char* text;
    int lenient;
    std::string expected;
    const char* condition; // nullptr: no assertion
  } cases[] = {
      {"a\\qb", 1, "a\\qb", nullptr},
      {"a\\qb", 0, "aqb", "FALSE"},
      {"a\\", 1, "a\\", nullptr},
      {"a\\", 0, "a", "FALSE"},
      {"a\\xZ1", 0, "aZ1", "isxdigit(xdigit[0])"},
      {"a\\x4", 0, "a\x04", "isxdigit(xdigit[1])"},
      {"a\\x4g", 0, "a\x04g", "isxdigit(xdigit[1])"},
      {"a\\x", 0, "a", "isxdigit(xdigit[0])"},
  };
  for (auto& c : cases) {
    AssertWatch watch;
    EXPECT_EQ(Bytes(STRING(c.text).Unescape(c.lenient)), c.expected) << c.text;
    if (c.condition) EXPECT_TRUE(watch.Reported(c.condition)) << c.text << "\n" << watch.Text();
    else EXPECT_TRUE(watch.Silent()) << c.text << "\n" << watch.Text();
  }
  // Hex digits behind the end of the text are never taken.
  STRING tail;
  // The text ends at length 3 with a zero at index 3, and the digits are planted in the spare room
  // behind it. A decoder that did not stop at the length could step over the zero and take them.
  tail.Make(3, "A\\x");
  tail.Buffer[4] = '4';
  tail.Buffer[5] = '1';
  EXPECT_EQ(Bytes(tail.Unescape()), "A");
}

TEST(StringHex, ToHex)
{
  EXPECT_STREQ(FromBytes(std::string("\0\xff", 2)).ToHex(), "00ff");
  EXPECT_STREQ(STRING("Az").ToHex(), "417a");
  // An empty text gives a null STRING here, unlike ToBase64, which gives an empty one.
  EXPECT_FALSE(STRING("").ToHex().NotNull());
  EXPECT_FALSE(STRING().ToHex().NotNull());
}

TEST(StringBase64, KnownVectors)
{
  // For "f", 0x66, the bits 01100110 split into 011001 = 25, "Z", and 10 filled up to 100000 = 32,
  // "g"; two "=" complete the group of four.
  struct {
    const char* raw;
    const char* encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto& c : cases) {
    STRING enc = STRING(c.raw).ToBase64(0);
    EXPECT_TRUE(enc.NotNull());
    EXPECT_STREQ(enc, c.encoded);
    EXPECT_STREQ(STRING(c.encoded).FromBase64(), c.raw);
  }
  STRING all = FromBytes(AllBytes());
  EXPECT_EQ(Bytes(all.ToBase64(1).FromBase64()), AllBytes());
  EXPECT_EQ(Bytes(all.ToBase64(0).FromBase64()), AllBytes());
}

TEST(StringBase64, LinesOfAtMost76)
{
  std::string sixty(60, '\x5a');
  STRING enc = FromBytes(sixty).ToBase64(1);
  std::string text = Bytes(enc);
  // 60 bytes make 20 groups of four, 80 characters. The first line takes 76, the second the
  // remaining 4, and each ends in CR LF, also the last.
  ASSERT_EQ(text.size(), 76u + 2 + 4 + 2);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.substr(82), "\r\n");

  // A full line holds 57 bytes, so this range passes the exact fits at 57, 114 and 171. At those
  // lengths a careless line break would add an empty line, which the check for more than 0
  // characters would catch.
  for (int len = 1; len <= 200; ++len) {
    std::string raw;
    for (int i = 0; i < len; ++i) raw += static_cast<char>(i * 7);
    std::string out = Bytes(FromBytes(raw).ToBase64(1));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n") << len;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 76u) << len;
      EXPECT_GT(end - start, 0u) << len;
      start = end + 2;
    }
    EXPECT_EQ(Bytes(STRING(out.c_str()).FromBase64()), raw) << len;
  }
  EXPECT_STREQ(STRING("").ToBase64(1), "");
}

TEST(StringBase64, DecodingSkipsStrangersAndStopsAtPadding)
{
  // Characters outside the alphabet are skipped, even between the two "=". The first "=" ends the
  // decoding, so a second encoded text behind it is ignored. "Zm8" without padding still holds 18
  // bits, enough for two bytes.
  struct {
    const char* encoded;
    const char* raw;
  } cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {" Zm 9v\tYg = =", "foob"},
      {"Zg==Zm9v", "f"},
      {"Zm9v=Zm9v", "foo"},
      {"Zm8", "fo"}, // an unpadded last group
      {"!!", ""},
  };
  for (auto& c : cases) EXPECT_STREQ(STRING(c.encoded).FromBase64(), c.raw) << c.encoded;
  EXPECT_FALSE(STRING().FromBase64().NotNull());
}

// ---------------------------------------------------------------------------
// Whole files

class StringFile : public ::testing::Test {
protected:
  // Depends on workDir, which main fills in before the tests run.
  std::string Path(const char* name) { return workDir + "\\" + name; }
};

TEST_F(StringFile, LoadTextAndBinaryModes)
{
  // The literal is split after \x1a because the "a" of "after" would otherwise be read as a
  // further hex digit. In text mode CR LF becomes LF, a lone CR stays, and 0x1A ends the text;
  // "rb" keeps every byte.
  std::string raw("one\r\ntwo\rthree\n\r\nend\x1a" "after", 25);
  WriteBytes(Path("text.txt"), raw);
  STRING s("old");
  EXPECT_EQ(s.Load(Path("text.txt").c_str()), 1);
  EXPECT_EQ(Bytes(s), "one\ntwo\rthree\n\nend");
  EXPECT_EQ(s.Load(Path("text.txt").c_str(), "rb"), 1);
  EXPECT_EQ(Bytes(s), raw);

  // A CR LF pair split between two reads, and a CR at the very end.
  std::string split = std::string(8191, 'x') + "\r\ny" + std::string(8190, 'z') + "\r";
  WriteBytes(Path("split.txt"), split);
  EXPECT_EQ(s.Load(Path("split.txt").c_str(), "r"), 1);
  EXPECT_EQ(Bytes(s), std::string(8191, 'x') + "\ny" + std::string(8190, 'z') + "\r");

  // Exactly one piece, then a following empty read.
  WriteBytes(Path("piece.bin"), std::string(8192, '\0'));
  EXPECT_EQ(s.Load(Path("piece.bin").c_str(), "rb"), 1);
  EXPECT_EQ(Bytes(s), std::string(8192, '\0'));

  WriteBytes(Path("empty.txt"), "");
  EXPECT_EQ(s.Load(Path("empty.txt").c_str()), 1);
  EXPECT_TRUE(s.NotNull());
  EXPECT_STREQ(s, "");

  STRING keep("unchanged");
  EXPECT_EQ(keep.Load(Path("missing.txt").c_str()), 0);
  EXPECT_STREQ(keep, "unchanged");
}

TEST_F(StringFile, LargeBinaryRoundTrip)
{
  std::string big;
  // Mixing in i >> 8 keeps the pattern from repeating every 256 bytes, so a piece that is lost,
  // doubled or misplaced shows up.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>((i * 31) ^ (i >> 8));
  STRING s = FromBytes(big);
  ASSERT_EQ(s.Save(Path("big.bin").c_str(), "wb"), 1);
  EXPECT_EQ(ReadBytes(Path("big.bin")), big);
  STRING back;
  ASSERT_EQ(back.Load(Path("big.bin").c_str(), "rb"), 1);
  EXPECT_EQ(Bytes(back), big);
  EXPECT_TRUE(back.Flags & STRINGFLAG_DYNABLOCK);
}

TEST_F(StringFile, SaveModes)
{
  STRING s("a\nb\r\nc\n");
  ASSERT_EQ(s.Save(Path("out.txt").c_str()), 1);
  // Each LF gets a CR in front, even where one stands already, so "b\r\n" reaches the disk as CR
  // CR LF. Text that already has CR LF line ends needs "wb" to be stored unchanged.
  EXPECT_EQ(ReadBytes(Path("out.txt")), "a\r\nb\r\r\nc\r\n");
  ASSERT_EQ(s.Save(Path("out.bin").c_str(), "wb"), 1);
  EXPECT_EQ(ReadBytes(Path("out.bin")), "a\nb\r\nc\n");

  // Text mode through the whole 8 KiB staging area.
  std::string lines;
  // 15000 bytes in memory become 20000 on disk, so the staging area is filled and written out more
  // than once.
  for (int i = 0; i < 5000; ++i) lines += "ab\n";
  ASSERT_EQ(STRING(lines.c_str()).Save(Path("lines.txt").c_str(), "w"), 1);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "ab\r\n";
  EXPECT_EQ(ReadBytes(Path("lines.txt")), expected);
  STRING back;
  back.Load(Path("lines.txt").c_str());
  EXPECT_EQ(Bytes(back), lines);

  WriteBytes(Path("replaced.txt"), "old and longer contents");
  // A null STRING is saved as an empty file, and nothing of the longer old contents may remain.
  ASSERT_EQ(STRING().Save(Path("replaced.txt").c_str()), 1);
  EXPECT_EQ(ReadBytes(Path("replaced.txt")), "");

  EXPECT_EQ(s.Save(Path("no such folder\\x.txt").c_str()), 0);
}

TEST_F(StringFile, SharingModes)
{
  std::string name = Path("shared.txt");
  WriteBytes(name, "data");

  // Another writer holds the file: Load refuses to read it.
  HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  STRING s("before");
  EXPECT_EQ(s.Load(name.c_str()), 0);
  EXPECT_STREQ(s, "before");
  CloseHandle(writer);

  // A reader that shares reading is welcome.
  HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(s.Load(name.c_str()), 1);
  EXPECT_STREQ(s, "data");
  // Save wants the file for itself.
  EXPECT_EQ(STRING("new").Save(name.c_str()), 0);
  CloseHandle(reader);
  // The refused Save must fail on opening, before the old contents are cut off.
  EXPECT_EQ(ReadBytes(name), "data");
  EXPECT_EQ(STRING("new").Save(name.c_str()), 1);
  EXPECT_EQ(ReadBytes(name), "new");
}

} // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && strcmp(argv[1], "--pool-release-child") == 0) return PoolReleaseChild();

  // Work in a folder of our own: assert.log and the test files land there.
  testing_util::WorkFolder work("strings_test");
  workDir = work.Path();

  LogSwitch("/NOASSERT"); // reports go to assert.log, never to a box
  AssertCheck(0, "probe", __FILE__, __LINE__, nullptr, 1);
  // Every report check, and every check that nothing was reported, reads assert.log.
  if (ReadBytes("assert.log").find("probe") == std::string::npos) {
    fprintf(stderr, "a failed assertion wrote no assert.log in %s\n", workDir.c_str());
    return 1;
  }

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
