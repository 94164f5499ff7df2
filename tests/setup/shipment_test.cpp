// The shipment against one-file setups written at build time by an
// independent writer (tests/fixtures/onefile/make_onefiles.py): the files of
// a payload, its archives read in place, the program copied without it, its
// libraries in a folder of the run below TEMP, damaged files refused with
// nothing written, the folders that ended runs left, and the folder as before
// when there is no payload.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "osysfile.h"
#include "peimage.h"
#include "shipment.h"
#include "stringarray.h"
#include "testing.h"
#include "unzip/unzipper.h"

using namespace testing_util;

namespace {

std::string Fixture(const std::string& name)
{
  return HostPath(std::string(getenv("TARVIK_BUILD") ? getenv("TARVIK_BUILD") : "") + "/fixtures/onefile/" + name);
}

std::string Text(const STRING& s) { return s.NotNull() ? std::string(s.Buffer, s.Length()) : "<null>"; }

// TEMP set to a fresh folder while the test runs, and a folder to work in.
class Shipments : public testing::Test {
protected:
  TempDir dir;
  std::string temp = dir.Make("temp"), work = dir.Make("work");
  std::string oldtemp;

  void SetUp() override
  {
    char value[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", value, sizeof value);
    oldtemp = value;
    SetEnvironmentVariableA("TEMP", temp.c_str());
  }
  void TearDown() override
  {
    Shipment.Close();
    Shipment.Open(Fixture("plain.exe").c_str()); // back to no payload
    SetEnvironmentVariableA("TEMP", oldtemp.c_str());
  }
};

TEST_F(Shipments, APayloadGivesItsFilesAndNothingBesideTheProgram)
{
  ASSERT_EQ(Shipment.Open(Fixture("good.exe").c_str()), SHIPMENT::PAYLOAD);
  CurrentFolder here(work);
  WriteBytes(work + "\\setup.cfg", "AppName=Planted\r\n"); // beside the program: never read
  WriteBytes(work + "\\loose.txt", "on the disk\r\n");

  STRING text;
  ASSERT_TRUE(Shipment.LoadText("setup.cfg", text));
  EXPECT_EQ(Text(text), "AppName=Fixture\nIniKey=FixtureKey\n");
  ASSERT_TRUE(Shipment.LoadText("LICENSE.TXT", text));
  EXPECT_EQ(Text(text), "line one\nline two\n");
  // Names as the folder would take them: any case, either separator.
  ASSERT_TRUE(Shipment.LoadText("PRICES\\Alpha.CFG", text));
  EXPECT_EQ(Text(text), "Currency=EUR\n");
  EXPECT_FALSE(Shipment.LoadText("loose.txt", text));
  EXPECT_FALSE(Shipment.LoadText("prices\\..\\setup.cfg", text));
  EXPECT_FALSE(Shipment.LoadText("prices", text));
  // An absolute path is a file on the disk.
  ASSERT_TRUE(Shipment.LoadText((work + "\\loose.txt").c_str(), text));
  EXPECT_EQ(Text(text), "on the disk\n");

  HASH table;
  ASSERT_TRUE(Shipment.LoadTable(table, "setup.cfg"));
  EXPECT_EQ(Text(table["AppName"]), "Fixture");

  EXPECT_TRUE(Shipment.Exists("setup.fil"));
  EXPECT_TRUE(Shipment.Exists("custom.fil"));
  EXPECT_TRUE(Shipment.Exists("setup.exe"));
  EXPECT_FALSE(Shipment.Exists("loose.txt"));

  // A file of the payload copied out; without replacing, an existing file stays.
  ASSERT_TRUE(Shipment.CopyFile("prices/alpha.cfg", (work + "\\alpha.cfg").c_str(), true));
  EXPECT_EQ(ReadBytes(work + "\\alpha.cfg"), "Currency=EUR\r\n");
  EXPECT_FALSE(Shipment.CopyFile("setup.cfg", (work + "\\alpha.cfg").c_str(), true));
  EXPECT_EQ(ReadBytes(work + "\\alpha.cfg"), "Currency=EUR\r\n");
  EXPECT_FALSE(Shipment.CopyFile("loose.txt", (work + "\\copy.txt").c_str(), false));
  EXPECT_FALSE(Exists(work + "\\copy.txt"));
}

TEST_F(Shipments, ItsArchivesAreReadInPlace)
{
  ASSERT_EQ(Shipment.Open(Fixture("good.exe").c_str()), SHIPMENT::PAYLOAD);
  std::string target = dir / "target";
  {
    Unzipper unzip("setup.fil", "", "");
    std::vector<std::string> names;
    STRING name;
    for (unzip.First(name); name.Length() > 0; unzip.Next(name)) {
      names.push_back(name.Buffer);
      EXPECT_EQ(unzip.Extract(name, target.c_str()), 1) << name.Buffer;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "docs/", "docs/guide.txt"}));
  }
  EXPECT_EQ(ReadBytes(target + "\\readme.txt"), "Read me.\r\n");
  EXPECT_EQ(ReadBytes(target + "\\docs\\guide.txt").size(), 500u);
  ZIPREADER reader;
  ASSERT_TRUE(Shipment.OpenArchive(reader, "custom.fil"));
  ASSERT_EQ(reader.Entries().size(), 1u);
  EXPECT_EQ(reader.Entries()[0].Name, "templates/letter.txt");
  EXPECT_FALSE(Shipment.OpenArchive(reader, "missing.fil"));
}

