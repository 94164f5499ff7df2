// PRINTJOB against a real print queue: the job goes through Wine's spooler to a
// private print server whose file-device queue writes PostScript; ghostscript
// reads it back page by page as text with positions.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/ui2/answer.h"
#include "print/readback.h"
#include "testing.h"
#include "winprint.h"

namespace {

using namespace printback;

// Sends one text through a whole print job and returns what ghostscript reads back, one string per
// page. The output is cleared first so that ReadJob cannot pick up an earlier job. When Setup
// fails the result is empty, which the callers' page count checks turn into a test failure.
std::vector<std::string> PrintText(const std::string& text, int linefeedonly = 0) {
  ClearQueueOutput();
  PRINTJOB job;
  if (!job.Setup(nullptr, nullptr, nullptr, -1, nullptr, 1)) return {};
  job.SetFont("Courier New", 12, 0, 0);
  job.SetMargins(25, 25, 15, 20);
  job.StartDocument("ORDER", linefeedonly);
  job.NewPage();
  job.Print(text.c_str(), -1);
  job.EndDocument();
  return ReadJob();
}

// Tab stops lie every 8 columns: X after three characters lands in column 8, while a tab already
// at column 8 moves on to 16. The literals are split after \x1b and \x7f because a following b
// would be read as another hex digit.
TEST(Printing, ControlBytesPlaceTheText) {
  struct Case {
    const char* name;
    std::string text;
    int linefeedonly;
    // Brackets mark one cell struck by several glyphs. Their order is not the print order: a is
    // printed before X, yet the cell reads [Xa].
    std::vector<std::string> rows;
  } cases[] = {
      {"tab after three characters", "abc\tX", 0, {"abc     X"}},
      {"tab at column 8", "12345678\tY", 0, {"12345678        Y"}},
      {"tab at column 0", "\tZ", 0, {"        Z"}},
      {"backspace after the first character", "A\bB", 0, {"AB"}},
      {"backspace at the margin", "\bA", 0, {"A"}},
      {"backspace further right", "ABC\bD", 0, {"AB[CD]"}},
      {"CR LF lines", "one\r\ntwo\r\n", 0, {"one", "two"}},
      {"bare LF returns too", "one\ntwo", 0, {"one", "two"}},
      {"LF only continues under the end", "one\ntwo", 1, {"one", "   two"}},
      {"CR overprints", "abcdef\rXY", 0, {"[Xa][Yb]cdef"}},
      {"other control bytes are ignored", "a\x01\x1b" "b", 0, {"ab"}},
      {"bytes from 0x20 up are printable", "a\x7f" "b", 0, {"a?b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = PrintText(c.text, c.linefeedonly);
    // A wrong page count ends the whole test here, since pages[0] would not exist for an empty
    // result.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Rows(pages[0]), c.rows);
  }
}

TEST(Printing, FirstBaselineIsTheTopMargin) {
  auto pages = PrintText("Top");
  ASSERT_EQ(pages.size(), 1u);
  auto glyphs = Glyphs(pages[0]);
  ASSERT_FALSE(glyphs.empty());
  EXPECT_NEAR(glyphs[0].y, kMargin, 1.0);
  EXPECT_NEAR(glyphs[0].x, kMargin, 1.0);
}

TEST(Printing, LongTextBreaksIntoPages) {
  // A4 leaves 297 - 25 - 20 mm = 3000 pixels at 300 dpi: 60 lines of 50 pixels.
  std::string text;
  for (int i = 1; i <= 200; i++) {
    char line[32];
    snprintf(line, sizeof line, "Line %03d\r\n", i);
    text += line;
  }
  auto pages = PrintText(text);
  ASSERT_EQ(pages.size(), 4u);
  const int first[] = {1, 61, 121, 181};
  const size_t count[] = {60, 60, 60, 20};
  for (int p = 0; p < 4; p++) {
    SCOPED_TRACE(p);
    auto rows = Rows(pages[p]);
    ASSERT_EQ(rows.size(), count[p]);
    char expected[32];
    snprintf(expected, sizeof expected, "Line %03d", first[p]);
    EXPECT_EQ(rows.front(), expected);
  }
}

TEST(Printing, FormFeedStartsAPage) {
  auto pages = PrintText("one\ftwo\r\nmore\fthree");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(Rows(pages[0]), std::vector<std::string>({"one"}));
  // "two" must start at the left margin although "one" ended in column 3; Rows would show a kept
  // column as leading blanks.
  EXPECT_EQ(Rows(pages[1]), std::vector<std::string>({"two", "more"}));
  EXPECT_EQ(Rows(pages[2]), std::vector<std::string>({"three"}));
}

TEST(PrintDialog, OkGivesTheChosenPrinter) {
  PRINTJOB job;
  int first = 1, last = 5, copies = 2;
  answer::State state;
  // The button press has to be armed before Setup, which does not return until its dialog is
  // answered.
  answer::Arm(state, answer::Press(IDOK));
  ASSERT_EQ(job.Setup(nullptr, &first, &last, -1, &copies, 0), 1);
  EXPECT_TRUE(state.done);
  EXPECT_NE(job.hDC, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(copies, 2);
  // Releasing the job without printing must not leave a document in the queue.
  job.SetFont("Courier New", 12, 0, 0);
  job.EndDocument();
  EXPECT_EQ(job.hDC, nullptr);
}

TEST(PrintDialog, CancelLeavesNoDeviceContext) {
  PRINTJOB job;
  answer::State state;
  answer::Arm(state, answer::Press(IDCANCEL));
  // Cancel gives the same result as a missing printer, 0 and a null hDC; only state.done shows
  // that a dialog was answered.
  EXPECT_EQ(job.Setup(nullptr, nullptr, nullptr, -1, nullptr, 0), 0);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(job.hDC, nullptr);
}

// Run as its own test with no print server reachable.
TEST(NoPrinter, SetupReturnsZero) {
  PRINTJOB job;
  // The last argument is 1 as in PrintText, where no dialog answer is armed either.
  EXPECT_EQ(job.Setup(nullptr, nullptr, nullptr, -1, nullptr, 1), 0);
  EXPECT_EQ(job.hDC, nullptr);
}

} // namespace
