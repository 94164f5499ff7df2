// Paths, searches and tree operations on real folders, one fresh temporary
// folder per test.

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "osysfile.h"
#include "stringarray.h"
#include "testing.h"

namespace {

using testing_util::MakeFolderLink;
using testing_util::UnderWine;

// A missing file reads as "<missing>", so that a comparison tells it from an empty one and shows
// it in the failure message.
std::string ReadText(const std::string& path) {
  return testing_util::Exists(path) ? testing_util::ReadBytes(path) : "<missing>";
}

using testing_util::Exists;
using testing_util::Items;

class FilesTest : public ::testing::Test {
protected:
  // Must stay declared before root, which is initialised from its path.
  testing_util::TempDir dir{"tarvikfiles"};
  std::string root = dir.path; // fresh and empty, without trailing backslash
  // Optional so that it can be created in SetUp and ended in TearDown at a chosen moment, before
  // the folder is removed, and not only when the fixture is destroyed.
  std::optional<testing_util::CurrentFolder> restore;

  void SetUp() override {
    // With an empty root, P would build paths such as "\\f" in the root of the current drive, and
    // the tests would work on real files there.
    ASSERT_FALSE(root.empty());
    restore.emplace();
  }
  void TearDown() override {
    // Windows does not remove a folder that is some process's current directory, and several tests
    // make root the current one.
    restore.reset(); // leave the folder before it goes
    testing_util::RemoveTreeWithLinks(root);
  }
  std::string P(const std::string& rel) const { return root + "\\" + rel; }
  void Dir(const std::string& rel) { ASSERT_TRUE(CreateDirectoryA(P(rel).c_str(), nullptr)) << rel; }
  void File(const std::string& rel, const std::string& text = "x") { testing_util::WriteBytes(P(rel), text); }
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(FilesTest, JoinPathAddsOneSeparator) {
  std::string cwd = STRING(CurrentDirectory()).Buffer;
  // In the root of a drive the current directory already ends in a backslash, as in "C:\\", and a
  // second one must not be expected.
  if (cwd.back() != '\\') cwd += '\\';
  // The separator is added only where none is, and a forward slash counts as one and is kept. "C:"
  // becomes "C:\\a.txt", a path from the drive's root. An empty or null folder stands for the
  // current directory.
  struct Case {
    const char* folder;
    const char* name;
    std::string expected;
  } cases[] = {
      {"C:\\dir", "a.txt", "C:\\dir\\a.txt"},
      {"C:\\dir\\", "a.txt", "C:\\dir\\a.txt"},
      {"C:/dir/", "a.txt", "C:/dir/a.txt"},
      {"C:", "a.txt", "C:\\a.txt"},
      {"\\\\server\\share", "a.txt", "\\\\server\\share\\a.txt"},
      {"", "a.txt", cwd + "a.txt"},
      {nullptr, "a.txt", cwd + "a.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(JoinPath(c.folder, c.name), c.expected.c_str()) << (c.folder ? c.folder : "(null)");
    EXPECT_STREQ(FILENAME(c.folder, c.name), c.expected.c_str());
  }
}

TEST_F(FilesTest, DirectoryAndNameSplitAtTheLastSeparator) {
  // The edge cases: a colon separates too and is dropped, so "C:x" gives "C" and "x"; a name
  // without a folder has the directory "."; and a path that ends in a separator has an empty name.
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\dir\\file", "C:\\dir", "file"},
      {"C:\\file", "C:", "file"},
      {"a.txt", ".", "a.txt"},
      {"dir/sub/x.y", "dir/sub", "x.y"},
      {"C:x", "C", "x"},
      {"C:\\dir\\", "C:\\dir", ""},
      {"\\\\server\\share\\f", "\\\\server\\share", "f"},
  };
  for (const Case& c : cases) {
    FILENAME f(c.path);
    EXPECT_STREQ(f.Directory(), c.directory) << c.path;
    EXPECT_STREQ(f.Name(), c.name) << c.path;
    EXPECT_STREQ(DirectoryOf(STRING(c.path)), c.directory) << c.path;
  }
  EXPECT_FALSE(FILENAME(nullptr).NotNull());
}

TEST_F(FilesTest, DirectoryOfPathGivesAnAbsoluteFolder) {
  ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
  // The drive of the current directory, such as "C:", because a path that starts with a single
  // backslash is completed with it.
  std::string drive = root.substr(0, 2);
  // Unlike Directory above, which only splits the text, the result is a full path: "C:\\setup.exe"
  // gives "C:\\" and not "C:", forward slashes become backslashes, and relative paths are
  // completed from root.
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"C:\\Programs\\Tool\\setup.exe", "C:\\Programs\\Tool"},
      {"C:\\setup.exe", "C:\\"},
      {"C:/Programs/Tool/setup.exe", "C:\\Programs\\Tool"},
      {"setup.exe", root},
      {"sub\\setup.exe", root + "\\sub"},
      {"\\Tool\\setup.exe", drive + "\\Tool"},
      {"\\\\server\\share\\Tool\\setup.exe", "\\\\server\\share\\Tool"},
  };
  for (const Case& c : cases) EXPECT_STREQ(DirectoryOfPath(c.path), c.expected.c_str()) << c.path;
}