TEST_F(Shipments, TheProgramIsCopiedAsItWasBuilt)
{
  struct {
    const char* onefile;
    std::string program;
  } cases[] = {
      {"good.exe", Fixture("plain.exe")},
      {"signed.exe", Fixture("plain.exe")},
      // Its symbol table lies after the last section: the image ends behind it.
      {"good-setup.exe", BuildPath("dist/setup.exe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onefile);
    ASSERT_EQ(Shipment.Open(Fixture(c.onefile).c_str()), SHIPMENT::PAYLOAD);
    std::string copy = dir / (std::string("copy-") + c.onefile);
    ASSERT_TRUE(Shipment.CopyFile("setup.exe", copy.c_str(), false));
    std::string bytes = ReadBytes(copy);
    EXPECT_TRUE(bytes == ReadBytes(c.program)) << bytes.size() << " bytes";
    // The copy carries no payload: it works from the folder it lies in.
    SHIPMENT copied;
    EXPECT_EQ(copied.Open(copy.c_str()), SHIPMENT::FOLDER);
  }
}

TEST_F(Shipments, TheLibrariesLieInAFolderOfTheRunUntilItEnds)
{
  ASSERT_EQ(Shipment.Open(Fixture("good.exe").c_str()), SHIPMENT::PAYLOAD);
  STRING module = Shipment.LibraryModulePath("C:\\Downloads\\fixture-setup.exe");
  STRING folder = DirectoryOf(module);
  EXPECT_EQ(Text(DirectoryOf(folder)), temp);
  EXPECT_EQ(Text(FILENAME(module).Name()), "fixture-setup.exe");
  EXPECT_EQ(std::string(FILENAME(folder).Name()).rfind(SHIPMENT::Prefix, 0), 0u);
  EXPECT_EQ(ReadBytes(std::string(folder) + "\\setupenglish.dll"), ReadBytes(BuildPath("dist/setupenglish.dll")));
  EXPECT_EQ(ReadBytes(std::string(folder) + "\\SETUPHOOK.dll"), "stands for a hook library");
  // Only the libraries: everything else is read from the payload.
  STRINGARRAY files;
  ListFiles(folder, "*.cfg", &files, 0);
  EXPECT_EQ(files.Count(), 0);
  // The library loads from there.
  HMODULE library = LoadLibraryA(std::string(folder).append("\\setupenglish.dll").c_str());
  EXPECT_NE(library, nullptr);
  if (library) FreeLibrary(library);

  // Another start leaves the folder of a run that still holds it.
  SHIPMENT::RemoveStale(temp.c_str());
  EXPECT_TRUE(IsDirectory(folder));
  // The folder goes with what a hook library wrote beside itself.
  CreateDirectoryA(std::string(folder).append("\\logs").c_str(), nullptr);
  WriteBytes(std::string(folder) + "\\logs\\hook.log", "written by the hook");
  Shipment.Close();
  EXPECT_FALSE(IsDirectory(folder));
  EXPECT_TRUE(Folders(temp).empty());
}

TEST_F(Shipments, FoldersOfEndedRunsGoAtTheNextStart)
{
  std::string dead = dir.Make("temp\\" + std::string(SHIPMENT::Prefix) + "0000dead");
  WriteBytes(dead + "\\setupenglish.dll", "left by a run that was killed");
  std::string live = dir.Make("temp\\" + std::string(SHIPMENT::Prefix) + "0000live");
  HANDLE lock = CreateFileA((live + "\\running.lock").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  WriteBytes(live + "\\setupenglish.dll", "in use");
  std::string other = dir.Make("temp\\setup-remove-0000beef");
  WriteBytes(other + "\\setup.exe", "the removal's copy");

  // Any start: a payload or none.
  EXPECT_EQ(Shipment.Open(Fixture("plain.exe").c_str()), SHIPMENT::FOLDER);
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(live + "\\setupenglish.dll"));
  EXPECT_TRUE(Exists(other + "\\setup.exe"));
  CloseHandle(lock);
  SHIPMENT::RemoveStale(temp.c_str());
  EXPECT_FALSE(Exists(live));
}

TEST_F(Shipments, ADamagedFileIsRefusedAndWritesNothing)
{
  STRINGARRAY names;
  names.Load(Fixture("damaged.txt").c_str());
  ASSERT_GE(names.Count(), 10);
  for (int i = 0; i < names.Count(); i++) {
    const char* name = *names.Get(i);
    SCOPED_TRACE(name);
    EXPECT_EQ(Shipment.Open(Fixture(name).c_str()), SHIPMENT::DAMAGED);
    EXPECT_FALSE(Shipment.HasPayload());
    EXPECT_TRUE(Folders(temp).empty());
  }
}

TEST_F(Shipments, WithoutAPayloadTheFolderAnswersAsBefore)
{
  ASSERT_EQ(Shipment.Open(Fixture("plain.exe").c_str()), SHIPMENT::FOLDER);
  EXPECT_EQ(Text(Shipment.LibraryModulePath("C:\\Product\\setup.exe")), "C:\\Product\\setup.exe");
  CurrentFolder here(work);
  WriteBytes(work + "\\setup.cfg", "AppName=Loose\r\n");
  ASSERT_TRUE(CopyFileA(Fixture("setup.fil").c_str(), (work + "\\setup.fil").c_str(), FALSE));
  STRING text;
  ASSERT_TRUE(Shipment.LoadText("setup.cfg", text));
  EXPECT_EQ(Text(text), "AppName=Loose\n");
  EXPECT_TRUE(Shipment.Exists("setup.fil"));
  EXPECT_FALSE(Shipment.Exists("setup.exe"));
  ZIPREADER reader;
  ASSERT_TRUE(Shipment.OpenArchive(reader, "setup.fil"));
  EXPECT_EQ(reader.Entries().size(), 3u);
  ASSERT_TRUE(Shipment.CopyFile("setup.cfg", (work + "\\copy.cfg").c_str(), false));
  EXPECT_EQ(ReadBytes(work + "\\copy.cfg"), "AppName=Loose\r\n");
  EXPECT_TRUE(Folders(temp).empty());
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "shipment"); }
