// The archive reader against archives made by Python's zipfile and Info-ZIP's
// zip at build time (tests/fixtures/zip/make_archives.py): listing, extraction,
// the protected and ask-overwrite rules, damaged archives, hostile names,
// replacement with and without a journal, ZIP64, Zstandard blocks and the
// address filter of the programs in them.

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/ui2/answer.h"
#include "ovalo.h"
#include "safepath.h"
#include "testing.h"
#include "unzip/addressfilter.h"
#include "unzip/unzipper.h"
#include "unzip/zipreader.h"

using namespace testing_util;

namespace {

// An unset TARVIK_BUILD gives an empty string, because building a std::string from the null
// pointer getenv returns is not allowed.
std::string BuildDir() { return getenv("TARVIK_BUILD") ? getenv("TARVIK_BUILD") : ""; }
std::string Fixture(const std::string& name) { return HostPath(BuildDir() + "/fixtures/zip/" + name); }

// One step of the listing: the name and the size that First or Next returned along with it. The
// first entry carries 0 here, whatever its real size.
struct LISTED {
  std::string name;
  unsigned long long size;
};

// Runs First and then Next until the name comes back empty, and checks that the opening and
// closing calls both return 0. The reader is left at the end of its listing, so a caller who wants
// to walk again starts with First.
std::vector<LISTED> ListAll(Unzipper& unzipper)
{
  std::vector<LISTED> all;
  STRING name;
  // First gives 0 with entry 0; Next gives the size of the entry it hands out.
  unsigned long long size = unzipper.First(name);
  EXPECT_EQ(size, 0u);
  // The empty name marks the end, not the size: 0 is also what First returns and what an empty
  // file or a folder has.
  while (name.Length()) {
    all.push_back({std::string(name), size});
    size = unzipper.Next(name);
  }
  EXPECT_EQ(size, 0u);
  return all;
}

// Goes from UTF-8 to UTF-16 and on to the system code page, calling each conversion once for the
// length and once for the text. lossy tells the caller whether a character had no place in the
// code page and became "?"; the name tests use it to decide whether they can run.
std::string Utf8ToAnsi(const std::string& utf8, bool* lossy = nullptr)
{
  // The length is passed explicitly, so n counts no terminating zero and the string gets exactly
  // the converted characters.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
  BOOL used = FALSE;
  // Without WC_NO_BEST_FIT_CHARS Windows may put a similar letter in place of a missing one and
  // leave used at FALSE, and the loss would go unnoticed.
  n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), nullptr, 0, "?", &used);
  std::string ansi(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), &ansi[0], n, "?", &used);
  if (lossy)
    *lossy = used != FALSE;
  return ansi;
}

// One entry of a manifest, in the form the reader should list it, so that names can be compared
// directly with LISTED.
struct MANIFESTLINE {
  std::string name; // ANSI, "/" between folders
  unsigned long long size;
  unsigned crc;
};

// What Python's zipfile read from the archive.
std::vector<MANIFESTLINE> Manifest(const std::string& archive)
{
  // A manifest line is the name, a tab, the decimal size, a tab and the CRC in hex. The line
  // "a.txt", "12", "ff" gives size 12 and crc 255. The loop counts on a newline after the last
  // line too, since the next line is taken to start at end + 1.
  std::vector<MANIFESTLINE> lines;
  std::string text = ReadBytes(Fixture(archive + ".manifest"));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // t1 and t2 are the two tabs: the name lies before t1, the size is the t2 - t1 - 1 characters
    // between them, and the CRC is the rest.
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    std::string name = Utf8ToAnsi(line.substr(0, t1));
    // The listing is compared with "/" between folders, so a backslash in a manifest name is
    // turned first.
    std::replace(name.begin(), name.end(), '\\', '/');
    lines.push_back({name, std::stoull(line.substr(t1 + 1, t2 - t1 - 1)),
                     (unsigned)std::stoul(line.substr(t2 + 1), nullptr, 16)});
    start = end + 1;
  }
  return lines;
}

// Starts zlib's checksum at 0 and feeds it the whole string at once, which gives the same value a
// ZIP entry stores for its contents.
unsigned Crc(const std::string& bytes) { return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), (uInt)bytes.size()); }

// Turns an entry name into the form used on disk and in the keys of Tree. A folder entry such as
// "docs/" keeps its last separator, as "docs\".
std::string Windows(std::string name)
{
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Every file and folder below a folder (folders with a trailing "\"), with the files' bytes.
void Walk(const std::string& root, const std::string& relative, std::map<std::string, std::string>& found)
{
  // relative is either empty or ends in "\", so that it can be put straight between the root and a
  // name. A folder that cannot be searched adds nothing to found.
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((root + "\\" + relative + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE)
    return;
  do {
    std::string name = data.cFileName;
    // Following "." would search the same folder again without end, and ".." would climb out of
    // the tree.
    if (name == "." || name == "..")
      continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The trailing "\" keeps an empty folder apart from an empty file, since both have "" as
      // their value.
      found[relative + name + "\\"] = "";
      Walk(root, relative + name + "\\", found);
    } else {
      found[relative + name] = ReadBytes(root + "\\" + relative + name);
    }
  } while (FindNextFileA(h, &data));
  FindClose(h);
}

// The keys are relative to root and sorted by the map, so trees of different folders, or of one
// folder at two moments, can be compared with ==. A missing folder gives an empty map, like an
// empty one.
std::map<std::string, std::string> Tree(const std::string& root)
{
  std::map<std::string, std::string> found;
  Walk(root, "", found);
  return found;
}

// The names in a folder, without descending.
std::vector<std::string> Names(const std::string& folder)
{
  // "." and ".." stay in the list where Windows reports them. That does not disturb a comparison
  // of two lists of the same folder, and sorting removes the dependence on search order.
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE)
    return names;
  do
    names.push_back(data.cFileName);
  while (FindNextFileA(h, &data));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// A file's bytes through the wide functions, which take paths of any length in "\\?\" form.
std::string ReadLong(const std::wstring& path)
{
  // A file that cannot be opened gives the same empty string as an empty file, so a caller should
  // expect some known text.
  std::string bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return bytes;
  char buffer[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with got at 0, so both the result and the count are
  // needed to stop the loop.
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got)
    bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

// Removes a tree whose paths may be longer than the ANSI functions take.
void RemoveLong(const std::wstring& path)
{
  // Works from the bottom up, because RemoveDirectoryW takes only empty folders. The caller passes
  // a "\\?\" path without a trailing "\", and each level below inherits the prefix from it.
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..")
        continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveLong(path + L"\\" + name);
      else
        DeleteFileW((path + L"\\" + name).c_str());
    } while (FindNextFileW(h, &data));
    // The search handle has to be closed before the folder is removed, as an open one keeps the
    // folder in use.
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

// Makes room for one UTF-16 unit per byte, which is enough, since a double-byte character yields
// fewer units than bytes. The resize then cuts the string to the count really written.
std::wstring Wide(const std::string& ansi)
{
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], (int)wide.size()));
  return wide;
}

// Files the reader left under temporary names.
std::vector<std::string> Leftovers(const std::string& root)
{
  // Looks through the whole tree for "~unz" in the path. Old files kept for a journal carry that
  // mark as well, so after a replacement with a journal the kept file is expected here.
  std::vector<std::string> names;
  for (const auto& item : Tree(root))
    if (item.first.find("~unz") != std::string::npos)
      names.push_back(item.first);
  return names;
}

class JOURNAL : public EXTRACTJOURNAL {
public:
  std::vector<std::string> Calls;
  std::vector<std::string> Kept;
  void FolderCreated(const char* path) override { Calls.push_back(std::string("folder ") + path); }
  void FileCreated(const char* path) override { Calls.push_back(std::string("file ") + path); }
  void FileReplaced(const char* path, const char* keptpath) override
  {
    Calls.push_back(std::string("replaced ") + path);
    Kept.push_back(keptpath);
  }
  void ReplacingAtRestart(const char* path, const char* besidepath) override
  {
    Calls.push_back(std::string("at restart ") + path);
    Kept.push_back(besidepath);
  }
};

