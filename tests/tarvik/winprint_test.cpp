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
#include "testing.h"
#include "winprint.h"

namespace {

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// The pages of the last job, each as ghostscript's text with positions.
std::vector<std::string> ReadJob() {
  std::string dir = Env("TARVIK_PRINT");
  std::string result = dir + "/result";
  std::string done = testing_util::HostPath(result + "/done");
  DeleteFileA(done.c_str());
  std::string cmd = "/bin/bash " + Env("TARVIK_SOURCE") + "/tests/print/read-job " + dir + " " + result;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The helper runs as a host process; its completion shows as the "done" file.
  for (int i = 0; i < 1200 && GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
  int pages = atoi(testing_util::ReadBytes(done).c_str());
  std::vector<std::string> out;
  for (int i = 1; i <= pages; i++) {
    char name[32];
    snprintf(name, sizeof name, "/page-%03d.txt", i);
    out.push_back(testing_util::ReadBytes(testing_util::HostPath(result + name)));
  }
  return out;
}

void ClearQueueOutput() { DeleteFileA(testing_util::HostPath(Env("TARVIK_PRINT") + "/out/job.ps").c_str()); }

// 25 mm at the queue's 300 dpi, and the step of Courier New 12 pt there (0.6 em of a 10.56 pt em).
const double kMargin = 25 * 300 * 10 / 254;
const double kCharStep = 26.4;
const double kLineStep = 50; // the 12 pt cell

struct Glyph {
  double x, y;
  std::string c;
};

// ghostscript writes characters as XML: "&#x20;", "&amp;" and the like. The font's
// blank also serves the no-break space, which is what ghostscript names it; a glyph
// without a character code comes as "&#x0;" and is shown as "?".
std::string Unescape(const std::string& c) {
  if (c.size() > 3 && c.compare(0, 3, "&#x") == 0) {
    long code = strtol(c.c_str() + 3, nullptr, 16);
    if (code == 0xA0) code = ' ';
    if (code == 0) code = '?';
    return std::string(1, static_cast<char>(code));
  }
  if (c == "&amp;") return "&";
  if (c == "&lt;") return "<";
  if (c == "&gt;") return ">";
  if (c == "&quot;") return "\"";
  if (c == "&apos;") return "'";
  return c;
}

std::vector<Glyph> Glyphs(const std::string& page) {
  std::vector<Glyph> out;
  size_t at = 0;
  while ((at = page.find("<char bbox=\"", at)) != std::string::npos) {
    Glyph g;
    double x2, y2;
    sscanf(page.c_str() + at + 12, "%lf %lf %lf %lf", &g.x, &g.y, &x2, &y2);
    size_t c = page.find("c=\"", at) + 3;
    g.c = Unescape(page.substr(c, page.find('"', c) - c));
    out.push_back(g);
    at = c;
  }
  return out;
}

// A page as rows of a character grid from the margins. A cell that several glyphs
// share (overprinting) shows them sorted in brackets: "[CD]".
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::vector<std::string>> cells;
  for (const Glyph& g : Glyphs(page)) {
    int row = static_cast<int>((g.y - kMargin) / kLineStep + 0.5);
    int col = static_cast<int>((g.x - kMargin) / kCharStep + 0.5);
    if (row < 0 || col < 0) continue;
    if (static_cast<int>(cells.size()) <= row) cells.resize(row + 1);
    if (static_cast<int>(cells[row].size()) <= col) cells[row].resize(col + 1);
    cells[row][col] += g.c;
  }
  std::vector<std::string> rows;
  for (auto& line : cells) {
    std::string row;
    for (std::string& cell : line) {
      std::sort(cell.begin(), cell.end());
      row += cell.empty() ? " " : cell.size() == 1 ? cell : "[" + cell + "]";
    }
    rows.push_back(row);
  }
  return rows;
}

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

TEST(Printing, ControlBytesPlaceTheText) {
  struct Case {
    const char* name;
    std::string text;
    int linefeedonly;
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
  EXPECT_EQ(Rows(pages[1]), std::vector<std::string>({"two", "more"}));
  EXPECT_EQ(Rows(pages[2]), std::vector<std::string>({"three"}));
}

TEST(PrintDialog, OkGivesTheChosenPrinter) {
  PRINTJOB job;
  int first = 1, last = 5, copies = 2;
  answer::State state;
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
  EXPECT_EQ(job.Setup(nullptr, nullptr, nullptr, -1, nullptr, 0), 0);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(job.hDC, nullptr);
}

// Run as its own test with no print server reachable.
TEST(NoPrinter, SetupReturnsZero) {
  PRINTJOB job;
  EXPECT_EQ(job.Setup(nullptr, nullptr, nullptr, -1, nullptr, 1), 0);
  EXPECT_EQ(job.hDC, nullptr);
}

} // namespace
