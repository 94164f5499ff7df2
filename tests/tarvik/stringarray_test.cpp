/*
 * Puts STRINGARRAY through splitting a text at separators, comparing two items and loading lines
 * from a file. Tables pair an input with the expected items, and Items turns the array into
 * std::string values, so that a zero byte inside a line is compared too. The load tests write
 * their input with WriteBytes first and then load it by the same relative name, so both calls
 * depend on the current directory staying put.
 */
#include "testing.h"
#include "stringarray.h"

#include <vector>

using testing_util::Bytes;
using testing_util::Items;
using testing_util::TakeAssertLog;
using testing_util::WriteBytes;

TEST(StringArray, FieldsOfAText)
{
  // The separators are a set of single characters, so "\r\n" splits "one\r\ntwo" twice and leaves
  // an empty field between CR and LF. Two separators give three fields, as in "a|b|", whose last
  // one is empty.
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> items;
  } cases[] = {
    {"a||b", "|", {"a", "", "b"}},
    {"", "|", {""}},
    {"a|b|", "|", {"a", "b", ""}},
    {"|", "|", {"", ""}},
    {"abc", "|", {"abc"}},
    {"x;y|z", ";|", {"x", "y", "z"}},
    {"one\r\ntwo", "\r\n", {"one", "", "two"}},
  };
  for (const Case& c : cases) {
    STRINGARRAY a(c.text, c.separators);
    EXPECT_EQ(Items(a), c.items) << c.text;
  }
  STRINGARRAY none(STRING(), "|");
  EXPECT_EQ(none.Count(), 0) << "a null text has no fields";
}

TEST(StringArray, Compare)
{
  struct Case {
    const char* a;
    const char* b;
    int flags;
    int result;
  } cases[] = {
    {"10", "9", 1, 1},      // numbers: the difference
    {"7", "12", 1, -5},
    {"10", "9", 0, -1},     // texts: byte by byte
    {"abc", "abc", 0, 0},
    {"a", "B", 0, 1},       // case counts
    {"\xe9", "z", 0, 1},    // bytes are unsigned
    {"ab", "abc", 0, -1},
  };
  STRINGARRAY a;
  for (const Case& c : cases) {
    STRING x(c.a), y(c.b);
    EXPECT_EQ(a.Compare(&x, &y, c.flags), c.result) << c.a << " / " << c.b << " flags " << c.flags;
  }
}

TEST(StringArray, LoadLines)
{
  // At 32767 bytes a piece, 70000 bytes take two full pieces and 4466 bytes more, so this line
  // must be joined from three reads.
  const std::string longline(70000, 'L');
  const std::string piece(32767, 'p');  // a line that fills one read piece exactly
  const std::string piece1(32768, 'q'); // and one byte more
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
    {"LF, empty line, no final LF", "one\n\ntwo", {"one", "", "two"}},
    {"CR LF", "one\r\n\r\ntwo\r\n", {"one", "", "two"}},
    {"only a line end", "\n", {""}},
    {"empty file", "", {}},
    {"0x1A ends the file", "a\nb\x1a" "c\nd\n", {"a", "b"}},
    {"long lines", longline + "\n" + piece + "\n" + piece1 + "\nshort", {longline, piece, piece1, "short"}},
    {"long CR LF line", longline + "\r\nx\r\n", {longline, "x"}},
    {"zero byte inside a line", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}},
  };
  for (const Case& c : cases) {
    WriteBytes("lines.txt", c.file);
    STRINGARRAY a;
    EXPECT_EQ(a.Load("lines.txt"), static_cast<int>(c.lines.size())) << c.what;
    std::vector<std::string> items = Items(a);
    ASSERT_EQ(items.size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < items.size(); i++) {
      // The size is compared first and the text through EXPECT_TRUE, so a mismatch reports two
      // numbers instead of printing 70000 characters.
      EXPECT_EQ(items[i].size(), c.lines[i].size()) << c.what << " line " << i;
      EXPECT_TRUE(items[i] == c.lines[i]) << c.what << " line " << i;
    }
  }
  EXPECT_EQ(TakeAssertLog(), "");
}

TEST(StringArray, LoadInsertsAheadOfHeldItems)
{
  WriteBytes("ahead.txt", "a\nb\n");
  STRINGARRAY a;
  a.Add("held");
  // The result counts the lines loaded, 2, not the 3 items then held.
  EXPECT_EQ(a.Load("ahead.txt"), 2);
  EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "b", "held"}));
}

TEST(StringArray, LoadUnescapes)
{
  // On disk these are backslash sequences, not a real tab; flag 1 makes Load decode them, flag 0
  // keeps them as written.
  WriteBytes("escaped.txt", "tab\\there\nback\\\\slash\n");
  STRINGARRAY plain, unescaped;
  EXPECT_EQ(plain.Load("escaped.txt", 0), 2);
  EXPECT_EQ(unescaped.Load("escaped.txt", 1), 2);
  EXPECT_EQ(Items(plain), (std::vector<std::string>{"tab\\there", "back\\\\slash"}));
  EXPECT_EQ(Items(unescaped), (std::vector<std::string>{"tab\there", "back\\slash"}));
}

TEST(StringArray, LoadOfAMissingFile)
{
  STRINGARRAY a;
  a.Add("kept");
  EXPECT_EQ(a.Load("no-such-file.txt"), 0);
  EXPECT_EQ(a.Load(nullptr), 0);
  EXPECT_EQ(Items(a), std::vector<std::string>{"kept"});
  EXPECT_EQ(TakeAssertLog(), "") << "a missing file is a result, not an error";
}

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "stringarray_test"); }