// result is Extract's return value: 1 when the entry was dealt with, 0 when it failed.
struct WALKED {
  std::string name;
  int result;
};

// Extracts the entries in listing order, as the copy worker does (at most limit of them).
std::vector<WALKED> Walk(Unzipper& unzipper, const std::string& dest, size_t limit = (size_t)-1)
{
  // A failed entry does not stop the walk; its 0 is recorded and the next one follows. Next runs
  // before the limit is looked at: with a limit of 100 the reader has handed out the 101st name,
  // but Extract is not called for it.
  std::vector<WALKED> walked;
  STRING name;
  unzipper.First(name);
  for (; name.Length() && walked.size() < limit; unzipper.Next(name))
    walked.push_back({std::string(name), unzipper.Extract(name, dest.c_str())});
  return walked;
}

// The log written so far.
std::string LogText() { return ReadBytes("unzip.log"); }

// The structure starts zeroed, so a file that cannot be queried gives time 0, which no test
// expects. The time is in UTC.
FILETIME WriteTime(const std::string& path)
{
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// Joins the two halves into a count of 100-nanosecond steps since 1601, which can be compared and
// calculated with.
unsigned long long Ticks(FILETIME t) { return ((unsigned long long)t.dwHighDateTime << 32) | t.dwLowDateTime; }

// --- listing and extraction of good archives -------------------------------------

TEST(UnzipGood, ListsAndExtractsWhatOtherToolsWrote)
{
  std::vector<std::string> archives = {"basic.zip",        "prefix.zip",      "descriptor.zip",
                                       "infozip.zip",      "infozip-pipe.zip", "infozip-sfx.zip",
                                       "cp437.zip",        "7z.zip"};
  ASSERT_TRUE(Exists(Fixture("7z.zip"))) << "no 7z.zip: 7-Zip (which scripts/bootstrap installs) did not make it";
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    std::vector<MANIFESTLINE> manifest = Manifest(archive);
    ASSERT_FALSE(manifest.empty());
    Unzipper unzipper(Fixture(archive).c_str(), "", "");
    std::vector<LISTED> listed = ListAll(unzipper);
    ASSERT_EQ(listed.size(), manifest.size());
    unsigned long long total = 0;
    for (size_t i = 0; i < listed.size(); i++) {
      EXPECT_EQ(listed[i].name, manifest[i].name);
      EXPECT_EQ(listed[i].size, i ? manifest[i].size : 0) << listed[i].name;
      total += manifest[i].size;
    }
    EXPECT_EQ(unzipper.Total(), total);

    TempDir dest;
    JOURNAL journal;
    unzipper.SetJournal(&journal);
    STRING name;
    unzipper.First(name);
    for (; name.Length(); unzipper.Next(name))
      EXPECT_EQ(unzipper.Extract(name, dest.path.c_str()), 1) << name;
    std::vector<std::string> created;
    for (const MANIFESTLINE& line : manifest) {
      std::string path = dest / Windows(line.name);
      if (line.name.back() == '/') {
        EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) << path;
        continue;
      }
      std::string bytes = ReadBytes(path);
      EXPECT_EQ(bytes.size(), line.size) << path;
      EXPECT_EQ(Crc(bytes), line.crc) << path;
      created.push_back("file " + path);
    }
    std::vector<std::string> files;
    for (const std::string& call : journal.Calls)
      if (call.compare(0, 5, "file ") == 0)
        files.push_back(call);
    EXPECT_EQ(files, created);
    EXPECT_TRUE(Leftovers(dest.path).empty());
  }
}

// First.txt gets its size checked through Total: 30000 less the 20000 of second.txt leaves 10000.
// Next is called three times past the end to show that the end stays the end.
TEST(UnzipGood, NextAfterTheLastEntryGivesNothing)
{
  Unzipper unzipper(Fixture("good-small.zip").c_str(), "", "");
  STRING name;
  EXPECT_EQ(unzipper.First(name), 0u);
  EXPECT_EQ(Bytes(name), "first.txt");
  EXPECT_EQ(unzipper.Next(name), 20000u);
  EXPECT_EQ(Bytes(name), "second.txt");
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(unzipper.Next(name), 0u);
    EXPECT_EQ(Bytes(name), "");
  }
  EXPECT_EQ(unzipper.Total(), 30000u);
}

