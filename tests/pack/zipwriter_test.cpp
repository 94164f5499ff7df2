// The packager's ZIP writer, read back by the installer's reader in each mode:
// entry order, names, bytes, methods, Zstandard blocks, times and attributes;
// the same bytes whatever the threads and, with a fixed time, whatever the
// files' times; what it refuses.
// Other readers and the large archives: zipwriter_readers.py.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing.h"
#include "unzip/zipreader.h"
#include "zipwriter.h"

using namespace testing_util;

namespace {

// Takes UTF-8, gives UTF-16 for the W functions. The first call only measures, the second fills a
// string of that size. As the byte length is passed, n counts no terminating null; an empty name
// makes n 0 and gives an empty string.
std::wstring Wide(const std::string& utf8)
{
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
  return wide;
}

// Splits 64-bit ticks (100 ns since 1601) into FILETIME's low half, then its high half; Ticks
// joins them again, so the tests can add to and compare plain integers.
FILETIME Time(unsigned long long ticks) { return {(DWORD)ticks, (DWORD)(ticks >> 32)}; }
unsigned long long Ticks(const FILETIME& t) { return (unsigned long long)t.dwHighDateTime << 32 | t.dwLowDateTime; }

// 2021-03-04 05:06:07.1234567 UTC, and times a given number of 100 ns later.
const unsigned long long BASETIME = 132592707671234567ULL;

// Numbered lines are appended until size is reached, then the excess is cut. Text(200) is exactly
// four lines of 50 bytes; Text(997) builds 20 lines, 1010 bytes, and loses the last 13. Size 0
// gives an empty string.
std::string Text(size_t size)
{
  std::string text;
  for (unsigned line = 0; text.size() < size; line++)
    text += "line " + std::to_string(line) + " of a text that deflate makes much smaller\r\n";
  text.resize(size);
  return text;
}

// The same size and seed give the same bytes on each run, so a failure can be repeated and two
// trees can hold equal files.
std::string Noise(size_t size, unsigned seed)
{
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Bits 23 to 30 are taken because the low bits of such a generator repeat after short periods,
    // which deflate could compress.
    c = (char)(seed >> 23);
  }
  return bytes;
}

// A Windows program of the machine: its headers, then text with calls in it
// (a call every line, to one of a few functions).
std::string Program(size_t size, unsigned machine)
{
  std::string bytes(0x400, '\0');
  bytes.replace(0, 2, "MZ");
  bytes[0x3C] = (char)0x80;
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = (char)machine;
  bytes[0x85] = (char)(machine >> 8);
  for (unsigned line = 0; bytes.size() < size; line++) {
    unsigned distance = 0x1000 * (line % 7) - (unsigned)bytes.size();
    bytes += "\xE8" + std::string(reinterpret_cast<const char*>(&distance), 4) + "line " + std::to_string(line % 100);
  }
  bytes.resize(size);
  return bytes;
}

// A tree made through the wide functions, so that any name can be given (UTF-8).
class TREE {
public:
  TempDir Dir{"zipwriter"};