TEST_F(FilesTest, CurrentDirectoryFollowsTheProcess) {
  ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
  EXPECT_STREQ(CurrentDirectory(), root.c_str());
}

TEST_F(FilesTest, ExistenceTests) {
  File("f.txt");
  Dir("d");
  // A trailing backslash on a folder's name changes nothing. A missing parent, an empty path and
  // null are plain "no" answers.
  struct Case {
    std::string path;
    bool exists, directory;
  } cases[] = {
      {P("f.txt"), true, false}, {P("d"), true, true},   {P("d\\"), true, true},
      {P("missing"), false, false}, {P("missing\\deeper.txt"), false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(IsDirectory(c.path.c_str()), c.directory) << c.path;
    FILENAME f(c.path.c_str());
    EXPECT_EQ(f.Exists(), c.exists) << c.path;
    EXPECT_EQ(f.IsDirectory(), c.directory) << c.path;
  }
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(IsDirectory(nullptr));
  EXPECT_FALSE(FILENAME(nullptr).Exists());
}

TEST_F(FilesTest, MakeDirectoriesCreatesEveryMissingLevel) {
  EXPECT_TRUE(MakeDirectories(P("a\\b\\c").c_str()));
  EXPECT_TRUE(IsDirectory(P("a\\b\\c").c_str()));
  EXPECT_TRUE(MakeDirectories(P("a\\b\\c").c_str())); // already there
  EXPECT_TRUE(MakeDirectories(P("a\\b\\c\\").c_str()));
  EXPECT_TRUE(MakeDirectories(P("s/t/u").c_str()));
  EXPECT_TRUE(IsDirectory(P("s\\t\\u").c_str()));

  // A file in the way cannot become a folder.
  File("blocker");
  // The call must fail without touching the file, whose text is read again below.
  EXPECT_FALSE(MakeDirectories(P("blocker\\x").c_str()));
  EXPECT_EQ(ReadText(P("blocker")), "x");
  EXPECT_FALSE(MakeDirectories(""));
  EXPECT_FALSE(MakeDirectories(nullptr));

  // A relative path is made below the current directory.
  ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
  EXPECT_TRUE(MakeDirectories("rel\\one"));
  EXPECT_TRUE(IsDirectory(P("rel\\one").c_str()));
}

TEST_F(FilesTest, FindFileWalksTheMatchingEntries) {
  File("a.txt");
  File("b.txt");
  File("c.dat");
  Dir("d.txt");
  STRING name;
  // The constructor already fetches the first match into name and Next replaces it with the
  // following one, so the loop starts by testing name and not by calling Next.
  FINDFILE find(P("*.txt").c_str(), &name);
  std::vector<std::string> names;
  bool sawdir = false;
  for (bool more = name.NotNull(); more; more = find.Next()) {
    names.push_back(name.Buffer);
    // Attributes belong to the entry fetched last, so they are read before Next moves on. The
    // folder shows that the search does not return files alone.
    if (std::string(name) == "d.txt") sawdir = (find.Attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  EXPECT_FALSE(name.NotNull()); // null at the end
  // The order of the entries depends on the file system, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
  EXPECT_TRUE(sawdir);

  // The old text must be cleared when nothing matches, or a caller looping on name would take it
  // for a found file. A folder that does not exist behaves the same way.
  STRING none("stale");
  FINDFILE nothing(P("*.none").c_str(), &none);
  EXPECT_FALSE(none.NotNull());
  EXPECT_FALSE(nothing.Next());
  FINDFILE missing(P("nofolder\\*").c_str(), &none);
  EXPECT_FALSE(none.NotNull());
}

// ---------------------------------------------------------------------------
// Trees

TEST_F(FilesTest, ListFilesNamesEveryFolderAfterItsContents) {
  File("f");
  Dir("s");
  File("s\\g");
  Dir("s\\t");
  File("s\\t\\h");
  File(".profile"); // a name with a leading dot is an ordinary entry

  STRINGARRAY out;
  // The six are f, .profile, s, s\\g, s\\t and s\\t\\h; folders count like files.
  EXPECT_EQ(ListFiles(root.c_str(), "*.*", &out, 1), 6);
  std::vector<std::string> items = Items(out);
  ASSERT_EQ(items.size(), 6u);
  // The position in the list, or 6, the list's size, for an item that is not in it. The order
  // among siblings is left open; what counts is that a folder follows its contents, so that a
  // caller can delete in list order.
  auto at = [&](const std::string& rel) {
    return std::find(items.begin(), items.end(), P(rel)) - items.begin();
  };
  for (const char* rel : {"f", ".profile", "s", "s\\g", "s\\t", "s\\t\\h"})
    EXPECT_LT(at(rel), 6) << rel << " not listed";
  EXPECT_LT(at("s\\g"), at("s"));
  EXPECT_LT(at("s\\t\\h"), at("s\\t"));
  EXPECT_LT(at("s\\t"), at("s"));
  EXPECT_EQ(std::find(items.begin(), items.end(), root), items.end()); // not the folder itself

  // Without recursion only the files; without an array just the count.
  STRINGARRAY flat;
  EXPECT_EQ(ListFiles(root.c_str(), "*.*", &flat, 0), 2);
  EXPECT_EQ(flat.Count(), 2);
  EXPECT_EQ(ListFiles(root.c_str(), "*.*", nullptr, 1), 6);

  // Found items are added behind those already held.
  STRINGARRAY held;
  held.Add(STRING("first"));
  ListFiles(P("s\\t").c_str(), "*", &held, 1);
  EXPECT_EQ(Items(held), (std::vector<std::string>{"first", P("s\\t\\h")}));

  // A missing folder gives 0 and leaves the array as it was.
  EXPECT_EQ(ListFiles(P("missing").c_str(), "*.*", &held, 1), 0);
  EXPECT_EQ(held.Count(), 2);
}

TEST_F(FilesTest, ListFilesEntersOnlySubfoldersThatMatch) {
  File("a.txt");
  Dir("in.txt");
  File("in.txt\\b.txt");
  File("in.txt\\c.dat");
  Dir("out");
  File("out\\d.txt");
  STRINGARRAY out;
  // The pattern also decides which folders are entered: in.txt matches, so it is listed and
  // searched, while out does not, so out\\d.txt is missed although its own name matches.
  EXPECT_EQ(ListFiles(root.c_str(), "*.txt", &out, 1), 3);
  std::vector<std::string> items = Items(out);
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{P("a.txt"), P("in.txt"), P("in.txt\\b.txt")}));
}

TEST_F(FilesTest, CopyTreeCreatesTheMissingTarget) {
  Dir("src");
  File("src\\f", "file f");
  Dir("src\\s");
  File("src\\s\\g", "file g");
  // An empty folder has no file that would cause it to be made, so its copy shows that folders are
  // created for their own sake.
  Dir("src\\s\\empty");
  // Trailing separators on either side must not change where files land.
  struct Case {
    std::string from, to;
  } cases[] = {
      {P("src"), P("new\\deeper")},
      {P("src\\"), P("new2")},
      {P("src"), P("new3\\")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(CopyTree(c.from.c_str(), c.to.c_str(), "*.*", 1, 1)) << c.to;
    // The expected paths are built from the target without its trailing backslash, so all rows are
    // checked alike.
    std::string to = c.to.back() == '\\' ? c.to.substr(0, c.to.size() - 1) : c.to;
    EXPECT_EQ(ReadText(to + "\\f"), "file f") << c.to;
    EXPECT_EQ(ReadText(to + "\\s\\g"), "file g") << c.to;
    EXPECT_TRUE(IsDirectory((to + "\\s\\empty").c_str())) << c.to;
  }
  EXPECT_FALSE(Exists(P("newf"))); // the classic slip: "new" + "f" without separator
  EXPECT_FALSE(Exists(P("new2f")));
}

TEST_F(FilesTest, CopyTreeOverExistingFiles) {
  Dir("src");
  File("src\\a", "new a");
  File("src\\b", "new b");
  Dir("dst");
  File("dst\\a", "old a");

  // failifexists: the existing file stays and makes the result false; the rest is copied.
  EXPECT_FALSE(CopyTree(P("src").c_str(), P("dst").c_str(), "*.*", 1, 1));
  EXPECT_EQ(ReadText(P("dst\\a")), "old a");
  EXPECT_EQ(ReadText(P("dst\\b")), "new b");

  // The last argument is failifexists; with 0 the existing file is overwritten and the result is
  // true.
  EXPECT_TRUE(CopyTree(P("src").c_str(), P("dst").c_str(), "*.*", 1, 0));
  EXPECT_EQ(ReadText(P("dst\\a")), "new a");

  // A missing source is a failed copy and makes nothing.
  EXPECT_FALSE(CopyTree(P("nothing").c_str(), P("dst2").c_str(), "*.*", 1, 1));
  EXPECT_FALSE(Exists(P("dst2")));
}

TEST_F(FilesTest, DeleteTreeLeavesAReadOnlyFileAndTheFoldersAboveIt) {
  Dir("t");
  File("t\\a");
  Dir("t\\keep");
  Dir("t\\keep\\deep");
  File("t\\keep\\deep\\ro.txt", "protected");
  // Deleting a file that has this attribute fails, and a folder that still holds it cannot be
  // removed either, nor can any folder above.
  ASSERT_TRUE(SetFileAttributesA(P("t\\keep\\deep\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  File("t\\keep\\b");
  Dir("t\\gone");
  File("t\\gone\\c");

  // Four folders were tried: deep, keep, gone and t itself.
  EXPECT_EQ(DeleteTree(P("t").c_str(), "*.*", 1), 4);
  EXPECT_EQ(ReadText(P("t\\keep\\deep\\ro.txt")), "protected");
  for (const char* rel : {"t", "t\\keep", "t\\keep\\deep"}) EXPECT_TRUE(IsDirectory(P(rel).c_str())) << rel;
  // The failure must not end the work: the siblings of the kept file's folders are still deleted.
  for (const char* rel : {"t\\a", "t\\keep\\b", "t\\gone\\c", "t\\gone"}) EXPECT_FALSE(Exists(P(rel))) << rel;
}

TEST_F(FilesTest, DeleteTreeRemovesAWholeTree) {
  Dir("t");
  File("t\\a");
  Dir("t\\s");
  File("t\\s\\b");
  // The result counts folders tried and not files: t\\s and t.
  EXPECT_EQ(DeleteTree(P("t").c_str(), "*.*", 1), 2);
  EXPECT_FALSE(Exists(P("t")));

  // Without recursion the files go and the subfolder with its files stays.
  Dir("u");
  File("u\\a");
  Dir("u\\s");
  File("u\\s\\b");
  // Only u itself was tried. It stays, since its subfolder is still in it.
  EXPECT_EQ(DeleteTree(P("u").c_str(), "*.*", 0), 1);
  EXPECT_FALSE(Exists(P("u\\a")));
  EXPECT_EQ(ReadText(P("u\\s\\b")), "x");

  EXPECT_EQ(DeleteTree(P("missing").c_str(), "*.*", 1), 1); // nothing there: only the folder itself was tried
  // With no path there is no folder to try, so the count is 0, unlike the 1 for a path that does
  // not exist.
  EXPECT_EQ(DeleteTree("", "*.*", 1), 0);
  EXPECT_EQ(DeleteTree(nullptr, "*.*", 1), 0);
}

// A tree that holds a link to a folder outside it.
class FilesLinkTest : public FilesTest {
protected:
  // Builds "outside" next to "tree" and links to it from within, so that whatever follows the link
  // would change or list files that the tests can check. A skip in SetUp keeps the test's body
  // from running.
  void SetUp() override {
    FilesTest::SetUp();
    Dir("outside");
    File("outside\\precious.txt", "keep me");
    Dir("outside\\inner");
    File("outside\\inner\\also.txt", "keep me too");
    Dir("tree");
    File("tree\\own.txt");
    if (!MakeFolderLink(P("tree\\link"), P("outside"))) {
      // Under Wine the host link must work; elsewhere the system may allow none.
      ASSERT_FALSE(UnderWine()) << "could not make a host link";
      GTEST_SKIP() << "no folder links on this system";
    }
  }
  void ExpectOutsideIntact() {
    EXPECT_EQ(ReadText(P("outside\\precious.txt")), "keep me");
    EXPECT_EQ(ReadText(P("outside\\inner\\also.txt")), "keep me too");
  }
};

TEST_F(FilesLinkTest, ListFilesListsTheLinkButNotWhatItPointsTo) {
  STRINGARRAY out;
  // The two are the link and own.txt. Following the link would add the three entries of outside.
  EXPECT_EQ(ListFiles(P("tree").c_str(), "*.*", &out, 1), 2);
  std::vector<std::string> items = Items(out);
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{P("tree\\link"), P("tree\\own.txt")}));
}

TEST_F(FilesLinkTest, DeleteTreeDoesNotReachThroughTheLink) {
  DeleteTree(P("tree").c_str(), "*.*", 1);
  ExpectOutsideIntact();
  EXPECT_FALSE(Exists(P("tree\\own.txt")));
  // Windows removes the link itself; Wine cannot remove a host link and leaves it.
  if (!UnderWine()) {
    EXPECT_FALSE(Exists(P("tree\\link")));
  }
}

TEST_F(FilesLinkTest, DeleteTreeOfTheLinkItselfLeavesItsTarget) {
  // The link counts as the one folder tried; a count of 2 would mean that the folder behind it had
  // been entered.
  EXPECT_EQ(DeleteTree(P("tree\\link").c_str(), "*.*", 1), 1);
  ExpectOutsideIntact();
}

TEST_F(FilesLinkTest, CopyTreeDoesNotCopyThroughTheLink) {
  // A link that is not followed is no failure, so the result stays true. Whether an entry named
  // link appears in the copy is left open; only its contents must be absent.
  EXPECT_TRUE(CopyTree(P("tree").c_str(), P("copy").c_str(), "*.*", 1, 1));
  EXPECT_EQ(ReadText(P("copy\\own.txt")), "x");
  EXPECT_FALSE(Exists(P("copy\\link\\precious.txt")));
  EXPECT_FALSE(Exists(P("copy\\link\\inner")));
}

} // namespace