TEST(UnzipGood, TimesAndAttributesComeFromTheArchive)
{
  TempDir dest;
  {
    Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
    for (const char* name : {"docs/readme.txt", "readonly.txt", "hidden.txt"})
      ASSERT_EQ(unzipper.Extract(name, dest.path.c_str()), 1) << name;
  }
  // Python stores local time in the DOS fields only.
  FILETIME local;
  SYSTEMTIME st;
  FILETIME utc = WriteTime(dest / "docs\\readme.txt");
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  EXPECT_EQ(st.wSecond, 30);
  DWORD readonly = GetFileAttributesA((dest / "readonly.txt").c_str());
  DWORD hidden = GetFileAttributesA((dest / "hidden.txt").c_str());
  EXPECT_TRUE(readonly & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(readonly & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(hidden & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(hidden & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(GetFileAttributesA((dest / "docs\\readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY);

  // Info-ZIP adds its extended time stamp, in UTC.
  {
    Unzipper unzipper(Fixture("infozip.zip").c_str(), "", "");
    ASSERT_EQ(unzipper.Extract("sub/two.txt", dest.path.c_str()), 1);
  }
  EXPECT_EQ(Ticks(WriteTime(dest / "sub\\two.txt")), (1600000000ULL + 11644473600ULL) * 10000000ULL);

  // 7-Zip keeps it in its NTFS time field.
  {
    Unzipper unzipper(Fixture("7z.zip").c_str(), "", "");
    ASSERT_EQ(unzipper.Extract("sub/inner/three.bin", dest.path.c_str()), 1);
  }
  EXPECT_EQ(Ticks(WriteTime(dest / "sub\\inner\\three.bin")), (1600000000ULL + 11644473600ULL) * 10000000ULL);
}

TEST(UnzipGood, ExtractsByNameInAnyOrderWithProgress)
{
  TempDir dest;
  Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
  std::vector<unsigned long long> progress;
  // A lambda without captures can be passed as a plain function pointer, so the vector travels
  // through the context argument.
  unzipper.SetProgress([](void* context, unsigned long long done) {
    static_cast<std::vector<unsigned long long>*>(context)->push_back(done);
  }, &progress);
  EXPECT_EQ(unzipper.Extract("big.txt", dest.path.c_str()), 1);
  EXPECT_EQ(unzipper.Extract("stored.bin", dest.path.c_str()), 1);
  // A name the archive does not hold is a failure, not a skip: Extract gives 0 and, as checked at
  // the end, the name goes into the log.
  EXPECT_EQ(unzipper.Extract("no/such/entry.txt", dest.path.c_str()), 0);
  EXPECT_EQ(ReadBytes(dest / "big.txt").size(), 3u << 20);
  EXPECT_EQ(ReadBytes(dest / "stored.bin").size(), 3000u);
  ASSERT_FALSE(progress.empty());
  // The reports of both extractions go into one vector. Some 3 MiB may give at most four of them,
  // so progress is not reported for each small block, and the sorted check shows that the second
  // extraction does not start again from a lower value.
  EXPECT_LE(progress.size(), 4u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 3u << 20);
  EXPECT_NE(LogText().find("no/such/entry.txt"), std::string::npos);
}

TEST(UnzipGood, DestinationIsMadeLevelByLevelAndReported)
{
  TempDir top;
  // The mixed separators are deliberate input: the reader has to split at both, and the journal
  // paths below still show "/" where the caller wrote it.
  std::string dest = top / "one\\two/three";
  JOURNAL journal;
  Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
  unzipper.SetJournal(&journal);
  ASSERT_EQ(unzipper.Extract("deep/a/b/c/leaf.txt", dest.c_str()), 1);
  ASSERT_EQ(unzipper.Extract("docs/", dest.c_str()), 1);
  // The "/" operator binds tighter than "+", so each path is joined before its word goes in front.
  // Parents come before children, each folder once: the second extraction reports docs alone,
  // because the destination is there by then. A folder entry is reported without its trailing
  // separator.
  std::vector<std::string> expected = {
      "folder " + top / "one",
      "folder " + top / "one\\two",
      "folder " + top / "one\\two/three",
      "folder " + dest + "\\deep",
      "folder " + dest + "\\deep\\a",
      "folder " + dest + "\\deep\\a\\b",
      "folder " + dest + "\\deep\\a\\b\\c",
      "file " + dest + "\\deep\\a\\b\\c\\leaf.txt",
      "folder " + dest + "\\docs",
  };
  EXPECT_EQ(journal.Calls, expected);
  EXPECT_EQ(ReadBytes(top / "one\\two\\three\\deep\\a\\b\\c\\leaf.txt").size(), 100u);
}

// --- names ---------------------------------------------------------------------------

TEST(UnzipNames, CodePage437AndUtf8BecomeTheSystemCodePage)
{
  bool lossy = false;
  std::string utf8name = Utf8ToAnsi("caf\xc3\xa9/na\xc3\xafve \xc3\xa9t\xc3\xa9.txt", &lossy);
  // The literal is split after \xb6 because the "d" and "e" that follow are hex digits and would
  // be read as part of the escape.
  std::string cp437name = Utf8ToAnsi("caf\xc3\xa9-g\xc3\xb6""del-names.txt");
  // With "?" in the expected names there would be nothing sensible to look for on disk, so the
  // test is skipped on such a system.
  if (lossy)
    GTEST_SKIP() << "the system code page " << GetACP() << " holds no accented Latin letters";
  TempDir dest;
  {
    Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
    EXPECT_EQ(unzipper.Extract(utf8name.c_str(), dest.path.c_str()), 1);
  }
  {
    Unzipper unzipper(Fixture("cp437.zip").c_str(), "", "");
    EXPECT_EQ(unzipper.Extract(cp437name.c_str(), dest.path.c_str()), 1);
  }
  EXPECT_EQ(ReadBytes(dest / Windows(utf8name)), "utf-8 name\n");
  EXPECT_EQ(ReadBytes(dest / cp437name), "cp437\n");
}

TEST(UnzipNames, ANameTheCodePageCannotHoldFailsClearly)
{
  // The opposite condition to the test above: this one needs a code page that cannot hold the
  // name.
  bool lossy = false;
  Utf8ToAnsi("\xe4\xb8\xad\xe6\x96\x87.txt", &lossy);
  if (!lossy)
    GTEST_SKIP() << "the system code page " << GetACP() << " holds these characters";
  TempDir dest;
  Unzipper unzipper(Fixture("foreign.zip").c_str(), "", "");
  std::vector<LISTED> listed = ListAll(unzipper);
  ASSERT_EQ(listed.size(), 2u);
  // The listing still contains the entry, and its listed name finds it again, but extracting it
  // gives 0. The plain entry after it is not affected.
  EXPECT_EQ(unzipper.Extract(listed[0].name.c_str(), dest.path.c_str()), 0);
  EXPECT_EQ(unzipper.Extract("plain.txt", dest.path.c_str()), 1);
  // One item means that nothing was written under a substitute name.
  EXPECT_EQ(Tree(dest.path).size(), 1u);
  EXPECT_NE(LogText().find("cannot be written in this system's code page"), std::string::npos);
}

TEST(UnzipNames, SafeRelativePaths)
{
  // The rules work on each part between separators. "..", an empty part and a part ending in a
  // space are refused, while dots elsewhere, as in "a..b" or "...a", are fine. A device name
  // counts up to its first dot, without spaces before it, so "NUL  .txt" is refused and "nul_file"
  // is not. "COM0" and the superscript digits \xb9 and \xb2 count as ports; "LPT10", with two
  // digits, does not. One trailing separator marks a folder.
  struct CASE {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.txt", true},        {"docs/", true},          {"docs\\readme.txt", true}, {".config", true},
      {"a..b", true},         {"COM0", false},           {"CONSOLE.txt", true},      {"nul_file", true},
      {"LPT10", true},       {"NUL  .txt", false},        {"...a", true},           {"a/b/c/d", true},          {"", false},
      {"..", false},          {"a/../b", false},        {"/a", false},              {"\\a", false},
      {"C:a", false},         {"a:b", false},           {"a\x01", false},           {"a/", true},
      {"a//", false},         {"con", false},           {"Con.txt", false},         {"CON .txt", false},
      {"COM\xb9", false},     {"lpt\xb2.txt", false},   {"AUX.", false},            {"a /b", false},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(IsSafeRelativePath(c.name), c.safe) << c.name;
}

TEST(UnzipNames, HostileNamesNeverLeaveTheDestination)
{
  TempDir top;
  std::string dest = top / "dest";
  // Planted where the traversals point, and in the destination for the stream names.
  WriteBytes(top / "evil.txt", "planted outside\n");
  WriteBytes(top / "abs.txt", "planted outside\n");
  CreateDirectoryA(dest.c_str(), nullptr);
  WriteBytes(dest + "\\file.txt", "planted inside\n");
  // Taken after the planting and before the first extraction, so any change outside dest\inside
  // shows up as a difference.
  std::map<std::string, std::string> before = Tree(top.path);
  // Names with a leading separator or a drive could end up in the root of C:, which lies outside
  // the tree compared below.
  std::vector<std::string> rootbefore = Names("C:");

  Unzipper unzipper(Fixture("hostile.zip").c_str(), "", "");
  std::vector<LISTED> listed = ListAll(unzipper);
  ASSERT_GE(listed.size(), 30u);
  size_t refused = 0;
  for (const LISTED& entry : listed) {
    int result = unzipper.Extract(entry.name.c_str(), dest.c_str());
    // These are only kept from failing the test by their result; where they land is checked by the
    // comparison of the trees.
    if (entry.name.compare(0, 7, "inside/") == 0)
      continue; // legal names: written inside or refused
    EXPECT_EQ(result, 0) << entry.name;
    refused += result == 0;
    EXPECT_NE(LogText().find("Unzipper::Extract " + entry.name), std::string::npos) << entry.name;
  }
  // Guards against a fixture that holds mostly "inside/" names, with which the loop would prove
  // little.
  EXPECT_GE(refused, 30u);

  std::map<std::string, std::string> after = Tree(top.path);
  // Drops "dest\inside\" itself and what is below it; that prefix is 12 characters long. erase
  // returns the next position, so the loop head does not advance the iterator.
  for (auto it = after.begin(); it != after.end();)
    it = it->first.compare(0, 12, "dest\\inside\\") == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Names("C:"), rootbefore);
  // What was written here may have paths too long for the ANSI functions, so it is cleared through
  // the wide ones.
  RemoveLong(L"\\\\?\\" + Wide(dest + "\\inside"));
  EXPECT_EQ(ReadBytes(top / "evil.txt"), "planted outside\n");
  EXPECT_EQ(ReadBytes(dest + "\\file.txt"), "planted inside\n");
}

TEST(UnzipNames, VeryDeepPathsAreWrittenInside)
{
  TempDir dest;
  Unzipper unzipper(Fixture("hostile.zip").c_str(), "", "");
  // Builds "inside/d00/d01/.../d89/deep.txt": 7 characters, 90 folders of 4 and 8 for the file,
  // 375 in all. That is beyond the 260 of MAX_PATH even before the destination is put in front.
  std::string deep = "inside/";
  for (int i = 0; i < 90; i++)
    deep += (i < 10 ? "d0" : "d") + std::to_string(i) + "/";
  deep += "deep.txt";
  EXPECT_EQ(unzipper.Extract(deep.c_str(), dest.path.c_str()), 1);
  std::wstring inside = L"\\\\?\\" + Wide(dest / "inside");
  // Windows does not turn "/" into "\" in a "\\?\" path, so the name has to be converted before it
  // is appended.
  EXPECT_EQ(ReadLong(L"\\\\?\\" + Wide(dest / Windows(deep))), "legal\n");
  RemoveLong(inside);
}

// --- the protected and ask-overwrite rules -----------------------------------------

struct QUESTION {
  // Stays false when no box appears, which is how a test sees that no question was asked.
  bool asked = false;
  std::string caption, text;
};

// Answers the next question of this thread with button, noting what it said.
void ArmAnswer(answer::State& state, QUESTION& seen, int button)
{
  // The function runs later, when the box is up, and writes through the reference, so seen must
  // live at least that long. The text and the caption are read before the button is pressed,
  // because pressing it ends the box.
  answer::Arm(state, [&seen, button](HWND box) {
    char text[1024] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.asked = true;
    seen.text = text;
    char caption[256] = "";
    GetWindowTextA(box, caption, sizeof caption);
    seen.caption = caption;
    answer::Press(button)(box);
  });
}

TEST(UnzipRules, ProtectedAndAskOverwrite)
{
  // The cases show how the lists are read: "|" separates items, ";" sets the path apart from the
  // name shown, case does not matter and both separators match. Without a shown name the question
  // uses the path. A protected file that is missing is still written, and where a file is both
  // protected and on the ask list, protection wins and no question comes.
  struct CASE {
    const char* entry;
    const char* ask;
    const char* protect;
    bool exists;
    int answer;            // 0: no question expected
    const char* asked;     // the name the question must show
    bool replaced;
  } cases[] = {
      {"bin/tool.exe", "", "bin\\tool.exe", true, 0, nullptr, false},
      {"bin/tool.exe", "", "BIN\\Tool.EXE", true, 0, nullptr, false},
      {"bin/tool.exe", "", "other.txt|bin/tool.exe;x", true, 0, nullptr, false},
      {"bin/tool.exe", "", "bin\\tool.exe", false, 0, nullptr, true},
      {"docs/readme.txt", "docs\\readme.txt;Read Me", "", true, IDYES, "Read Me", true},
      {"docs/readme.txt", "DOCS/README.TXT;Read Me", "", true, IDNO, "Read Me", false},
      {"docs/readme.txt", "docs/readme.txt", "", true, IDYES, "docs/readme.txt", true},
      {"docs/readme.txt", "docs/readme.txt", "", true, IDNO, "docs/readme.txt", false},
      {"docs/readme.txt", "docs/readme.txt;Read Me", "", false, 0, nullptr, true},
      {"docs/readme.txt", "docs/readme.txt;Read Me", "docs/readme.txt", true, 0, nullptr, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " ask=" + c.ask + " protected=" + c.protect);
    TempDir dest;
    std::string target = dest / Windows(c.entry);
    if (c.exists) {
      // Makes just the first folder of the entry, "bin" for "bin/tool.exe", which is enough
      // because the entries used here are one folder deep.
      CreateDirectoryA((dest / Windows(std::string(c.entry).substr(0, std::string(c.entry).find('/')))).c_str(), nullptr);
      WriteBytes(target, "the user's own\n");
    }
    Unzipper unzipper(Fixture("basic.zip").c_str(), c.ask, c.protect);
    answer::State state;
    QUESTION seen;
    if (c.answer)
      ArmAnswer(state, seen, c.answer);
    // Leaving a file alone counts as success, so the result is 1 in each case; LeftAlone is what
    // tells the two outcomes apart.
    EXPECT_EQ(unzipper.Extract(c.entry, dest.path.c_str()), 1);
    EXPECT_EQ(unzipper.LeftAlone(), !c.replaced);
    EXPECT_EQ(seen.asked, c.answer != 0);
    if (c.answer) {
      EXPECT_EQ(seen.caption, "Replace File");
      EXPECT_NE(seen.text.find(std::string("The file ") + c.asked + " already exists"), std::string::npos)
          << seen.text;
    }
    // state belongs to this turn of the loop, so the current answer is cleared before it goes out
    // of scope, also where the question never came.
    answer::Current() = nullptr;
    std::string bytes = ReadBytes(target);
    if (c.replaced)
      EXPECT_NE(bytes, "the user's own\n");
    else
      EXPECT_EQ(bytes, "the user's own\n");
    EXPECT_TRUE(Leftovers(dest.path).empty());
  }
}

// --- damaged archives ------------------------------------------------------------

TEST(UnzipDamaged, UnreadableArchivesListNothing)
{
  // An archive that cannot be read is not reported by the constructor: it shows as an empty
  // listing, a total of 0 and an Extract that gives 0.
  for (const char* archive : {"truncated-end.zip", "truncated-middle.zip", "empty-file.zip", "not-a-zip.zip",
                              "cd-offset.zip", "count.zip", "does-not-exist.zip"}) {
    SCOPED_TRACE(archive);
    // Empties the assert log, so that the report looked for below comes from this archive and not
    // from the one before.
    TakeAssertLog();
    Unzipper unzipper(Fixture(archive).c_str(), "", "");
    STRING name;
    EXPECT_EQ(unzipper.First(name), 0u);
    EXPECT_EQ(Bytes(name), "");
    EXPECT_EQ(unzipper.Total(), 0u);
    TempDir dest;
    EXPECT_EQ(unzipper.Extract("first.txt", dest.path.c_str()), 0);
    EXPECT_TRUE(Reported(TakeAssertLog(), "error==FALSE"));
    EXPECT_TRUE(Tree(dest.path).empty());
  }
}

TEST(UnzipDamaged, ADamagedEntryFailsWithoutAPartialFile)
{
  struct CASE {
    const char* archive;
    const char* entry;
    const char* cause; // in the log line
  } cases[] = {
      {"crc.zip", "second.txt", "CRC does not match"},
      {"data.zip", "second.txt", "its compressed data is damaged"},
      {"size-larger.zip", "second.txt", "less than its stated size"},
      {"size-smaller.zip", "second.txt", "more than its stated size"},
      {"csize-huge.zip", "second.txt", "runs past the end"},
      {"csize-short.zip", "second.txt", "ends early"},
      {"offset.zip", "second.txt", "local header"},
      {"method.zip", "second.txt", "method is not supported"},
      {"method-disagree.zip", "second.txt", "disagree"},
      {"bzip2.zip", "bzip2.txt", "method is not supported"},
      {"encrypted.zip", "one.txt", "encrypted"},
  };
  for (const CASE& c : cases) {
    for (int variant = 0; variant < 3; variant++) {
      // Over an existing file; a new one, made ahead with and without the deletion mark.
      bool existing = variant == 0, announced = variant == 2;
      SCOPED_TRACE(std::string(c.archive) + (existing ? " over an existing file" : "") +
                   (announced ? ", announced in the journal" : ""));
      TempDir dest;
      std::string target = dest / c.entry;
      if (existing)
        WriteBytes(target, "the old file\n");
      size_t logstart = LogText().size();
      JOURNAL journal;
      std::vector<std::string> expected;
      {
        Unzipper unzipper(Fixture(c.archive).c_str(), "", "");
        unzipper.SetJournal(&journal, announced);
        // In listing order, as the copy worker goes, and the failed entry once more.
        for (const WALKED& walked : Walk(unzipper, dest.path)) {
          EXPECT_EQ(walked.result, walked.name == c.entry ? 0 : 1) << walked.name;
          if (walked.name != c.entry)
            expected.push_back("file " + dest / walked.name);
        }
        EXPECT_EQ(unzipper.Extract(c.entry, dest.path.c_str()), 0);
        EXPECT_FALSE(existing ? ReadBytes(target) != "the old file\n" : Exists(target));
      }
      std::string log = LogText().substr(logstart);
      EXPECT_NE(log.find(c.entry), std::string::npos) << log;
      EXPECT_NE(log.find(c.cause), std::string::npos) << log;
      if (existing)
        EXPECT_EQ(ReadBytes(target), "the old file\n");
      else
        EXPECT_FALSE(Exists(target));
      EXPECT_EQ(Tree(dest.path).size(), expected.size() + (existing ? 1 : 0));
      EXPECT_EQ(journal.Calls, expected);
    }
  }
}

// --- replacing files ------------------------------------------------------------

TEST(UnzipReplace, WithAJournalTheOldFileIsKeptBeside)
{
  TempDir dest;
  WriteBytes(dest / "stored.bin", "old contents\n");
  // Read-only makes the replacement harder, since such a file cannot be opened for writing, and
  // lets the test see which of the two files keeps the attribute.
  SetFileAttributesA((dest / "stored.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  JOURNAL journal;
  {
    Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
    unzipper.SetJournal(&journal);
    ASSERT_EQ(unzipper.Extract("stored.bin", dest.path.c_str()), 1);
  }
  std::vector<std::string> expected = {"replaced " + dest / "stored.bin"};
  EXPECT_EQ(journal.Calls, expected);
  ASSERT_EQ(journal.Kept.size(), 1u);
  // The kept path starts with the destination and has no further "\" after it, so the old file was
  // kept in the same folder as the new one.
  EXPECT_EQ(journal.Kept[0].substr(0, dest.path.size() + 1), dest.path + "\\");
  EXPECT_EQ(journal.Kept[0].find('\\', dest.path.size() + 1), std::string::npos);
  EXPECT_EQ(ReadBytes(journal.Kept[0]), "old contents\n");
  EXPECT_TRUE(GetFileAttributesA(journal.Kept[0].c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadBytes(dest / "stored.bin").size(), 3000u);
  // The new file takes its attributes from the archive and does not inherit read-only from the one
  // it replaced.
  EXPECT_FALSE(GetFileAttributesA((dest / "stored.bin").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Tree(dest.path).size(), 2u);
}

TEST(UnzipReplace, WithoutAJournalTheOldFileGoes)
{
  TempDir dest;
  WriteBytes(dest / "stored.bin", "old contents\n");
  WriteBytes(dest / "hidden.txt", "old hidden\n");
  // A read-only file cannot be opened for writing, and CreateFile with CREATE_ALWAYS refuses a
  // hidden one unless the same attribute is asked for. Both must be replaced all the same.
  SetFileAttributesA((dest / "stored.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA((dest / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  {
    Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
    ASSERT_EQ(unzipper.Extract("stored.bin", dest.path.c_str()), 1);
    ASSERT_EQ(unzipper.Extract("hidden.txt", dest.path.c_str()), 1);
  }
  EXPECT_EQ(ReadBytes(dest / "stored.bin").size(), 3000u);
  EXPECT_EQ(ReadBytes(dest / "hidden.txt"), "hidden\n");
  // The two new files and nothing else: without a journal no old copy stays beside them.
  EXPECT_EQ(Tree(dest.path).size(), 2u);
}

// A file held open by a running program (no delete sharing) is no failure: the
// new one, complete beside it with the archive's attributes, takes its place
// at the next restart, with a journal and without.
TEST(UnzipReplace, AFileInUseIsReplacedAtTheRestart)
{
  for (bool journalled : {true, false}) {
    SCOPED_TRACE(journalled ? "with a journal" : "without a journal");
    ClearPendingOperations();
    TempDir dest;
    std::string target = dest / "hidden.txt";
    WriteBytes(target, "old hidden\n");
    HANDLE held = Hold(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    JOURNAL journal;
    {
      Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
      if (journalled) unzipper.SetJournal(&journal);
      EXPECT_EQ(unzipper.Extract("hidden.txt", dest.path.c_str()), 1);
    }
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(target), "old hidden\n");
    PENDING pending = PendingOperations();
    ASSERT_EQ(pending.size(), 1u);
    std::string beside = pending[0].first;
    EXPECT_EQ(pending[0].second, "!" + target);
    EXPECT_EQ(beside.substr(0, dest.path.size() + 1), dest.path + "\\");
    EXPECT_EQ(ReadBytes(beside), "hidden\n");
    EXPECT_TRUE(GetFileAttributesA(beside.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    if (journalled) {
      EXPECT_EQ(journal.Calls, (std::vector<std::string>{"at restart " + target}));
      EXPECT_EQ(journal.Kept, (std::vector<std::string>{beside}));
    }
    ClearPendingOperations();
  }
}

TEST(UnzipReplace, AFolderInTheWayFails)
{
  TempDir dest;
  // A folder already has the name the file needs. The entry must fail, the folder must stay, and
  // the count of 1 shows that no temporary file remains.
  CreateDirectoryA((dest / "stored.bin").c_str(), nullptr);
  Unzipper unzipper(Fixture("basic.zip").c_str(), "", "");
  EXPECT_EQ(unzipper.Extract("stored.bin", dest.path.c_str()), 0);
  EXPECT_TRUE(GetFileAttributesA((dest / "stored.bin").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Tree(dest.path).size(), 1u);
}

// --- walking the listing in order (files are made ahead of the caller) -----------

TEST(UnzipInOrder, StoppingHalfwayLeavesOnlyWhatWasExtracted)
{
  TempDir dest;
  JOURNAL journal;
  {
    // The reader has to be gone before the tree is read, because until then files made ahead for
    // later entries may still be there.
    Unzipper unzipper(Fixture("many.zip").c_str(), "", "");
    unzipper.SetJournal(&journal);
    for (const WALKED& walked : Walk(unzipper, dest.path, 100))
      EXPECT_EQ(walked.result, 1) << walked.name;
  }
  std::map<std::string, std::string> expected = {{"f00000\\", ""}};
  std::vector<std::string> calls = {"folder " + dest / "f00000"};
  // File number i holds its own number and a newline, so 42.txt contains "42". The first hundred
  // share the folder f00000, which is reported once, ahead of them.
  for (int i = 0; i < 100; i++) {
    std::string name = "f00000\\" + std::to_string(i) + ".txt";
    expected[name] = std::to_string(i) + "\n";
    calls.push_back("file " + dest / name);
  }
  EXPECT_EQ(Tree(dest.path), expected);
  EXPECT_EQ(journal.Calls, calls);
}

// The files made ahead of a process that dies go with it; what was extracted stays.
TEST(UnzipInOrder, AProcessThatDiesLeavesOnlyWhatWasExtracted)
{
  TempDir dest;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The child is this same program, started with the switch that main looks for. The quotes keep
  // paths with spaces together as one argument each.
  std::string command = std::string("\"") + self + "\" --extract-then-die \"" + Fixture("many.zip") + "\" \"" +
                        dest.path + "\" 100";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  // The command line is passed as a writable buffer, which is what CreateProcess asks for.
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // 3 is the code ExtractThenDie gives to TerminateProcess. 1 would mean that an extraction
  // failed, 2 that the process outlived its own termination.
  EXPECT_EQ(code, 3u);
  std::map<std::string, std::string> expected = {{"f00000\\", ""}};
  for (int i = 0; i < 100; i++)
    expected["f00000\\" + std::to_string(i) + ".txt"] = std::to_string(i) + "\n";
  // A file being made at the very moment of death is not yet marked: at most
  // one per helper thread (three), empty, may stay (without the mark, dozens would).
  std::map<std::string, std::string> tree = Tree(dest.path);
  std::vector<std::string> extra;
  for (const auto& item : tree)
    if (!expected.count(item.first)) {
      extra.push_back(item.first);
      EXPECT_EQ(item.second, "") << item.first;
    }
  EXPECT_LE(extra.size(), 3u);
  // A missing file appears as "" through operator[] and so differs from its expected number.
  for (const auto& item : expected)
    EXPECT_EQ(tree[item.first], item.second) << item.first;
}

// Names that meet behave as on a disk that ignores case, also in folders the
// extraction makes itself (where files may be made by a faster route).
TEST(UnzipInOrder, NamesThatMeetBehaveAsOneAfterAnother)
{
  // Runs once into a folder that is already there and once into one the reader has to make, and
  // expects the same outcome but for one more report.
  for (bool made : {false, true}) {
    SCOPED_TRACE(made ? "destination made by the extraction" : "destination there before");
    TempDir temp;
    std::string dest = made ? temp / "made" : temp.path;
    JOURNAL journal;
    {
      Unzipper unzipper(Fixture("dupes.zip").c_str(), "", "");
      unzipper.SetJournal(&journal);
      std::vector<WALKED> walked = Walk(unzipper, dest);
      std::vector<std::pair<std::string, int>> results;
      for (const WALKED& w : walked)
        results.push_back({w.name, w.result});
      // A.TXT replaces a.txt and succeeds. The file x fails because the folder x is already there,
      // yet x/y.txt still goes into that folder.
      std::vector<std::pair<std::string, int>> expected = {
          {"a.txt", 1}, {"later/c.txt", 1}, {"A.TXT", 1},       {"x/", 1},
          {"x", 0},     {"x/y.txt", 1},     {"Doc/one.txt", 1}, {"DOC/two.txt", 1}};
      EXPECT_EQ(results, expected);
    }
    // A replacement is reported in the spelling of the later entry. DOC/two.txt brings no second
    // folder report, since Doc already serves for it, and the failed x leaves no trace.
    std::vector<std::string> calls = {"file " + dest + "\\a.txt",       "folder " + dest + "\\later",
                                      "file " + dest + "\\later\\c.txt", "replaced " + dest + "\\A.TXT",
                                      "folder " + dest + "\\x",          "file " + dest + "\\x\\y.txt",
                                      "folder " + dest + "\\Doc",        "file " + dest + "\\Doc\\one.txt",
                                      "file " + dest + "\\DOC\\two.txt"};
    if (made)
      calls.insert(calls.begin(), "folder " + dest);
    EXPECT_EQ(journal.Calls, calls);
    ASSERT_EQ(journal.Kept.size(), 1u);
    EXPECT_EQ(ReadBytes(journal.Kept[0]), "first\n");
    EXPECT_EQ(ReadBytes(dest + "\\a.txt"), "second\n");
    EXPECT_TRUE(GetFileAttributesA((dest + "\\x").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // a.txt, the kept one, later\, c.txt, x\, y.txt, Doc\ with both of its files
    std::map<std::string, std::string> tree = Tree(dest);
    EXPECT_EQ(tree.size(), 9u);
    // The folder keeps the spelling it was made with, so the file from DOC is found under Doc.
    EXPECT_EQ(tree["Doc\\two.txt"], "two\n");
  }
}

// Protection, a question answered with No and a plain replacement meet in one walk with a journal,
// where files may be made ahead before the rules for them are applied.
TEST(UnzipInOrder, AnUpgradeKeepsTheRules)
{
  TempDir dest;
  CreateDirectoryA((dest / "bin").c_str(), nullptr);
  CreateDirectoryA((dest / "docs").c_str(), nullptr);
  WriteBytes(dest / "bin\\tool.exe", "protected\n");
  WriteBytes(dest / "docs\\readme.txt", "asked\n");
  WriteBytes(dest / "stored.bin", "replaced\n");
  JOURNAL journal;
  QUESTION seen;
  answer::State state;
  {
    Unzipper unzipper(Fixture("basic.zip").c_str(), "docs\\readme.txt;Read Me", "bin\\tool.exe");
    unzipper.SetJournal(&journal);
    ArmAnswer(state, seen, IDNO);
    // The protected file and the refused one also give 1, as leaving them alone is not a failure.
    for (const WALKED& walked : Walk(unzipper, dest.path))
      EXPECT_EQ(walked.result, 1) << walked.name;
    answer::Current() = nullptr;
  }
  EXPECT_TRUE(seen.asked);
  EXPECT_EQ(ReadBytes(dest / "bin\\tool.exe"), "protected\n");
  EXPECT_EQ(ReadBytes(dest / "docs\\readme.txt"), "asked\n");
  EXPECT_EQ(ReadBytes(dest / "stored.bin").size(), 3000u);
  std::vector<std::string> replaced, created;
  // Whatever is not a replacement goes into created, folder reports included; the counts below
  // therefore look for complete "file " strings.
  for (const std::string& call : journal.Calls)
    (call.compare(0, 9, "replaced ") == 0 ? replaced : created).push_back(call);
  EXPECT_EQ(replaced, std::vector<std::string>{"replaced " + dest / "stored.bin"});
  EXPECT_EQ(std::count(created.begin(), created.end(), "file " + dest / "bin\\tool.exe"), 0);
  EXPECT_EQ(std::count(created.begin(), created.end(), "file " + dest / "big.txt"), 1);
  // Only the old file the journal was told of stays beside the new one.
  ASSERT_EQ(journal.Kept.size(), 1u);
  EXPECT_EQ(ReadBytes(journal.Kept[0]), "replaced\n");
  // Cutting off the destination and its "\" makes the kept path relative, the form Leftovers
  // returns.
  EXPECT_EQ(Leftovers(dest.path), std::vector<std::string>{journal.Kept[0].substr(dest.path.size() + 1)});
}

// --- ZIP64 -----------------------------------------------------------------------

TEST(UnzipZip64, MoreThan65535Entries)
{
  // A classic end record counts entries in 16 bits, up to 65535, so 70000 can be listed in full
  // only through the ZIP64 fields.
  Unzipper unzipper(Fixture("many.zip").c_str(), "", "");
  std::vector<LISTED> listed = ListAll(unzipper);
  ASSERT_EQ(listed.size(), 70000u);
  unsigned long long total = 0;
  // Each file holds its number and a newline: 2 bytes for "0", 6 for "69999". Over all of them
  // that makes 408890 bytes.
  for (int i = 0; i < 70000; i++)
    total += std::to_string(i).size() + 1;
  EXPECT_EQ(unzipper.Total(), total);
  // The folder is the number divided by 1000, so 65536 lies in f00065. An index cut to 16 bits
  // would come out as 0 here.
  EXPECT_EQ(listed[65536].name, "f00065/65536.txt");
  EXPECT_EQ(listed.back().name, "f00069/69999.txt");
  TempDir dest;
  for (const char* name : {"f00069/69999.txt", "f00065/65536.txt", "f00000/0.txt"})
    EXPECT_EQ(unzipper.Extract(name, dest.path.c_str()), 1) << name;
  EXPECT_EQ(ReadBytes(dest / "f00069\\69999.txt"), "69999\n");
  EXPECT_EQ(ReadBytes(dest / "f00065\\65536.txt"), "65536\n");
  EXPECT_EQ(ReadBytes(dest / "f00000\\0.txt"), "0\n");
}

TEST(UnzipZip64, AnEntryOver4GiB)
{
  // 4294979641 bytes. Cut to 32 bits this would be 12345, so a size that is narrowed anywhere
  // fails the checks below.
  const unsigned long long big = (4ULL << 30) + 12345;
  Unzipper unzipper(Fixture("huge.zip").c_str(), "", "");
  std::vector<LISTED> listed = ListAll(unzipper);
  ASSERT_EQ(listed.size(), 2u);
  // The 18 bytes are the text "after the big one" and its newline. The size of the big entry,
  // listed first, is seen through Total.
  EXPECT_EQ(listed[1].size, 18u);
  EXPECT_EQ(unzipper.Total(), big + 18);
  TempDir dest;
  EXPECT_EQ(unzipper.Extract("after.txt", dest.path.c_str()), 1);
  EXPECT_EQ(ReadBytes(dest / "after.txt"), "after the big one\n");

  std::vector<unsigned long long> progress;
  // Set after after.txt has been extracted, so the reports collected come from huge.bin alone.
  unzipper.SetProgress([](void* context, unsigned long long done) {
    static_cast<std::vector<unsigned long long>*>(context)->push_back(done);
  }, &progress);
  EXPECT_EQ(unzipper.Extract("huge.bin", dest.path.c_str()), 1);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExA((dest / "huge.bin").c_str(), GetFileExInfoStandard, &data);
  // The size is taken from the file's attributes, in two halves, which avoids reading more than 4
  // GiB into memory.
  EXPECT_EQ(((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow, big);
  DeleteFileA((dest / "huge.bin").c_str());
  // Roughly one report per percent: 101 would be each step from 0 to 100. The last one must be
  // above 98 percent, since big / 50 is the 2 percent allowed to be missing.
  EXPECT_GE(progress.size(), 90u);
  EXPECT_LE(progress.size(), 101u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.back(), big - big / 50);
}

// --- Zstandard blocks --------------------------------------------------------------

// zstd-block.zip: one block of three entries, a folder entry between them.
const char* const BLOCKNAMES[] = {"block/one.txt", "block/sub/two.txt", "block/three.txt"};

std::map<std::string, std::string> BlockBytes()
{
  std::map<std::string, std::string> bytes;
  TempDir all;
  Unzipper unzipper(Fixture("zstd-block.zip").c_str(), "", "");
  for (const WALKED& walked : Walk(unzipper, all.path))
    EXPECT_EQ(walked.result, 1) << walked.name;
  for (const char* name : BLOCKNAMES)
    bytes[name] = ReadBytes(all / Windows(name));
  return bytes;
}

TEST(UnzipZstd, ABlockIsExtractedInAnyOrderAndWhileRulesLeaveEntriesAlone)
{
  std::map<std::string, std::string> bytes = BlockBytes();
  EXPECT_EQ(bytes["block/one.txt"].size(), 3000u);
  EXPECT_EQ(bytes["block/sub/two.txt"].size(), 100u);
  EXPECT_EQ(bytes["block/three.txt"].size(), 5000u);

  // By name, against the block's order: each entry decodes its block up to itself.
  {
    TempDir dest;
    Unzipper unzipper(Fixture("zstd-block.zip").c_str(), "", "");
    for (const char* name : {"block/three.txt", "block/one.txt", "block/three.txt", "block/sub/two.txt"}) {
      EXPECT_EQ(unzipper.Extract(name, dest.path.c_str()), 1) << name;
      EXPECT_EQ(ReadBytes(dest / Windows(name)), bytes[name]) << name;
      DeleteFileA((dest / Windows(name)).c_str());
    }
  }
  // In order, with the first entry protected and the second answered No: the
  // entries after them still come out whole.
  struct CASE {
    const char* ask;
    const char* protect;
    int answer;
  } cases[] = {
      {"", "block\\one.txt", 0},
      {"block/sub/two.txt", "block/one.txt", IDNO},
      {"block/sub/two.txt;Two", "", IDNO},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string("ask=") + c.ask + " protected=" + c.protect);
    TempDir dest;
    CreateDirectoryA((dest / "block").c_str(), nullptr);
    CreateDirectoryA((dest / "block\\sub").c_str(), nullptr);
    for (const char* name : BLOCKNAMES)
      if (std::string(name) != "block/three.txt")
        WriteBytes(dest / Windows(name), "the user's own\n");
    Unzipper unzipper(Fixture("zstd-block.zip").c_str(), c.ask, c.protect);
    answer::State state;
    QUESTION seen;
    if (c.answer)
      ArmAnswer(state, seen, c.answer);
    for (const WALKED& walked : Walk(unzipper, dest.path))
      EXPECT_EQ(walked.result, 1) << walked.name;
    answer::Current() = nullptr;
    EXPECT_EQ(seen.asked, c.answer != 0);
    bool protectedone = *c.protect != 0;
    EXPECT_EQ(ReadBytes(dest / "block\\one.txt"), protectedone ? "the user's own\n" : bytes["block/one.txt"]);
    EXPECT_EQ(ReadBytes(dest / "block\\sub\\two.txt"), c.answer ? "the user's own\n" : bytes["block/sub/two.txt"]);
    EXPECT_EQ(ReadBytes(dest / "block\\three.txt"), bytes["block/three.txt"]);
    EXPECT_TRUE(Leftovers(dest.path).empty());
  }
}

TEST(UnzipZstd, ADamagedBlockFailsWithoutAPartialFile)
{
  struct CASE {
    const char* archive;
    std::vector<std::string> failing; // in listing order; the first is the damaged one
    const char* cause;                // in the log line
  } cases[] = {
      // The frame ends nowhere: its last entry fails.
      {"zstd-cut.zip", {"block/three.txt"}, "block ends early"},
      // A block type that does not exist: that entry fails, and so does the one after it,
      // which can only be decoded through it.
      {"zstd-byte.zip", {"block/sub/two.txt", "block/three.txt"}, "compressed data is damaged"},
      {"zstd-window.zip", {"block/one.txt", "block/sub/two.txt", "block/three.txt"}, "larger window"},
      {"zstd-size.zip", {"block/one.txt"}, "compressed data is damaged"},
      // Positions 0, 2, 3: the first entry would be its block's last, yet its frame goes on.
      {"zstd-order.zip", {"block/one.txt", "block/sub/two.txt", "block/three.txt"}, "block ends early"},
  };
  for (const CASE& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.archive) + (existing ? " over existing files" : ""));
      TempDir dest;
      if (existing) {
        CreateDirectoryA((dest / "block").c_str(), nullptr);
        CreateDirectoryA((dest / "block\\sub").c_str(), nullptr);
        for (const std::string& name : c.failing)
          WriteBytes(dest / Windows(name), "the old file\n");
      }
      size_t logstart = LogText().size();
      {
        Unzipper unzipper(Fixture(c.archive).c_str(), "", "");
        for (const WALKED& walked : Walk(unzipper, dest.path)) {
          bool fails = std::find(c.failing.begin(), c.failing.end(), walked.name) != c.failing.end();
          EXPECT_EQ(walked.result, fails ? 0 : 1) << walked.name;
        }
      }
      std::string log = LogText().substr(logstart);
      EXPECT_NE(log.find(c.failing[0] + " in "), std::string::npos) << log;
      EXPECT_NE(log.find(c.cause), std::string::npos) << log;
      for (const std::string& name : c.failing) {
        if (existing)
          EXPECT_EQ(ReadBytes(dest / Windows(name)), "the old file\n") << name;
        else
          EXPECT_FALSE(Exists(dest / Windows(name))) << name;
      }
      EXPECT_TRUE(Leftovers(dest.path).empty());
    }
  }
}

// --- The address filter ------------------------------------------------------------

// Code-like bytes: instructions with near and far addresses among other bytes.
std::string Code(size_t size, unsigned seed)
{
  static const std::string leads[] = {"\xE8", "\xE9", "\xFF\x15", "\xFF\x25", "\x48\x8B\x05", "\x4C\x8D\x3D",
                                      "\x48\x89\x0D", "\xE9\xE8\x10\x20\x30"}; // a far jump holding a call
  unsigned state = seed;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  std::string bytes;
  while (bytes.size() < size) {
    unsigned pick = next() % 11;
    if (pick < 8) {
      bytes += leads[pick];
      // One in four too far for the filter, which leaves it.
      unsigned address = next() % 4 == 0 ? next() << 8 : next() % 0x40000 - 0x20000;
      for (int i = 0; i < 4; i++)
        bytes += (char)(address >> 8 * i);
    } else {
      for (unsigned n = next() % 12; n; n--)
        bytes += (char)next();
    }
  }
  bytes.resize(size);
  return bytes;
}

// The filter over data in pieces of step bytes, the unfinished ones given again, as the reader and the writer do.
std::string Filtered(const std::string& data, ADDRESSFILTER::KIND kind, bool encode, size_t step)
{
  ADDRESSFILTER filter(kind, encode);
  std::string out, buffer;
  for (size_t at = 0; at < data.size();) {
    size_t length = std::min(step, data.size() - at);
    buffer += data.substr(at, length);
    at += length;
    size_t done = filter.Run(reinterpret_cast<unsigned char*>(&buffer[0]), buffer.size(), at == data.size());
    EXPECT_LE(buffer.size() - done, ADDRESSFILTER::MAXPENDING);
    out += buffer.substr(0, done);
    buffer.erase(0, done);
  }
  EXPECT_TRUE(buffer.empty());
  return out;
}

TEST(AddressFilter, IsUndoneExactlyInPiecesOfAnySize)
{
  std::string turned[3];
  for (ADDRESSFILTER::KIND kind : {ADDRESSFILTER::X86, ADDRESSFILTER::X64}) {
    SCOPED_TRACE(kind == ADDRESSFILTER::X86 ? "x86" : "x64");
    std::string code = Code(100000, kind);
    std::string whole = Filtered(code, kind, true, code.size());
    EXPECT_NE(whole, code);
    EXPECT_EQ(whole.size(), code.size());
    for (size_t step : {1, 2, 3, 5, 6, 7, 8, 13, 4096}) {
      SCOPED_TRACE(step);
      EXPECT_EQ(Filtered(code, kind, true, step), whole);
      EXPECT_EQ(Filtered(whole, kind, false, step), code);
    }
    EXPECT_EQ(Filtered(code, ADDRESSFILTER::NONE, true, 7), code);
    turned[kind] = Filtered(Code(100000, 9), kind, true, 100000);
  }
  // The forms with [rip+d] are turned only in x86-64 code.
  EXPECT_NE(turned[ADDRESSFILTER::X86], turned[ADDRESSFILTER::X64]);
}

TEST(AddressFilter, TakesProgramsByTheirHeaders)
{
  auto image = [](unsigned offset, const std::string& signature, unsigned machine, size_t size) {
    std::string bytes(size, '\0');
    bytes.replace(0, 2, "MZ");
    for (int i = 0; i < 4; i++)
      bytes[0x3C + i] = (char)(offset >> 8 * i);
    if (offset + 6 <= size) {
      bytes.replace(offset, 4, signature);
      bytes[offset + 4] = (char)machine;
      bytes[offset + 5] = (char)(machine >> 8);
    }
    return bytes;
  };
  struct CASE {
    const char* what;
    std::string bytes;
    ADDRESSFILTER::KIND kind;
  } cases[] = {
      {"32-bit x86", image(0x80, std::string("PE\0\0", 4), 0x014C, 4096), ADDRESSFILTER::X86},
      {"x86-64", image(0xF8, std::string("PE\0\0", 4), 0x8664, 4096), ADDRESSFILTER::X64},
      {"ARM64", image(0x80, std::string("PE\0\0", 4), 0xAA64, 4096), ADDRESSFILTER::NONE},
      {"a signature that is not PE's", image(0x80, "PE\x01\0", 0x014C, 4096), ADDRESSFILTER::NONE},
      {"the header past the bytes", image(0x2000, std::string("PE\0\0", 4), 0x014C, 4096), ADDRESSFILTER::NONE},
      {"the header cut", image(0x7C, std::string("PE\0\0", 4), 0x014C, 0x80), ADDRESSFILTER::NONE},
      {"shorter than a DOS header", "MZ", ADDRESSFILTER::NONE},
      {"no DOS header", Code(4096, 1), ADDRESSFILTER::NONE},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(ADDRESSFILTER::Of(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.kind)
        << c.what;
}

class STRINGSINK : public ZIPSINK {
public:
  bool Write(const void* data, size_t length) override
  {
    Bytes.append(static_cast<const char*>(data), length);
    return true;
  }
  std::string Bytes;
};

// zstd-filter.zip: a block of two programs whose data is filtered after the
// format's rule by the fixture's own code, then a block with an unknown filter.
// The reader's CRC check holds them to the files' own bytes.
TEST(UnzipZstd, ProgramsComeBackFromTheAddressFilterOnBothWays)
{
  TempDir all;
  size_t logstart = LogText().size();
  {
    Unzipper unzipper(Fixture("zstd-filter.zip").c_str(), "", "");
    for (const WALKED& walked : Walk(unzipper, all.path))
      EXPECT_EQ(walked.result, walked.name == "bin/other.dll" ? 0 : 1) << walked.name;
  }
  std::string log = LogText().substr(logstart);
  EXPECT_NE(log.find("bin/other.dll in "), std::string::npos) << log;
  EXPECT_NE(log.find("its filter is not supported"), std::string::npos) << log;
  EXPECT_FALSE(Exists(all / "bin\\other.dll"));
  // Entry by entry, each streamed instead of its block decoded whole.
  ZIPREADER reader;
  ASSERT_TRUE(reader.Open(Fixture("zstd-filter.zip").c_str()));
  ASSERT_EQ(reader.Entries().size(), 3u);
  for (size_t i : {1, 0}) {
    const ZIPENTRY& entry = reader.Entries()[i];
    SCOPED_TRACE(entry.Name);
    EXPECT_EQ(entry.Filter, i == 0 ? ADDRESSFILTER::X86 : ADDRESSFILTER::X64);
    STRINGSINK sink;
    EXPECT_TRUE(reader.Extract(i, sink));
    EXPECT_EQ(sink.Bytes, ReadBytes(all / Windows(entry.Name)));
    EXPECT_EQ(sink.Bytes.size(), 378u);
  }
}

} // namespace

// Child of AProcessThatDiesLeavesOnlyWhatWasExtracted: extracts the first
// entries in order and ends the process on the spot.
int ExtractThenDie(const char* archive, const char* dest, int count)
{
  // Follows the listing as the Walk helper does, but stops with 1 at the first failure, which the
  // parent sees as a wrong exit code.
  Unzipper unzipper(archive, "", "");
  STRING name;
  unzipper.First(name);
  for (int i = 0; i < count && name.Length(); i++, unzipper.Next(name))
    if (!unzipper.Extract(name, dest))
      return 1;
  // Ends the process without running destructors, so the reader gets no chance to remove the files
  // it made ahead. The return below is reached only if the call fails.
  TerminateProcess(GetCurrentProcess(), 3);
  return 2;
}

int main(int argc, char** argv)
{
  // The child leaves before the test framework, the work folder and the log are set up, so it does
  // not touch those of its parent. Five arguments are the program, the switch, the archive, the
  // destination and the count.
  if (argc == 5 && std::string(argv[1]) == "--extract-then-die")
    return ExtractThenDie(argv[2], argv[3], atoi(argv[4]));
  testing::InitGoogleTest(&argc, argv);
  WorkFolder work("unzip_test");
  LogSwitch("/NOASSERT");
  // LogText opens the same relative name, so the current folder must stay the same while the tests
  // run.
  LogSwitch("/LOGIT:unzip.log");
  if (!UseEnglishLibrary())
    printf("%s cannot be loaded: the question texts are not checked\n", BuildPath("dist/setupenglish.dll").c_str());
  // The result is held back so that the log can be closed before the program returns it.
  int result = RUN_ALL_TESTS();
  LogSwitch("/LOGITCLOSE");
  return result;
}
