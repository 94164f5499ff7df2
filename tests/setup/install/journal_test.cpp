// The install journal taking back what a copy did: a folder snapshot (bytes,
// attributes and times of every file, every folder) must come out as it was
// before, and nothing the journal does not name is touched.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "copy_testing.h"
#include "filesinuse.h"
#include "install/journal.h"
#include "testing.h"

using namespace testing_util;
using namespace copy_testing;

namespace {

// What is compared for one file or folder. Folders are stored with no bytes and a time of 0.
struct Entry {
  std::string bytes;
  DWORD attributes;
  unsigned long long written;
  // Needed so that EXPECT_EQ can compare whole snapshots.
  bool operator==(const Entry& o) const
  {
    return std::tie(bytes, attributes, written) == std::tie(o.bytes, o.attributes, o.written);
  }
};
// Keyed by the path below the root with a leading backslash; folders also end in one, such as
// "\Product\" beside "\Product\app.exe". The map sorts its keys, so the order in which the system
// lists files does not matter.
typedef std::map<std::string, Entry> Snapshot;

void Take(const std::string& root, const std::string& relative, Snapshot& snapshot)
{
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((root + relative + "\\*").c_str(), &data);
  // A folder that cannot be listed adds nothing and raises no error.
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    // These two name the folder itself and its parent; following them would recurse without end.
    if (name == "." || name == "..") continue;
    std::string path = relative + "\\" + name;
    // Joins the two 32-bit halves of the FILETIME into one number that SetTime can take apart
    // again.
    unsigned long long written = (unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The folder's own time is left out, because creating and deleting files inside changes it
      // even when everything is put back.
      snapshot[path + "\\"] = Entry{"", FILE_ATTRIBUTE_DIRECTORY, 0};
      Take(root, path, snapshot);
    } else {
      snapshot[path] = Entry{ReadBytes(root + path), data.dwFileAttributes, written};
    }
  } while (FindNextFileA(h, &data));
  FindClose(h);
}

// Everything below root: files with bytes, attributes and write time; folders.
Snapshot Take(const std::string& root)
{
  Snapshot snapshot;
  Take(root, "", snapshot);
  return snapshot;
}

