/*
 * Checks HASH, a table of key/value pairs kept sorted without regard to case, mostly by sending it
 * through real files. A typical test writes bytes or calls Save, loads the result into a table and
 * compares the listing from EntriesOf with a literal list. Looking up a missing key with []
 * inserts it, so several tests also check the count or the listing after their lookups. Complaints
 * raised while loading or looking up are read back through TakeAssertLog. One test runs the same
 * random input through HASH and through a slow model.
 */
#include "testing.h"
#include "stringarray.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using testing_util::Bytes;
using testing_util::ReadBytes;
using testing_util::Reported;
using testing_util::TakeAssertLog;
using testing_util::WriteBytes;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Reads by index, which inserts nothing, unlike h[key]. Bytes shows a null value as "<null>", so
// null and "" stay different in the listing.
Entries EntriesOf(HASH& h)
{
  Entries entries;
  for (int i = 0; i < h.Count(); i++) entries.emplace_back(Bytes(h.KeyAt(i)), Bytes(*h.ValueAt(i)));
  return entries;
}

// Loads a key/value text given as its bytes on disk.
void LoadText(HASH& h, const std::string& bytes)
{
  WriteBytes("table.cfg", bytes);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(h.Load("table.cfg"), 1);
}

} // namespace

TEST(Hash, LoadSortsStablyWithoutRegardToCase)
{
  HASH h;
  // "A" and "a" count as equal and keep their file order, so the value 1 stays before 3; "b" moves
  // from first to last.
  LoadText(h, "b=2\nA=1\na=3\n");
  EXPECT_EQ(EntriesOf(h), (Entries{{"A", "1"}, {"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(Bytes(h["A"]), "1");
  EXPECT_EQ(Bytes(h["a"]), "1") << "a lookup finds the first of equal keys";
  EXPECT_EQ(h.IndexOf("B"), 2);
  EXPECT_EQ(h.Count(), 3) << "lookups of present keys insert nothing";
}

// The table sorts once with a stable sort and looks keys up by binary search.
// The model below is the plain form of the same behaviour: a bubble sort from
// the back that swaps only smaller keys, and a scan from the front that stops
// at the first key not smaller. Both must agree on every order, every lookup
// and every place where a missing key is inserted.
namespace {

// The two vectors run in parallel by index. Sort moves only entries, so null must be filled after
// sorting; Lookup inserts into both.
struct Model {
  Entries entries;
  std::vector<bool> null;

  static int Order(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str(), 0); }

  void Sort()
  {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      // The test looks at i before the decrement, so for 3 entries i takes 2 and then 1. With no
      // entries 0 > 1 fails at once and nothing is indexed.
      for (size_t i = entries.size(); i-- > 1;) {
        // Only a strictly smaller key moves forward. This keeps equal keys in file order, and
        // swapping equal keys would also keep the outer loop running forever.
        if (Order(entries[i].first, entries[i - 1].first) < 0) {
          std::swap(entries[i], entries[i - 1]);
          swapped = true;
        }
      }
    }
  }

  std::string Lookup(const std::string& key)
  {
    size_t i = 0;
    for (; i < entries.size(); i++) {
      int c = Order(entries[i].first, key);
      // A key inserted by an earlier lookup is found here and still answers "<null>".
      if (c == 0) return null[i] ? "<null>" : entries[i].second;
      if (c > 0) break;
    }
    // i is the first greater key, or the size when there is none, so the order holds: "b" looked
    // up in a, c goes in at index 1.
    entries.insert(entries.begin() + i, {key, "<null>"});
    null.insert(null.begin() + i, true);
    return "<null>";
  }
};

} // namespace

TEST(Hash, AgreesWithTheScanningModel)
{
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 random(4711);
  // In ASCII "[" and "_" lie between the capital and the small letters, so their place depends on
  // which way case is folded. The index is taken modulo 7, which leaves out the closing zero.
  const char letters[] = "aAbB_[9";
  auto key = [&] {
    std::string k;
    // One to three letters give 7 + 49 + 343 = 399 possible keys, so 400 lines are certain to hold
    // a duplicate.
    for (int n = 1 + random() % 3; n > 0; n--) k += letters[random() % 7];
    return k;
  };
  Model model;
  std::string file;
  for (int i = 0; i < 400; i++) {
    // The numbered value makes each line unique, so two equal keys in the wrong order show up.
    std::string k = key(), v = "line" + std::to_string(i);
    file += k + "=" + v + "\n";
    model.entries.emplace_back(k, v);
  }
  model.Sort();
  model.null.assign(model.entries.size(), false);

  HASH h;
  LoadText(h, file);
  ASSERT_EQ(EntriesOf(h), model.entries);
  for (int i = 0; i < 300; i++) {
    std::string k = key() + (i % 4 == 0 ? "x" : ""); // some keys are surely missing
    // Both sides insert a missing key, so each must be asked exactly once per round to stay in
    // step.
    ASSERT_EQ(Bytes(h[k.c_str()]), model.Lookup(k)) << k;
  }
  EXPECT_EQ(EntriesOf(h), model.entries) << "missing keys are inserted at the same places";
}

TEST(Hash, MissingKeyIsAddedAndSavedEmpty)
{
  HASH h;
  h["Present"] = "yes";
  // The reference is to the value just inserted, which stays null because nothing is assigned.
  STRING& value = h["Missing"];
  EXPECT_FALSE(value.NotNull());
  EXPECT_TRUE(h.Exists("missing"));
  EXPECT_FALSE(h.Exists("other"));
  ASSERT_EQ(h.Save("missing.cfg"), 1);
  // A null value is written like an empty one, and the lines come out in key order, not in the
  // order of insertion.
  EXPECT_EQ(ReadBytes("missing.cfg"), "Missing=\r\nPresent=yes\r\n");

  HASH back;
  ASSERT_EQ(back.Load("missing.cfg"), 1);
  EXPECT_TRUE(back["Missing"].NotNull()) << "an empty value loads as \"\", not null";
  EXPECT_EQ(Bytes(back["Missing"]), "");
}

TEST(Hash, ValuesAreEscapedOnOneLine)
{
  // The characters = { } are written as \x3d \x7b \x7d, so the text "={{not base64}}" does not
  // come back as a Base64 value. The value with a zero byte needs its length of 9 given, or it
  // would end after "zero".
  struct Case {
    std::string value;
    std::string line; // as written, or empty to check only the round trip
  } cases[] = {
    {"a=b{c}", "k=a\\x3db\\x7bc\\x7d"},
    {"back\\slash\ttab\nlf\rcr", "k=back\\\\slash\\ttab\\nlf\\rcr"},
    {std::string("zero\0end\x1a", 9), "k=zero\\0end\\z"},
    {"={{not base64}}", ""},
    {"\xff\x80\x7f high", ""},
    {"  blanks  ", "k=  blanks  "},
  };
  for (const Case& c : cases) {
    HASH h;
    h["k"] = testing_util::Make(c.value);
    ASSERT_EQ(h.Save("escaped.cfg"), 1);
    std::string saved = ReadBytes("escaped.cfg");
    // Line feeds inside the value are escaped, so the one counted is the end of the line.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1) << saved;
    if (!c.line.empty()) {
      EXPECT_EQ(saved, c.line + "\r\n");
    }
    HASH back;
    ASSERT_EQ(back.Load("escaped.cfg"), 1);
    EXPECT_EQ(Bytes(back["k"]), c.value) << saved;
    EXPECT_FALSE(back["k"].Flags & STRINGFLAG_BASE64);
  }
  EXPECT_EQ(TakeAssertLog(), "");
}

TEST(Hash, Base64Values)
{
  std::string binary;
  for (int i = 0; i < 256; i++) binary += static_cast<char>(i);
  HASH h;
  h["Blob"] = testing_util::Make(binary);
  // The flag on the stored value selects the Base64 form at Save; without it the bytes would be
  // written as escaped text.
  h["Blob"].Flags |= STRINGFLAG_BASE64;
  ASSERT_EQ(h.Save("blob.cfg"), 1);
  std::string saved = ReadBytes("blob.cfg");
  // The first = separates key and value, and the second belongs to the opening mark ={{. Searching
  // backwards from position 0 tests for a prefix.
  EXPECT_EQ(saved.rfind("Blob=={{", 0), 0u) << saved;
  EXPECT_EQ(saved.substr(saved.size() - 4), "}}\r\n");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1);

  HASH back;
  ASSERT_EQ(back.Load("blob.cfg"), 1);
  EXPECT_EQ(Bytes(back["Blob"]), binary);
  EXPECT_TRUE(back["Blob"].Flags & STRINGFLAG_BASE64);

  // A value is Base64 only with both ={{ and }}. Otherwise all that follows the first = is kept as
  // text, as in "={{aGVsbG8=".
  struct Case {
    const char* line;
    std::string value;
    bool base64;
  } cases[] = {
    {"k=={{aGVsbG8=}}", "hello", true},
    {"k=={{}}", "", true},
    {"k=={{aGVsbG8=", "={{aGVsbG8=", false}, // no closing marks: a text value
    {"k={{aGVsbG8=}}", "{{aGVsbG8=}}", false}, // one "=": a text value
  };
  for (const Case& c : cases) {
    HASH t;
    LoadText(t, std::string(c.line) + "\n");
    EXPECT_EQ(Bytes(t["k"]), c.value) << c.line;
    EXPECT_EQ(bool(t["k"].Flags & STRINGFLAG_BASE64), c.base64) << c.line;
  }
}

TEST(Hash, HandleAndKeyLines)
{
  HASH h;
  // Metadata lines may stand between entries and in either case; Save puts them first in its own
  // spelling.
  LoadText(h, "b=2\n#handle=5\na=1\n#KEY=secret\n");
  EXPECT_EQ(h.Handle, 5);
  EXPECT_EQ(Bytes(h.Key), "secret");
  EXPECT_EQ(EntriesOf(h), (Entries{{"a", "1"}, {"b", "2"}})) << "metadata lines are no entries";
  ASSERT_EQ(h.Save("meta.cfg"), 1);
  EXPECT_EQ(ReadBytes("meta.cfg"), "#Handle=5\r\n#Key=secret\r\na=1\r\nb=2\r\n");

  HASH plain;
  plain["x"] = "1";
  ASSERT_EQ(plain.Save("plain.cfg"), 1);
  EXPECT_EQ(ReadBytes("plain.cfg"), "x=1\r\n") << "no #Handle for 0, no #Key while null";

  // The key text survives a round trip whatever it holds.
  HASH k;
  k.Key = "a\\b=c\n";
  ASSERT_EQ(k.Save("key.cfg"), 1);
  HASH kback;
  ASSERT_EQ(kback.Load("key.cfg"), 1);
  EXPECT_EQ(Bytes(kback.Key), "a\\b=c\n");
  EXPECT_EQ(kback.Count(), 0);
}

TEST(Hash, LenientReading)
{
  struct Case {
    const char* what;
    std::string file;
    Entries entries;
  } cases[] = {
    {"blanks belong to key and value", "Name = x\n", {{"Name ", " x"}}},
    {"only the first = separates", "a=b=c\n", {{"a", "b=c"}}},
    {"CR LF, empty lines, no final LF", "b=2\r\n\r\n\r\na=1", {{"a", "1"}, {"b", "2"}}},
    {"empty key and value", "=\n", {{"", ""}}},
    {"duplicates in file order", "k=first\nK=second\nk=third\n", {{"k", "first"}, {"K", "second"}, {"k", "third"}}},
  };
  for (const Case& c : cases) {
    HASH h;
    LoadText(h, c.file);
    EXPECT_EQ(EntriesOf(h), c.entries) << c.what;
  }
  EXPECT_EQ(TakeAssertLog(), "");
}

TEST(Hash, BadLinesAreReportedAndSkipped)
{
  HASH h;
  // Of the six lines, "Name" and "# comment" have no = and are dropped; the two with bad escapes
  // still give entries, which leaves four.
  LoadText(h, "a=1\nName\nb=x\\qy\nc=\\x4\n# comment\nd=4\n");
  std::string log = TakeAssertLog();
  EXPECT_TRUE(Reported(log, "item.Find(\"=\")", "Name")) << log;
  EXPECT_TRUE(Reported(log, "item.Find(\"=\")", "# comment")) << log;
  EXPECT_TRUE(Reported(log, "FALSE")) << "unknown escape\n" << log;
  Entries entries = EntriesOf(h);
  // Must stop the test on a mismatch, since the lines below index up to 3.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"b", "xqy"})) << "the stray backslash is lost";
  EXPECT_EQ(entries[2].first, "c") << "a cut hexadecimal escape still gives an entry";
  EXPECT_EQ(entries[3], (std::pair<std::string, std::string>{"d", "4"}));
}

TEST(Hash, LoadReplacesOrKeeps)
{
  HASH h;
  LoadText(h, "#Handle=3\n#Key=k\nold=1\nboth=1\n");
  EXPECT_EQ(h.Load("no-such-file.cfg"), 0);
  EXPECT_EQ(EntriesOf(h), (Entries{{"both", "1"}, {"old", "1"}})) << "a missing file changes nothing";
  EXPECT_EQ(h.Handle, 3);

  // A successful load replaces everything: "old" goes, and Handle and Key fall back to 0 and null
  // because this file does not set them.
  LoadText(h, "both=2\nnew=2\n");
  EXPECT_EQ(EntriesOf(h), (Entries{{"both", "2"}, {"new", "2"}}));
  EXPECT_EQ(h.Handle, 0);
  EXPECT_FALSE(h.Key.NotNull());

  EXPECT_EQ(h.Save("no-such-folder\\x.cfg"), 0);
  EXPECT_EQ(h.Load(nullptr), 0);
  EXPECT_EQ(h.Count(), 2);
}

TEST(Hash, DeleteRemovesTheFirstOfEqualKeys)
{
  HASH h;
  LoadText(h, "k=1\nK=2\nz=3\n");
  // "K" matches "k" too, and the first of the equal keys goes, so the entry spelled "K" is the one
  // left.
  EXPECT_TRUE(h.Delete("K"));
  EXPECT_EQ(EntriesOf(h), (Entries{{"K", "2"}, {"z", "3"}}));
  EXPECT_FALSE(h.Delete("missing"));
  EXPECT_TRUE(h.Delete("k"));
  EXPECT_TRUE(h.Delete("Z"));
  EXPECT_EQ(h.Count(), 0);
}

TEST(Hash, KeysAreCopies)
{
  HASH h;
  LoadText(h, "b=2\na=1\n");
  // The loop needs this fixed list. After the first renaming the table holds b, newa, so reading
  // index 1 from the table itself would give "newa" and miss "b".
  STRINGARRAY keys = h.Keys();
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(Bytes(*keys.Get(0)), "a");
  // Renaming as callers do: assign the old value to the new key, delete the old.
  for (int i = 0; i < keys.Count(); i++) {
    STRING old = *keys.Get(i);
    // Here || joins strings: "new" and "a" give "newa".
    h[("new" || old)] = h[old];
    h.Delete(old);
  }
  EXPECT_EQ(EntriesOf(h), (Entries{{"newa", "1"}, {"newb", "2"}}));
}

TEST(Hash, LockedTableReportsInsertions)
{
  HASH h;
  h["there"] = "1";
  // The lock does not refuse a new key; it only makes the insertion be reported.
  h.LockTable = true;
  EXPECT_EQ(Bytes(h["there"]), "1");
  EXPECT_EQ(TakeAssertLog(), "");
  EXPECT_FALSE(h["added"].NotNull());
  EXPECT_TRUE(Reported(TakeAssertLog(), "!this->LockTable", "added"));
  EXPECT_TRUE(h.Exists("added")) << "inserted all the same";
}

TEST(Hash, FixtureFile)
{
  HASH h;
  ASSERT_EQ(h.Load(testing_util::SourcePath("tests/fixtures/data/mixed.cfg").c_str()), 1);
  std::string log = TakeAssertLog();
  EXPECT_TRUE(Reported(log, "item.Find(\"=\")", "this line has no separator")) << log;
  EXPECT_EQ(h.Handle, 42);
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
    {"programname", "Demo Writer"},
    {"InstallDir", "C:\\Program Files\\Demo"},
    {"Files", "readme.txt|demo.exe|help\\demo.hlp"},
    {"VERSION", "2.1"},
    {"Logo", "GIF89a"},
    {"Title ", " Demo "},
    {"Broken", "badqescape"},
    {"Last", "value without final line end"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(h[c.key]), c.value) << c.key;
  // Eight different keys plus the second "Version" make nine; a key not found above would have
  // been inserted and raised the count.
  EXPECT_EQ(h.Count(), 9) << "the lookups found every key";
  EXPECT_EQ(Bytes(h.KeyAt(7)), "Version");
  EXPECT_EQ(Bytes(*h.ValueAt(8)), "2.2") << "the later duplicate follows the earlier";
  EXPECT_TRUE(h["Logo"].Flags & STRINGFLAG_BASE64);
}

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "hash_test"); }