  // Names keep their forward slashes, which Windows accepts beside the backslash, so one string
  // serves both as the file's path and as the expected entry name.
  std::string Path(const std::string& name) const { return Dir.path + "\\" + name; }
  // The parent folder must exist already, and a file of the same name is replaced. A failed ASSERT
  // leaves this method only; the calling test goes on.
  void File(const std::string& name, const std::string& bytes, unsigned long long time = BASETIME,
            DWORD attributes = 0)
  {
    HANDLE h = CreateFileW(Wide(Path(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD done = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    FILETIME t = Time(time);
    // Must follow WriteFile, which would otherwise move the time to now. The two null arguments
    // leave the creation and access times alone.
    SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    // Set last, once the handle is closed. With 0 the call is skipped and the file keeps the
    // attributes it was created with.
    if (attributes)
      SetFileAttributesW(Wide(Path(name)).c_str(), attributes);
  }
  // Makes one level only, so callers name a parent before its children, as with "a" and then "a/b
  // c".
  void Folder(const std::string& name) { CreateDirectoryW(Wide(Path(name)).c_str(), nullptr); }
  // Folder times last: making a file in a folder changes its time.
  void FolderTime(const std::string& name, unsigned long long time)
  {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; the right to write
    // attributes is enough for SetFileTime.
    HANDLE h = CreateFileW(Wide(Path(name)).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    FILETIME t = Time(time);
    SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
  }
  std::vector<ZIPITEM> Items(const char* prefix = "") const
  {
    std::vector<ZIPITEM> items;
    STRING error;
    EXPECT_TRUE(ListZipItems(Dir.path.c_str(), prefix, items, error)) << (const char*)error;
    return items;
  }
};

class STRINGSINK : public ZIPSINK {
public:
  std::string Bytes;
  bool Write(const void* data, size_t length) override
  {
    // Appends, since the bytes of one entry may arrive in several calls; use a fresh sink for each
    // entry.
    Bytes.append(static_cast<const char*>(data), length);
    return true;
  }
};

// Returns the finished archive's bytes so that two runs can be compared whole. EXPECT is used
// because ASSERT cannot leave a function that returns a value.
std::string Write(const std::string& archive, const std::vector<ZIPITEM>& items, const ZIPOPTIONS& options = {})
{
  STRING error;
  EXPECT_TRUE(WriteZip(archive.c_str(), items, options, error)) << (const char*)error;
  return ReadBytes(archive);
}

std::vector<std::string> Names(const ZIPREADER& reader)
{
  std::vector<std::string> names;
  for (const ZIPENTRY& entry : reader.Entries())
    names.push_back(entry.Name);
  return names;
}

// Packs the DOS date into the high 16 bits and the time into the low 16, in the machine's local
// time. FileTimeToLocalFileTime applies today's daylight saving setting, not that of the date
// converted.
unsigned LocalDosTime(unsigned long long ticks)
{
  FILETIME utc = Time(ticks), local;
  WORD date = 0, time = 0;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToDosDateTime(&local, &date, &time);
  return (unsigned)date << 16 | time;
}

TEST(ZipWriter, ReadsBackWithItsBytesNamesTimesAndAttributes)
{
  TREE tree;
  std::string big = Text(2500000), noise = Noise(2200000, 7), small = Noise(5000, 3);
  struct FILECASE {
    const char* name; // UTF-8
    std::string bytes;
    DWORD attributes;
    unsigned short method;
  } files[] = {
      {"docs/readme.txt", Text(3000), 0, 8},
      {"docs/empty.txt", "", 0, 0},
      {"docs/locked.txt", Text(200), FILE_ATTRIBUTE_READONLY, 8},
      {"docs/secret.txt", "x", FILE_ATTRIBUTE_HIDDEN, 0},
      {"bin/noise.bin", small, 0, 0},          // deflate does not make it smaller
      {"bin/big.txt", big, 0, 8},              // in several chunks
      {"bin/bignoise.bin", noise, 0, 0},       // in several chunks, stored after all
      {"inner.zip", Text(100000), 0, 0},       // Store
      {"\xC3\x9Cn\xC3\xAF/\xE6\x97\xA5\xE6\x9C\xAC.txt", Text(400), 0, 8},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xF0\x9F\x98\x80.txt", "two words", 0, 0},
      {"bin/tool.dll", Program(1500000, 0x8664), 0, 8}, // a block of its own
      {"bin/small.exe", Program(200000, 0x014C), 0, 8},
      {"bin/small2.exe", Program(200000, 0x014C), 0, 8}, // all of it a repeat of small.exe
  };
  for (const char* folder : {"docs", "bin", "empty", "\xC3\x9Cn\xC3\xAF"})
    tree.Folder(folder);
  unsigned long long step = 0;
  for (const FILECASE& file : files)
    tree.File(file.name, file.bytes, BASETIME + (step += 30000123), file.attributes);
  tree.FolderTime("docs", BASETIME - 1);
  tree.FolderTime("empty", BASETIME - 2);
  // A file system that keeps no hidden attribute hides only that one from the round trip.
  const bool hiddenkept = GetFileAttributesW(Wide(tree.Path("docs/secret.txt")).c_str()) & FILE_ATTRIBUTE_HIDDEN;
  if (!hiddenkept) printf("this file system keeps no hidden attribute: it is not checked\n");

  std::vector<ZIPITEM> items = tree.Items();
  for (ZIPITEM& item : items)
    item.Store = item.Name == "inner.zip";
  // Each mode; Zstandard blocks of 1 MiB, so that the large files are blocks of
  // their own and the small ones share blocks. The entries are read in another
  // order than the archive's. Zstandard orders the files by kind first.
  for (ZIPCOMPRESSION mode : {ZIPCOMPRESSION::Deflate, ZIPCOMPRESSION::Zstd, ZIPCOMPRESSION::Store}) {
    SCOPED_TRACE(mode == ZIPCOMPRESSION::Zstd ? "zstd" : mode == ZIPCOMPRESSION::Store ? "store" : "deflate");
    ZIPOPTIONS options;
    options.Compression = mode;
    options.BlockSize = 1 << 20;
    TempDir out;
    Write(out / "a.zip", items, options);
    ZIPREADER reader;
    ASSERT_TRUE(reader.Open((out / "a.zip").c_str()));
    // Folders before their files, names byte-wise within each folder; for
    // Zstandard, the folders first, then the files by kind, each kind in that order.
    std::vector<std::string> expected = {"bin/", "bin/big.txt", "bin/bignoise.bin", "bin/noise.bin", "bin/small.exe",
                                         "bin/small2.exe", "bin/tool.dll", "docs/", "docs/empty.txt",
                                         "docs/locked.txt", "docs/readme.txt", "docs/secret.txt", "empty/",
                                         "inner.zip", "\xC3\x9Cn\xC3\xAF/", files[8].name, files[9].name};
    if (mode == ZIPCOMPRESSION::Zstd)
      expected = {"bin/", "docs/", "empty/", "\xC3\x9Cn\xC3\xAF/", "bin/bignoise.bin", "bin/noise.bin",
                  "bin/small.exe", "bin/small2.exe", "bin/tool.dll", "bin/big.txt", "docs/empty.txt",
                  "docs/locked.txt", "docs/readme.txt", "docs/secret.txt", files[8].name, files[9].name,
                  "inner.zip"};
    EXPECT_EQ(Names(reader), expected);
    auto find = [&](const std::string& name) {
      size_t index = 0;
      while (index < reader.Entries().size() && reader.Entries()[index].Name != name)
        index++;
      return index;
    };

    step = 0;
    for (const FILECASE& file : files) {
      unsigned long long time = BASETIME + (step += 30000123);
      SCOPED_TRACE(file.name);
      size_t index = find(file.name);
      ASSERT_LT(index, reader.Entries().size());
      const ZIPENTRY& entry = reader.Entries()[index];
      STRINGSINK sink;
      ASSERT_TRUE(reader.Extract(index, sink));
      EXPECT_TRUE(sink.Bytes == file.bytes);
      EXPECT_TRUE(entry.Utf8);
      // Empty files and Store items are stored in every mode.
      unsigned short method = mode == ZIPCOMPRESSION::Deflate ? file.method
                              : mode == ZIPCOMPRESSION::Store || file.bytes.empty() || entry.Name == "inner.zip"
                                  ? 0
                                  : 93;
      EXPECT_EQ(entry.Method, method);
      // Programs go through the address filter of their machine.
      unsigned char filter = method != 93 ? 0 : entry.Name == "bin/tool.dll" ? 2 : entry.Name.find(".exe") != std::string::npos ? 1 : 0;
      EXPECT_EQ(entry.Filter, filter);
      EXPECT_EQ(entry.MadeBy >> 8, 0); // MS-DOS attributes
      EXPECT_EQ(Ticks(entry.Modified()), time);
      EXPECT_EQ(entry.DosTime, LocalDosTime(time));
      EXPECT_EQ(entry.ReadOnly(), (file.attributes & FILE_ATTRIBUTE_READONLY) != 0);
      if (hiddenkept || !(file.attributes & FILE_ATTRIBUTE_HIDDEN)) {
        EXPECT_EQ(entry.Hidden(), (file.attributes & FILE_ATTRIBUTE_HIDDEN) != 0);
      }
    }
    std::vector<unsigned> positions;
    for (const ZIPENTRY& entry : reader.Entries()) {
      if (entry.IsFolder()) {
        EXPECT_EQ(entry.ExternalAttributes, (unsigned)FILE_ATTRIBUTE_DIRECTORY) << entry.Name;
      }
      if (entry.Method == 93)
        positions.push_back(entry.BlockPosition);
    }
    // bignoise.bin, tool.dll and big.txt alone; noise.bin with the two small
    // programs (too little for a block of its own kind); then the text.
    if (mode == ZIPCOMPRESSION::Zstd) {
      EXPECT_EQ(positions, (std::vector<unsigned>{0, 0, 1, 2, 0, 0, 0, 1, 2, 3, 4}));
      // Each block decoded whole, as the installer decodes it ahead: small2.exe
      // is decoded from small.exe's bytes, which the filter must not have changed before.
      ZIPDECODER decoder;
      size_t blocks = 0;
      for (size_t first = reader.BlockStart(find("bin/bignoise.bin")); first != ZIPREADER::NOENTRY;
           first = reader.NextBlock(first), blocks++) {
        std::vector<unsigned char> out;
        std::vector<size_t> entries;
        ASSERT_TRUE(reader.DecodeBlock(first, 4 << 20, out, entries, decoder)) << reader.Entries()[first].Name;
        size_t offset = 0;
        for (size_t index : entries) {
          const ZIPENTRY& entry = reader.Entries()[index];
          const FILECASE* file = std::find_if(std::begin(files), std::end(files),
                                              [&](const FILECASE& f) { return entry.Name == f.name; });
          ASSERT_NE(file, std::end(files));
          EXPECT_TRUE(std::string(out.begin() + offset, out.begin() + offset + entry.Size) == file->bytes)
              << entry.Name;
          offset += (size_t)entry.Size;
        }
      }
      EXPECT_EQ(blocks, 5u);
    }
    EXPECT_EQ(Ticks(reader.Entries()[find("docs/")].Modified()), BASETIME - 1);
    EXPECT_EQ(Ticks(reader.Entries()[find("empty/")].Modified()), BASETIME - 2);
  }
}

TEST(ZipWriter, OrdersFoldersBeforeTheirFilesAndNamesByteWiseWithinAFolder)
{
  TREE tree;
  for (const char* folder : {"a", "a-c", "a/b c"})
    tree.Folder(folder);
  for (const char* file : {"B.txt", "a.txt", "a/b", "a/Z", "a/b c/d", "a-c/x", "a/b-c"})
    tree.File(file, file);
  // The archive lies outside the tree; inside it, the second case would list the first case's
  // order.zip as an entry.
  TempDir out;
  // Bytes decide: space (0x20) sorts before '-' (0x2D), '.' (0x2E) and '/' (0x2F), and capitals
  // before small letters. So "b c" precedes "b-c" and Z precedes b. The prefix goes before each
  // name but adds no entry "p/" of its own.
  struct ORDERCASE {
    const char* prefix;
    std::vector<std::string> names;
  } cases[] = {
      // A whole-path sort would put "a-c/" and "a.txt" before "a/".
      {"", {"B.txt", "a/", "a/Z", "a/b", "a/b c/", "a/b c/d", "a/b-c", "a-c/", "a-c/x", "a.txt"}},
      {"p/", {"p/B.txt", "p/a/", "p/a/Z", "p/a/b", "p/a/b c/", "p/a/b c/d", "p/a/b-c", "p/a-c/", "p/a-c/x", "p/a.txt"}},
  };
  for (const ORDERCASE& c : cases) {
    SCOPED_TRACE(c.prefix);
    Write(out / "order.zip", tree.Items(c.prefix));
    ZIPREADER reader;
    ASSERT_TRUE(reader.Open((out / "order.zip").c_str()));
    EXPECT_EQ(Names(reader), c.names);
  }
}

TEST(ZipWriter, SameBytesWhateverTheThreadsAndWithAFixedTimeWhateverTheFileTimes)
{
  TREE first, second;
  for (TREE* tree : {&first, &second}) {
    unsigned long long time = tree == &first ? BASETIME : BASETIME + 987654321;
    tree->Folder("many");
    for (int i = 0; i < 60; i++)
      tree->File("many/f" + std::to_string(i), i % 3 ? Text(i * 997) : Noise(i * 531, i), time + i);
    tree->File("large.txt", Text(3300000) + Noise(1000, 1) + Text(1200000), time);
    tree->FolderTime("many", time);
  }
  TempDir out;
  ZIPOPTIONS one, six;
  one.Threads = 1;
  six.Threads = 6;
  std::string a = Write(out / "one.zip", first.Items(), one);
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == Write(out / "six.zip", first.Items(), six)) << "one thread and six wrote different bytes";
  one.Compression = six.Compression = ZIPCOMPRESSION::Zstd;
  one.BlockSize = six.BlockSize = 100000;
  a = Write(out / "one.zip", first.Items(), one);
  EXPECT_TRUE(a == Write(out / "six.zip", first.Items(), six)) << "Zstandard: one thread and six wrote different bytes";

  ZIPOPTIONS fixed;
  fixed.FixedTime = true;
  fixed.Time = 1700000000; // 2023-11-14 22:13:20 UTC
  fixed.Threads = 3;
  std::string b = Write(out / "fixed1.zip", first.Items(), fixed);
  EXPECT_TRUE(b == Write(out / "fixed2.zip", second.Items(), fixed)) << "the files' own times changed the archive";
  ZIPREADER reader;
  ASSERT_TRUE(reader.Open((out / "fixed1.zip").c_str()));
  for (const ZIPENTRY& entry : reader.Entries()) {
    EXPECT_EQ(Ticks(entry.Modified()), 1700000000ULL * 10000000 + 116444736000000000ULL) << entry.Name;
    // Independent of the machine's time zone: the UTC calendar time.
    EXPECT_EQ(entry.DosTime, (43u << 9 | 11u << 5 | 14u) << 16 | (22u << 11 | 13u << 5 | 10u)) << entry.Name;
  }
}

TEST(ZipWriter, LevelZeroStoresEveryFileWhole)
{
  TREE tree;
  // Both files would shrink under deflate, so method 0 must come from the level. big.txt sorts
  // first, which the index test in the loop relies on.
  std::string big = Text(2300000), small = Text(5000);
  tree.File("big.txt", big);
  tree.File("small.txt", small);
  TempDir out;
  ZIPOPTIONS options;
  options.Level = 0;
  Write(out / "stored.zip", tree.Items(), options);
  ZIPREADER reader;
  ASSERT_TRUE(reader.Open((out / "stored.zip").c_str()));
  ASSERT_EQ(reader.Entries().size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    STRINGSINK sink;
    EXPECT_EQ(reader.Entries()[i].Method, 0) << reader.Entries()[i].Name;
    ASSERT_TRUE(reader.Extract(i, sink));
    EXPECT_TRUE(sink.Bytes == (i == 0 ? big : small)) << reader.Entries()[i].Name;
  }
}

TEST(ZipWriter, FailsWithAReasonAndLeavesNoArchive)
{
  TREE tree;
  tree.Folder("sub");
  tree.File("sub/f.txt", "text");
  std::string folder = tree.Path("sub"), file = tree.Path("sub/f.txt");
  // The sources exist in all cases but the first, so what fails is the name, the pairing or the
  // level. "x/" and "x" clash although their strings differ, and \xE9 opens a UTF-8 sequence that
  // the following '.' breaks.
  struct FAILCASE {
    const char* what;
    std::vector<std::pair<std::string, std::string>> items; // source, name
    int level;
    const char* error; // a part of the message
  } cases[] = {
      {"missing source", {{tree.Path("gone.txt"), "gone.txt"}}, 6, "gone.txt"},
      {"folder without /", {{folder, "sub"}}, 6, "is a folder"},
      {"file with /", {{file, "f.txt/"}}, 6, "is a file"},
      {"same name twice", {{file, "f.txt"}, {file, "f.txt"}}, 6, "two entries are named f.txt"},
      {"file and folder of one name", {{folder, "x/"}, {file, "x"}}, 6, "two entries are named x"},
      {"not UTF-8", {{file, "caf\xE9.txt"}}, 6, "not UTF-8"},
      {"empty name", {{file, ""}}, 6, "1 to 65,535 bytes"},
      {"level", {{file, "f.txt"}}, 10, "level"},
  };
  TempDir out;
  for (const FAILCASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for each case, so the check at the end shows that a failed run also removes an
    // archive that was there before.
    WriteBytes(out / "old.zip", "an archive of an earlier run");
    std::vector<ZIPITEM> items;
    for (auto& [source, name] : c.items) {
      ZIPITEM item;
      item.Source = source.c_str();
      item.Name = name.c_str();
      items.push_back(item);
    }
    ZIPOPTIONS options;
    options.Level = c.level;
    STRING error;
    EXPECT_FALSE(WriteZip((out / "old.zip").c_str(), items, options, error));
    EXPECT_NE(std::string(error).find(c.error), std::string::npos) << (const char*)error;
    EXPECT_FALSE(Exists(out / "old.zip"));
  }
  STRING error;
  EXPECT_FALSE(WriteZip((out / "no/such/folder.zip").c_str(), tree.Items(), {}, error));
  EXPECT_NE(std::string(error).find("cannot create"), std::string::npos) << (const char*)error;

  std::vector<ZIPITEM> items;
  for (const std::string& path : {tree.Path("missing"), file}) {
    // Cleared so that a message left by an earlier call cannot satisfy the check.
    error = "";
    EXPECT_FALSE(ListZipItems(path.c_str(), "", items, error)) << path;
    EXPECT_NE(std::string(error).find("not a folder"), std::string::npos) << (const char*)error;
  }
}

TEST(ZipWriter, ListsNothingThroughAFolderLink)
{
  TREE tree, outside;
  outside.File("beyond.txt", "not ours");
  tree.File("own.txt", "ours");
  tree.Folder(".config");
  tree.File(".config/settings", "kept");
  if (!MakeFolderLink(tree.Path("link"), outside.Dir.path)) {
    // Under Wine the host link must work; elsewhere the system may allow none.
    ASSERT_FALSE(UnderWine()) << "could not make a host link";
    GTEST_SKIP() << "no folder links on this system";
  }
  std::vector<std::string> names;
  for (const ZIPITEM& item : tree.Items())
    names.push_back((const char*)item.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".config/", ".config/settings", "own.txt"}));
  RemoveTreeWithLinks(tree.Path("link"));
}

} // namespace