void SetTime(const std::string& path, unsigned long long time)
{
  // FILE_WRITE_ATTRIBUTES is all SetFileTime asks for. The file must exist already.
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME ft = {(DWORD)time, (DWORD)(time >> 32)};
  // The null pointers leave the creation and access times as they are.
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// What an extraction does to replace a file: the old one steps aside, the new one takes its place.
void Replace(INSTALLJOURNAL& journal, const std::string& path, const std::string& bytes)
{
  std::string kept = path + ".kept";
  // Without flags the move fails if the kept name is already taken, so an earlier kept file is not
  // overwritten. The assert leaves only this helper, not the calling test.
  ASSERT_TRUE(MoveFileExA(path.c_str(), kept.c_str(), 0));
  WriteBytes(path, bytes);
  // Windows does not delete a read-only file with a plain DeleteFile, so Undo has to cope with the
  // attribute when it removes the new file.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); // as the archive may say
  // Reported once both files are in place; the kept path is where the journal finds the old
  // content.
  journal.FileReplaced(path.c_str(), kept.c_str());
}

void Create(INSTALLJOURNAL& journal, const std::string& path, const std::string& bytes)
{
  WriteBytes(path, bytes);
  journal.FileCreated(path.c_str());
}

void MakeFolder(INSTALLJOURNAL& journal, const std::string& path)
{
  // CreateDirectory makes a single level, so callers have to make parents first, which also puts
  // the parent first in the journal.
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  journal.FolderCreated(path.c_str());
}

class Journal : public ::testing::Test {
protected:
  // Product and Source both lie below this folder, so a snapshot of it also shows files left
  // behind outside the product.
  TempDir dir{"journal"};
  std::string product, source;
  std::string key = "CopyTest Journal";

  void SetUp() override
  {
    product = dir.Make("Product");
    source = dir.Make("Source");
    // An installed version: files with their own times and attributes, a folder.
    dir.Make("Product\\docs");
    WriteBytes(product + "\\app.exe", "old program");
    WriteBytes(product + "\\docs\\readme.txt", "old readme");
    WriteBytes(product + "\\settings.ini", "user settings");
    // Fixed times in the past, in units of 100 ns; the second file's is 10,000,000 units, or one
    // second, later. A file rewritten instead of moved back would carry the present time and fail
    // the comparison.
    SetTime(product + "\\app.exe", 130000000000000000ULL);
    SetTime(product + "\\docs\\readme.txt", 130000000010000000ULL);
    // A rename keeps attributes, so the kept copy of this file is read-only and hidden too: Undo
    // must bring both back, and Commit must still be able to delete it.
    SetFileAttributesA((product + "\\docs\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteBytes(source + "\\extra.dat", "extra");
    SetTable({{"IniKey", key.c_str()}, {"AppName", "Prod"}});
    // An entry left by a run that was broken off would otherwise be taken for an earlier
    // installation.
    DeleteEntry(key);
  }
  void TearDown() override { DeleteEntry(key); }

  // A copy over the installed version: new folders and files, replaced files, CopyToDest copies.
  void Copy(INSTALLJOURNAL& journal)
  {
    // Makes eight changes in all. bin comes before bin\tools and tool.exe, so taking them back
    // only works in reverse order, when each folder is empty again.
    MakeFolder(journal, product + "\\bin");
    MakeFolder(journal, product + "\\bin\\tools");
    Create(journal, product + "\\bin\\tools\\tool.exe", "new tool");
    Replace(journal, product + "\\app.exe", "new program");
    Replace(journal, product + "\\docs\\readme.txt", "new readme");
    Create(journal, product + "\\docs\\new.txt", "new");
    // Copy reports to the journal by itself. The first target is new, the second replaces the
    // user's settings.ini, so both kinds are covered.
    EXPECT_TRUE(journal.Copy((source + "\\extra.dat").c_str(), (product + "\\extra.dat").c_str()));
    EXPECT_TRUE(journal.Copy((source + "\\extra.dat").c_str(), (product + "\\settings.ini").c_str()));
  }
};

TEST_F(Journal, UndoPutsTheFolderBackAsItWas)
{
  // Taken before Begin, because Begin already puts the journal file into the product folder.
  Snapshot before = Take(dir.path);
  INSTALLJOURNAL journal;
  // The trailing backslash is deliberate: the path in the entry must still have just one before
  // the file name. Other tests pass the folder without it.
  ASSERT_TRUE(journal.Begin((product + "\\").c_str(), key.c_str()));
  EXPECT_EQ(EntryValue(key, JournalValueName), product + "\\" + JournalFileName);
  Copy(journal);
  // Shows that the copy really changed something, without which the comparison after Undo would
  // prove nothing.
  ASSERT_EQ(ReadBytes(product + "\\settings.ini"), "extra");

  STRING failures("");
  // One for each change made by Copy: two folders, two created files, two replaced files and two
  // copies.
  EXPECT_EQ(journal.Undo(failures), 8);
  EXPECT_EQ(Bytes(failures), "");
  EXPECT_EQ(Take(dir.path), before);
  EXPECT_FALSE(journal.Active());
  EXPECT_EQ(EntryValue(key, JournalValueName), "<missing>");
}

TEST_F(Journal, CommitKeepsTheNewFilesAndDropsTheOldOnes)
{
  INSTALLJOURNAL journal;
  journal.Begin(product.c_str(), key.c_str());
  Copy(journal);
  journal.Commit();

  // Taken from product and not from dir.path, so the keys start right below the product folder.
  Snapshot after = Take(product);
  // operator[] adds an empty entry for a missing file, so that case shows as a failed comparison.
  EXPECT_EQ(after["\\app.exe"].bytes, "new program");
  EXPECT_EQ(after["\\settings.ini"].bytes, "extra");
  EXPECT_EQ(after["\\bin\\tools\\tool.exe"].bytes, "new tool");
  for (const auto& entry : after) {
    // No kept old file, no name containing ".~" and no journal may remain after Commit.
    EXPECT_EQ(entry.first.find(".kept"), std::string::npos) << entry.first;
    EXPECT_EQ(entry.first.find(".~"), std::string::npos) << entry.first;
    EXPECT_EQ(entry.first.find(JournalFileName), std::string::npos) << entry.first;
  }
  EXPECT_EQ(EntryValue(key, JournalValueName), "<missing>");
}

TEST_F(Journal, MissingLevelsOfTheFolderComeAndGoWithTheJournal)
{
  Snapshot before = Take(dir.path);
  std::string folder = dir.path + "\\New\\Deeper\\Product";
  INSTALLJOURNAL journal;
  // None of the three levels exists, so Begin has to create them all before it can write its file
  // there. The snapshot after Undo shows that they are removed again.
  ASSERT_TRUE(journal.Begin(folder.c_str(), key.c_str()));
  ASSERT_TRUE(Exists(folder + "\\" + JournalFileName));
  Create(journal, folder + "\\a.txt", "a");

  STRING failures("");
  journal.Undo(failures);
  EXPECT_EQ(Bytes(failures), "");
  EXPECT_EQ(Take(dir.path), before);
}

TEST_F(Journal, WhatCannotBeTakenBackIsNamed)
{
  INSTALLJOURNAL journal;
  journal.Begin(product.c_str(), key.c_str());
  MakeFolder(journal, product + "\\bin");
  Replace(journal, product + "\\app.exe", "new program");
  // Not reported to the journal, so Undo must leave it alone, and bin cannot be removed while it
  // is there.
  WriteBytes(product + "\\bin\\mine.txt", "the user's own file, not the journal's");
  // Without the kept file there is nothing to put back for app.exe.
  DeleteFileA((product + "\\app.exe.kept").c_str());

  STRING failures("");
  journal.Undo(failures);
  // One path to a line, the last change first: app.exe was replaced after bin was made, so it is
  // tried and named earlier.
  EXPECT_EQ(Bytes(failures), product + "\\app.exe\n" + product + "\\bin\n");
  EXPECT_EQ(ReadBytes(product + "\\bin\\mine.txt"), "the user's own file, not the journal's");
}

TEST_F(Journal, FailedCopyLeavesTheOldFileInPlace)
{
  Snapshot before = Take(dir.path);
  INSTALLJOURNAL journal;
  journal.Begin(product.c_str(), key.c_str());
  // The source is missing in both calls. The first target exists and must keep its content; the
  // second does not, and no empty file may appear.
  EXPECT_FALSE(journal.Copy((source + "\\missing.dat").c_str(), (product + "\\settings.ini").c_str()));
  EXPECT_FALSE(journal.Copy((source + "\\missing.dat").c_str(), (product + "\\new.dat").c_str()));
  EXPECT_EQ(ReadBytes(product + "\\settings.ini"), "user settings");
  STRING failures("");
  journal.Undo(failures);
  EXPECT_EQ(Bytes(failures), "");
  EXPECT_EQ(Take(dir.path), before);
}

TEST_F(Journal, NextStartTakesBackARunThatDied)
{
  Snapshot before = Take(dir.path);
  {
    // A journal whose object goes without Undo or Commit: its file and the
    // entry's value stay, as when the process is killed.
    INSTALLJOURNAL dying;
    dying.Begin(product.c_str(), key.c_str());
    Copy(dying);
    // The journal is still open here, so the recovery must pass it by and count nothing.
    EXPECT_EQ(JournalRecover(0), 0); // still held open by the running copy
  }
  ASSERT_TRUE(Exists(product + "\\" + JournalFileName));

  // Counts the runs taken back, not their changes: Copy made eight, yet the result is 1.
  EXPECT_EQ(JournalRecover(0), 1);
  EXPECT_EQ(Take(dir.path), before);
  EXPECT_EQ(EntryValue(key, JournalValueName), "<missing>");
  // The first recovery removed the entry's value, so a second one finds nothing to do.
  EXPECT_EQ(JournalRecover(0), 0);
}

TEST_F(Journal, ACutOffLastRecordIsIgnored)
{
  Snapshot before = Take(dir.path);
  std::string journalfile = product + "\\" + JournalFileName;
  {
    INSTALLJOURNAL dying;
    dying.Begin(product.c_str(), key.c_str());
    Create(dying, product + "\\a.txt", "a");
  }
  // The run died while writing the next record.
  WriteBytes(product + "\\b.txt", "b");
  // Adds the start of a record without its line end, as a write cut short would leave it.
  std::string text = ReadBytes(journalfile) + "F\t" + product + "\\b";
  // Clears the attributes first, since a read-only or hidden file can refuse to be opened for
  // overwriting.
  SetFileAttributesA(journalfile.c_str(), FILE_ATTRIBUTE_NORMAL);
  WriteBytes(journalfile, text);

  EXPECT_EQ(JournalRecover(0), 1);
  Snapshot expected = before;
  // b.txt stays because its record is incomplete. Its write time cannot be known beforehand, so
  // its entry is taken from the folder as it is; the rest must equal the earlier snapshot.
  expected["\\Product\\b.txt"] = Take(dir.path)["\\Product\\b.txt"];
  EXPECT_EQ(Take(dir.path), expected);
}

TEST_F(Journal, AReplacementCutOffAtAnyStepIsTakenBack)
{
  // Extraction of a file over an old one: a temporary file is written, the
  // old file is announced and steps aside, the temporary one takes its place,
  // the change is reported. A run that dies after any step is taken back whole.
  const struct {
    const char* died;
    // How many of the five steps are done before the run dies: with 3, the old file lies at kept,
    // the new one still at temp, and app.exe is missing.
    int steps;
  } table[] = {{"while writing", 1},        {"after the announcement", 2}, {"after stepping aside", 3},
               {"before the report", 4},    {"after the report", 5}};
  // One snapshot serves all the rows, since each recovery has to lead back to it before the next
  // row starts.
  Snapshot before = Take(dir.path);
  for (const auto& row : table) {
    SCOPED_TRACE(row.died);
    std::string path = product + "\\app.exe", temp = product + "\\~new.tmp", kept = product + "\\~old.tmp";
    {
      INSTALLJOURNAL dying;
      dying.Begin(product.c_str(), key.c_str());
      WriteBytes(temp, "new program, half written");
      dying.TemporaryWriting(temp.c_str());
      // The announcement comes before the move, so the journal knows the kept name at the moment
      // the old file is there. Dying right here means that kept does not exist and app.exe is
      // still the old file, which recovery must not delete.
      if (row.steps >= 2) dying.FileKeeping(path.c_str(), kept.c_str());
      if (row.steps >= 3) {
        ASSERT_TRUE(MoveFileExA(path.c_str(), kept.c_str(), 0));
      }
      if (row.steps >= 4) {
        ASSERT_TRUE(MoveFileExA(temp.c_str(), path.c_str(), 0));
      }
      if (row.steps >= 5) dying.FileReplaced(path.c_str(), kept.c_str());
    }
    // Also covers the temporary file: after steps 1 to 3 it still lies in the folder and has to
    // go.
    EXPECT_EQ(JournalRecover(0), 1);
    EXPECT_EQ(Take(dir.path), before);
  }
}

TEST_F(Journal, OnlyAJournalFileIsActedOn)
{
  // A value naming some other file, or a file that is not a journal, changes nothing.
  WriteBytes(product + "\\other.txt", "F\tC:\\x\r\n");
  // The right name and a well-formed record for app.exe, but the wrong first line. If that line
  // were not checked, the program would be deleted.
  WriteBytes(product + "\\" + JournalFileName, "not a journal\r\nF\t" + product + "\\app.exe\r\n");
  Snapshot before = Take(dir.path);
  HKEY k;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  // In turn: a full path with another file name, the right name without a folder, and the right
  // path to a file that is no journal.
  for (std::string target : {product + "\\other.txt", std::string(JournalFileName), product + "\\" + JournalFileName}) {
    RegSetValueExA(k, JournalValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   (DWORD)target.size() + 1);
    EXPECT_EQ(JournalRecover(0), 0) << target;
    EXPECT_EQ(Take(dir.path), before) << target;
  }
  RegCloseKey(k);
}

TEST_F(Journal, AFreshAttemptAndTheEndOfTheWizardTakeBackWhatIsPending)
{
  // Back after a failure, another destination, copy again: the first one is clean.
  Snapshot before = Take(dir.path);
  std::string other = dir.path + "\\Elsewhere";
  // JournalStart and JournalFinish work on the global CopyJournal, so no journal object is passed
  // along.
  JournalStart(product.c_str(), key.c_str());
  Copy(CopyJournal);
  // Starting again takes back the eight changes still pending in product before the journal for
  // the new folder begins.
  JournalStart(other.c_str(), key.c_str());
  Snapshot now = Take(dir.path);
  // The second attempt has already made its folder and journal file; without these two the folder
  // must look as it did at first.
  now.erase("\\Elsewhere\\");
  now.erase("\\Elsewhere\\" + std::string(JournalFileName));
  EXPECT_EQ(now, before);
  EXPECT_EQ(EntryValue(key, JournalValueName), other + "\\" + JournalFileName);

  // The wizard cancelled: the second attempt goes too.
  Create(CopyJournal, other + "\\b.txt", "b");
  // A first argument of 0 takes the pending changes back, 1 keeps them. With nothing pending, the
  // next call returns 0.
  EXPECT_EQ(JournalFinish(0, 0), 1);
  EXPECT_EQ(Take(dir.path), before);
  EXPECT_EQ(JournalFinish(0, 0), 0);

  // A completed one stays.
  JournalStart(other.c_str(), key.c_str());
  Create(CopyJournal, other + "\\b.txt", "b");
  EXPECT_EQ(JournalFinish(1, 0), 0);
  EXPECT_EQ(ReadBytes(other + "\\b.txt"), "b");
  EXPECT_FALSE(Exists(other + "\\" + JournalFileName));
}

// The entry's key: every value with its type and bytes in the registry's
// order, and its subkeys; "<no key>" when there is none.
std::string EntryDump(const std::string& productkey)
{
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return "<no key>";
  std::string dump;
  for (DWORD i = 0;; i++) {
    char name[512];
    BYTE data[4096];
    // Set anew for each value, because RegEnumValue replaces the sizes with the lengths it found.
    DWORD namesize = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValueA(h, i, name, &namesize, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    // Built from the size and not from a terminating null, so nulls in the data and a lost
    // terminator show up as differences.
    dump += std::string(name) + " " + std::to_string(type) + " " + std::string(reinterpret_cast<char*>(data), size) + "\n";
  }
  DWORD subkeys = 0;
  RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(h);
  // Subkeys are only counted; their names and contents are not compared.
  return dump + "subkeys " + std::to_string(subkeys);
}

TEST_F(Journal, ACopyTakenBackLeavesTheEntryAsItWasOrNoKeyAtAll)
{
  // How the copy ends: undone by JournalFinish, abandoned and undone by JournalRecover, or never
  // begun.
  enum Ending { TakenBack, DiedAndRecovered, NothingToRecover };
  const struct {
    const char* what;
    bool earlier; // an earlier installation's entry
    Ending ending;
  } cases[] = {
      {"first installation, taken back", false, TakenBack},
      {"first installation, died, taken back at the next start", false, DiedAndRecovered},
      {"first installation, nothing to take back", false, NothingToRecover},
      {"over an earlier installation, taken back", true, TakenBack},
      {"over an earlier installation, died, taken back at the next start", true, DiedAndRecovered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a key, so the values of an earlier case cannot stay behind.
    DeleteEntry(key);
    if (c.earlier) {
      HKEY h;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, EntryKey(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
                ERROR_SUCCESS);
      const DWORD size = 12;
      RegSetValueExA(h, "UninstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(product.c_str()),
                     static_cast<DWORD>(product.size() + 1));
      RegSetValueExA(h, "EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
      // An empty string still has one byte, its null. It must come back as a value and not be
      // dropped.
      RegSetValueExA(h, "Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
      // Seven bytes, six characters and the null. The type and the unexpanded text both have to
      // survive.
      RegSetValueExA(h, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%TEMP%"), 7);
      RegCloseKey(h);
    }
    // "<no key>" for a first installation, so in those cases the key itself has to be gone at the
    // end, not just the journal's value.
    std::string before = EntryDump(key);
    if (c.ending == TakenBack) {
      JournalStart(product.c_str(), key.c_str());
      Create(CopyJournal, product + "\\a.txt", "a");
      EXPECT_EQ(JournalFinish(0, 0), 1);
    } else {
      if (c.ending == DiedAndRecovered) {
        // Goes out of scope at the end of this block without Undo or Commit, which leaves the
        // journal file and the entry's value for JournalRecover.
        INSTALLJOURNAL dying;
        dying.Begin(product.c_str(), key.c_str());
        Create(dying, product + "\\a.txt", "a");
      }
      // 1 for the abandoned run and 0 if there was none; in the second case the call must not
      // create a key either.
      EXPECT_EQ(JournalRecover(0), c.ending == DiedAndRecovered ? 1 : 0);
    }
    EXPECT_FALSE(Exists(product + "\\a.txt"));
    EXPECT_EQ(EntryDump(key), before);
  }
}

} // namespace

int main(int argc, char** argv)
{
  UseEnglish();
  return RunQuiet(argc, argv, "journal");
}

// Files in use: a replacement that waits for the restart is forgotten when the
// copy is taken back, in this run or by the next start after a run that died;
// what others left waiting stays.
TEST_F(Journal, AReplacementWaitingForTheRestartIsForgottenWhenTakenBack)
{
  for (bool died : {false, true}) {
    SCOPED_TRACE(died ? "the next start after a run that died" : "taken back in the run");
    ClearPendingOperations();
    std::string other = source + "\\extra.dat";
    ASSERT_TRUE(MoveFileExA(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    Snapshot before = Take(dir.path);
    std::string app = product + "\\app.exe", beside = product + "\\~new.tmp";
    HANDLE held = Hold(app);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
      INSTALLJOURNAL journal;
      journal.Begin(product.c_str(), key.c_str());
      journal.TemporaryWriting(beside.c_str());
      WriteBytes(beside, "new program");
      journal.ReplacingAtRestart(app.c_str(), beside.c_str());
      ASSERT_TRUE(ReplaceAtRestart(beside.c_str(), app.c_str()));
      ASSERT_EQ(PendingOperations().size(), 2u);
      if (!died) {
        STRING failures("");
        journal.Undo(failures);
        EXPECT_EQ(Bytes(failures), "");
      }
    }
    if (died) {
      EXPECT_EQ(JournalRecover(0), 1);
    }
    CloseHandle(held);
    EXPECT_EQ(PendingOperations(), (PENDING{{other, ""}}));
    EXPECT_EQ(Take(dir.path), before);
  }
  ClearPendingOperations();
}

// An old program that still runs cannot be deleted when the copy is kept: it goes at the restart.
TEST_F(Journal, CommitLeavesAnOldFileInUseForTheRestart)
{
  ClearPendingOperations();
  INSTALLJOURNAL journal;
  journal.Begin(product.c_str(), key.c_str());
  Replace(journal, product + "\\app.exe", "new program");
  std::string kept = product + "\\app.exe.kept";
  HANDLE held = Hold(kept);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  journal.Commit();
  CloseHandle(held);
  EXPECT_EQ(PendingOperations(), (PENDING{{kept, ""}}));
  EXPECT_TRUE(RestartPending());
  EXPECT_EQ(ReadBytes(product + "\\app.exe"), "new program");
  ClearPendingOperations();
}
