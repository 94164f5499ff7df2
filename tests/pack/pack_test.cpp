// The packager: a table of broken source folders, one per check, each with
// the exact messages it gets (an error writes nothing, warnings do not stop
// the shipment); the good folder gets none and its shipment is what
// setup.exe reads; the command line; the shipment folder; and the known keys
// against the keys the installer's sources read.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "pack.h"
#include "packkeys.h"
#include "packoptions.h"
#include "testing.h"
#include "unzip/zipreader.h"

using namespace testing_util;

namespace {

// Asks for the length first and then converts into a string of that size. As the length of the
// input is passed, no closing zero is counted. Empty text gives n = 0 and an empty result without
// the second call.
std::wstring Wide(const std::string& utf8)
{
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

// The good source folder: every part a source folder may have.
const char* const kSetupCfg[] = {
    "AppName=Fernleaf Test",
    "AppVersion=1.0",
    "IniKey=FernleafTest",
    "InstallPath=Fernleaf Test",
    "WelcomeMsg=Welcome.",
    "WelcomeMsg.GER=Willkommen – schön, dass Sie da sind.",
    "WelcomeMsg.HUN=Üdvözöljük, ő.",
    "Advertise=advert.cfg",
    "StartmenuName=Fernleaf Test",
    "StartmenuOpts=Test;*bin\\\\test.exe;/x;bin\\\\test.exe:0|Guide;docs\\\\guide.txt|Web;https://www.example.com/",
    "DesktopIcon=2",
    "ProtectedFiles=data\\\\user.ini",
    "AskOverwrite=settings.ini;your settings|templates\\\\letter.txt",
    "DeleteAfterExtract=unpack.tmp",
    "CopyToDest=setup.exe|extra.txt",
    "UninstallIcon=bin\\\\test.exe",
    "UninstallEmail=feedback@example.com;mail.example.com",
    "FinishMsg=Done.",
};

// Bytes is a C string and so ends at its first zero byte. Binary content cannot stand in this
// table, which is why SOURCEFOLDER reads the hook library from the build instead.
struct FILEDATA {
  const char* Name;
  const char* Bytes;
};
const FILEDATA kFiles[] = {
    {"product/bin/test.exe", "MZ the program"},
    {"product/docs/guide.txt", "The guide.\r\n"},
    {"product/data/user.ini", "[User]\r\n"},
    {"product/settings.ini", "[Settings]\r\n"},
    {"product/unpack.tmp", "temporary\r\n"},
    {"custom/templates/letter.txt", "Dear ...\r\n"},
    {"extra.txt", "copied beside the program\r\n"},
    {"LICENSE.TXT", "Licence of $PROGRAM\nRead it.\n"},
    {"LIZENZ.TXT", "Lizenz für $PROGRAM\n"},
    {"LICENSEFR.TXT", "Licence de $PROGRAM, à lire.\n"},
    {"advert.cfg", "Product=Inkwell\nUrl=http://www.example.com/\nDescription=Letters.\n"
                   "Description.HUN=Levelek, ő.\n"},
    {"order.cfg", "; The order form's settings.\nAppName=Fernleaf Test\nAppVersion=1.0\nDistributor=alpha.cfg;Alpha\n"
                  "DefaultDistributor=alpha.cfg\nExpire=2099-12-31\n"},
    {"alpha.cfg", "Distributor=Alpha\nCurrency=EUR\nProd0=Test\nPrice0=19.90|5\nRule0=*\nProd1=Manual\n"
                  "Price1=9.90|3\nRule1=D0;2\n"},
};

// A change of the good folder: a line of a key/value file (replacing the line
// with the same key, else added at the end; "+Key=..." is always added;
// "-Key" empties that line, so that the lines after it keep their numbers), a file put (made on the host side
// when Host is set: names Windows cannot make), or a file or folder removed.
enum CHANGEKIND { LINE, PUT, HOST, REMOVE };
// Text is the line for LINE and the whole content for PUT; the other two kinds leave it empty.
struct CHANGE {
  CHANGEKIND Kind;
  std::string File;
  std::string Text;
};
CHANGE Line(const std::string& file, const std::string& text) { return {LINE, file, text}; }
CHANGE Put(const std::string& file, const std::string& bytes) { return {PUT, file, bytes}; }
CHANGE Host(const std::string& file) { return {HOST, file, ""}; }
CHANGE Remove(const std::string& file) { return {REMOVE, file, ""}; }

// Collects the source folder in memory, applies the changes there, and writes the result to disk
// in one go. A removed file is therefore never written, and several changes of one file add up in
// the order they are listed. The packager is not run here; that is done by Pack below.
class SOURCEFOLDER {
public:
  TempDir Dir{"packsource"};
  std::string Source() const { return Dir / "source"; }
  // Only named, never made here: the tests take its existence as the sign that a shipment was
  // written. It lies beside the source because the packager refuses a shipment folder inside it.
  std::string Out() const { return Dir / "out"; }

  explicit SOURCEFOLDER(const std::vector<CHANGE>& changes = {})
  {
    Files["setup.cfg"] = "";
    for (const char* line : kSetupCfg) Files["setup.cfg"] += std::string(line) + "\n";
    for (const FILEDATA& file : kFiles) Files[file.Name] = file.Bytes;
    // Read with its length, since a library is full of zero bytes.
    Files["SETUPHOOK.dll"] = ReadBytes(BuildPath("tests/hooks/both/SETUPHOOK.dll"));
    std::vector<std::string> host;
    for (const CHANGE& change : changes) {
      if (change.Kind == LINE) EditLine(change.File, change.Text);
      // Replaces the whole content, also that of setup.cfg. Rows that need a tiny product use this
      // to drop the good folder's keys, most of which name files they have removed.
      if (change.Kind == PUT) Files[change.File] = change.Text;
      if (change.Kind == HOST) host.push_back(change.File);
      // Drops the file of that name and everything under a folder of that name. The slash belongs
      // to the comparison: "product" takes "product/bin/test.exe" along but would leave
      // "products.txt". erase returns the next entry, which keeps the iterator valid while the map
      // shrinks.
      if (change.Kind == REMOVE)
        for (auto it = Files.begin(); it != Files.end();)
          it = it->first == change.File || it->first.compare(0, change.File.size() + 1, change.File + "/") == 0
                   ? Files.erase(it)
                   : std::next(it);
    }
    for (const auto& file : Files) Write(file.first, file.second);
    // Comes last because the shell writes into folders that the calls of Write have made.
    if (!host.empty()) MakeOnHost(host);
  }

private:
  std::map<std::string, std::string> Files;

  void EditLine(const std::string& file, const std::string& text)
  {
    std::string& content = Files[file];
    if (text[0] == '+') {
      content += text.substr(1) + "\n";
      return;
    }
    bool empty = text[0] == '-';
    // Text without "=" becomes the key as a whole. "; the maker's note" therefore finds no line
    // that starts with it and "=", and is added as it stands.
    std::string key = empty ? text.substr(1) : text.substr(0, text.find('='));
    size_t start = 0;
    // The content must end with a line feed. Otherwise `end` would be npos for the last line,
    // `start` would wrap round to 0, and the search would begin again without end.
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      // The "=" is compared too. Without it "StartmenuOpt" would replace the line of
      // "StartmenuOpts", and the row about unknown keys would lose its point. Blanks count as
      // well, so "IniKey =x" is added and leaves "IniKey" alone.
      if (content.compare(start, key.size() + 1, key + "=") == 0) {
        // The line feed at `end` is not part of what is replaced. "-IniKey" thus leaves an empty
        // third line instead of pulling the fourth one up.
        content.replace(start, end - start, empty ? "" : text);
        return;
      }
      start = end + 1;
    }
    content += text + "\n";
  }

  // Uses the wide functions, so that a name such as "à lire.txt" reaches the disk as written,
  // whatever the code page of the system is.
  void Write(const std::string& name, const std::string& bytes)
  {
    std::string path = Source() + "\\" + name;
    for (char& c : path)
      if (c == '/') c = '\\';
    // Makes each folder on the way to the file, from the outside in. The search starts behind the
    // temporary folder, so the first cut is the source folder itself. CreateDirectoryW fails for
    // folders that exist already, and that is ignored; a real failure shows when the file cannot
    // be created.
    for (size_t cut = path.find('\\', Dir.path.size() + 1); cut != std::string::npos; cut = path.find('\\', cut + 1))
      CreateDirectoryW(Wide(path.substr(0, cut)).c_str(), nullptr);
    // A name that ends in a slash stands for a folder alone, which the loop above has just made.
    if (name.back() == '/') return;
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A failed ASSERT only leaves this function, not the test. The constructor goes on with the
    // next file, but the test is marked as failed.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  // Files whose names Windows refuses (a device name, two names differing in
  // case) exist on the host's disk all the same.
  void MakeOnHost(const std::vector<std::string>& names)
  {
    std::string script;
    // The single quotes are for the host's shell and the double quotes around the script for the
    // Windows command line, so a name must hold neither kind.
    for (const std::string& name : names) script += "echo x > '" + UnixPath(Source()) + "/" + name + "'; ";
    // The marker is touched last, so once it is seen, the files before it have been handled. It
    // lies beside the source folder and not in it, where the packager would report it as not
    // shipped.
    std::string done = UnixPath(Dir.path) + "/done";
    RunAndWait("Z:\\bin\\sh -c \"" + script + "touch '" + done + "'\"");
    // Looks up to 1000 times with 10 ms between, about ten seconds. If the marker never comes, the
    // test goes on and fails through its missing messages.
    for (int i = 0; i < 1000 && !Exists(Dir / "done"); i++) Sleep(10);
  }
};

// What one run of the packager gave. Messages holds the findings about the source folder, Failure
// the reason when the run as a whole was refused, as for a shipment folder with foreign files.
// Result starts at -1, which is neither of the two results the tests expect.
struct RUN {
  int Result = -1;
  std::vector<std::string> Messages;
  std::string Failure;
  std::string Step;
};

// Goes through ParsePackOptions like a real call, so the options a test adds are checked by the
// same code as those of a user. The null stands for no SOURCE_DATE_EPOCH, which keeps the
// environment of the host out of the result.
RUN Pack(const SOURCEFOLDER& folder, const std::string& out, const std::vector<std::string>& more = {})
{
  std::vector<std::string> args = {folder.Source(), "--out", out};
  args.insert(args.end(), more.begin(), more.end());
  PACKOPTIONS options;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT can leave only functions that return nothing.
  EXPECT_TRUE(ParsePackOptions(args, nullptr, options, error)) << error;
  // Set after parsing, so that the programs come from this build whatever the parser filled in.
  options.Programs = BuildPath("dist");
  PACKREPORT report;
  RUN run;
  run.Result = PackProduct(options, report, run.Failure, run.Step);
  for (const PACKMESSAGE& message : report.Messages()) run.Messages.push_back(message.Format());
  return run;
}

// Files and folders a folder holds.
std::vector<std::string> Names(const std::string& folder)
{
  // The pattern finds folders as well as files, which matters to the caller: a half-made shipment
  // would be a folder. A folder that does not exist gives an empty list.
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// Lists are compared as one text, so a failure shows the differing lines under each other. An
// empty list becomes "", which is how "no message" is expected.
std::string Joined(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct CASE {
  const char* Name;
  std::vector<CHANGE> Changes;
  std::vector<std::string> Expected;
};

const std::string kOnHost = "(made on the host)";

// Each row starts from the good folder, so its messages come from its own changes alone. Some
// changes cause a second message: when CopyToDest names "extra.text", the real extra.txt is no
// longer taken and is reported as not shipped. Numbers up to 18 are lines of the good setup.cfg,
// those from 19 on lines added to it. The table is filled before main runs, and the hook library
// without SetupHook is read at that moment, so it must have been built by then.
const CASE kCases[] = {
    {"unknown keys",
     {Line("setup.cfg", "StartmenuOpt=x"), Line("setup.cfg", "WelcomMsg.GER=x"), Line("setup.cfg", "IniKey =x"),
      Line("setup.cfg", "Colour=red")},
     {"setup.cfg:19: warning: unknown key `StartmenuOpt`: did you mean `StartmenuOpts`?",
      "setup.cfg:20: warning: unknown key `WelcomMsg.GER`: did you mean `WelcomeMsg.GER`?",
      "setup.cfg:21: warning: unknown key `IniKey `: did you mean `IniKey`? (blanks before `=` belong to the key)",
      "setup.cfg:22: warning: unknown key `Colour`"}},
    {"a suffix of no language",
     {Line("setup.cfg", "WelcomeMsg.ITA=Benvenuto")},
     {"setup.cfg:19: warning: `.ITA` is no language suffix (`.ENG`, `.GER`, `.FRE` and `.HUN`): setup.exe drops "
      "`WelcomeMsg.ITA`"}},
    {"keys set twice",
     {Line("setup.cfg", "+AppName=Farnblatt"), Line("setup.cfg", "FinishMsg.GER=Fertig."),
      Line("setup.cfg", "+FinishMsg.GER=Erledigt.")},
     {"setup.cfg:19: warning: `AppName` is set again (first on line 1): setup.exe takes line 1",
      "setup.cfg:21: warning: `FinishMsg.GER` is set again (first on line 20): setup.exe takes line 21"}},
    {"no IniKey",
     {Line("setup.cfg", "-IniKey")},
     {"setup.cfg: error: no `IniKey`: setup.exe registers and removes the product under it"}},
    {"AppName only for German",
     {Line("setup.cfg", "-AppName"), Line("setup.cfg", "AppName.GER=Farnblatt")},
     {"setup.cfg: error: no `AppName` for English, French and Hungarian: setup.exe shows it in every title"}},
    {"an empty AppVersion",
     {Line("setup.cfg", "AppVersion=")},
     {"setup.cfg:2: error: `AppVersion` is empty: setup.exe compares it with the installed version"}},
    {"an IniKey that is no registry key name",
     {Line("setup.cfg", "IniKey=Fernleaf\\\\Test")},
     {"setup.cfg:3: error: `IniKey` `Fernleaf\\Test` cannot be a registry key name: it holds `\\`, which would "
      "make it a path of keys"}},
    {"shortcut items with the wrong number of fields",
     {Line("setup.cfg", "StartmenuOpts=Test;*bin\\\\test.exe;/x;bin\\\\test.exe:0;more|Guide")},
     {"setup.cfg:10: error: `StartmenuOpts` item 1 `Test;*bin\\test.exe;/x;bin\\test.exe:0;more` has 5 fields: an "
      "item is name;target, then optionally ;arguments and ;icon",
      "setup.cfg:10: error: `StartmenuOpts` item 2 `Guide` has 1 field: an item is name;target, then optionally "
      ";arguments and ;icon"}},
    {"a target that is no file and no web address",
     {Line("setup.cfg", "StartmenuOpts.GER=Handbuch;*docs\\\\gide.txt")},
     {"setup.cfg:19: error: `StartmenuOpts.GER` item 1 `Handbuch;*docs\\gide.txt`: the target `docs\\gide.txt` is "
      "neither a file of the archives nor a web address"}},
    {"icon fields naming no file",
     {Line("setup.cfg",
           "StartmenuOpts=Test;*bin\\\\test.exe;;bin\\\\test.ico:0|Again;bin\\\\test.exe;;:1|Bare;bin\\\\test.exe;;")},
     {"setup.cfg:10: error: `StartmenuOpts` item 1 `Test;*bin\\test.exe;;bin\\test.ico:0`: the icon "
      "`bin\\test.ico` is no file of the archives",
      "setup.cfg:10: error: `StartmenuOpts` item 2 `Again;bin\\test.exe;;:1`: the icon field names no file",
      "setup.cfg:10: warning: `StartmenuOpts` item 3 `Bare;bin\\test.exe;;`: the icon field is empty: setup.exe gives "
      "the link the installation folder for its icon; leave the field out for the target's own"}},
    {"list items naming no file",
     {Line("setup.cfg", "ProtectedFiles=data\\\\usr.ini"), Line("setup.cfg", "AskOverwrite=setings.ini"),
      Line("setup.cfg", "DeleteAfterExtract=unpak.tmp"), Line("setup.cfg", "CopyToDest=setup.exe|extra.text"),
      Line("setup.cfg", "UninstallIcon=bin\\\\tset.exe")},
     {"setup.cfg:12: error: `ProtectedFiles` item `data\\usr.ini` is no file of the archives or of CopyToDest",
      "setup.cfg:13: error: `AskOverwrite` item `setings.ini` is no file of the archives",
      "setup.cfg:14: error: `DeleteAfterExtract` item `unpak.tmp` is no file of the archives or of CopyToDest",
      "setup.cfg:15: error: `CopyToDest` item `extra.text` is no file of the shipment or of the source folder",
      "setup.cfg:16: error: `UninstallIcon` `bin\\tset.exe` is no file of the archives or of CopyToDest",
      "extra.txt: warning: not shipped: did you mean `extra.text`?"}},
    {"a protected bare name of a file in a folder",
     {Line("setup.cfg", "ProtectedFiles=user.ini")},
     {"setup.cfg:12: warning: `ProtectedFiles` item `user.ini` keeps `data/user.ini` from the removal, but an "
      "installation over it replaces the file; name it with its folder to keep it then too"}},
    {"paths leaving the installation folder",
     {Line("setup.cfg", "DeleteAfterExtract=..\\\\outside.txt"),
      Line("setup.cfg", "StartmenuOpts=Test;*..\\\\..\\\\cmd.exe"), Line("setup.cfg", "ProtectedFiles=C:\\\\boot.ini")},
     {"setup.cfg:10: error: `StartmenuOpts` item 1 `Test;*..\\..\\cmd.exe`: the target `..\\..\\cmd.exe` leaves "
      "the installation folder",
      "setup.cfg:12: error: `ProtectedFiles` item `C:\\boot.ini` leaves the installation folder",
      "setup.cfg:14: error: `DeleteAfterExtract` item `..\\outside.txt` leaves the installation folder"}},
    {"a language variant its code page cannot hold",
     {Line("setup.cfg", "WelcomeMsg.HUN=Köszönjük, à bientôt")},
     {"setup.cfg:7: error: code page 1250 (Hungarian) cannot hold `à` (U+00E0) in `WelcomeMsg.HUN`"}},
    {"a plain key that code page 1252 cannot hold",
     {Line("setup.cfg", "FinishMsg=Kész, ő")},
     {"setup.cfg:18: error: code page 1252 of plain keys cannot hold `ő` (U+0151) in `FinishMsg`"}},
    {"a plain key Hungarian shows otherwise",
     {Line("setup.cfg", "FinishMsg=Voilà")},
     {"setup.cfg:18: warning: Hungarian shows `à` as `ŕ` (code page 1250): give `FinishMsg` a `.HUN` variant"}},
    {"a faulty escape",
     {Line("setup.cfg", "InstallPath=*C:\\Tools\\Fernleaf")},
     {"setup.cfg:4: error: `\\T` is no escape: setup.exe drops the backslash; write `\\\\` for a backslash"}},
    {"a line without =",
     {Line("setup.cfg", "; the maker's note")},
     {"setup.cfg:19: error: no `=` in this line: setup.exe skips it (setup.cfg has no comments)"}},
    {"a file that is not UTF-8",
     {Line("setup.cfg", "FinishMsg=Termin\xe9.")},
     {"setup.cfg:18: error: not UTF-8 (byte 0xE9 in column 17): save the file in UTF-8"}},
    {"an entry name the installer refuses",
     {Host("product/CON.txt")},
     {"product/CON.txt: error: setup.exe refuses this name: no device names (CON, NUL, COM1 ...), `:`, control "
      "characters, or names that end in a dot or a blank"}},
    {"names that differ only in case",
     {Host("product/Settings.ini")},
     {"product/settings.ini: error: differs only in case from `Settings.ini`: Windows keeps one of the two"}},
    {"an entry name a code page cannot hold",
     {Put("product/docs/à lire.txt", "x")},
     {"product/docs/à lire.txt: warning: code page 1250 cannot hold `à` (U+00E0): setup.exe cannot install this "
      "file on a Windows of that code page"}},
    {"an empty product folder",
     {Remove("product"), Remove("custom"), Remove("advert.cfg"), Remove("extra.txt"), Put("product/empty.txt", ""),
      Put("setup.cfg", "AppName=A\nAppVersion=1\nIniKey=A\nInstallPath=A\nStartmenuName=A\n")},
     {"product/: error: holds no data: setup.exe takes an empty setup.fil for a broken one"}},
    {"no product folder",
     {Remove("product"), Remove("custom"), Remove("advert.cfg"), Remove("extra.txt"),
      Put("setup.cfg", "AppName=A\nAppVersion=1\nIniKey=A\nInstallPath=A\nStartmenuName=A\n")},
     {"product/: error: missing: it holds the product's files, which become setup.fil"}},
    {"an advertisement file that is not there",
     {Line("setup.cfg", "Advertise=advert2.cfg")},
     {"setup.cfg:8: error: `Advertise` names `advert2.cfg`, which is not in the source folder",
      "advert.cfg: warning: not shipped: did you mean `advert2.cfg`?"}},
    {"order.cfg: an unknown key and a distributor whose file is missing",
     {Line("order.cfg", "AppVerison=1.0"), Line("order.cfg", "Distributor=alpha.cfg;Alpha|gamma.cfg;Gamma")},
     {"order.cfg:4: error: `Distributor` names `gamma.cfg`, which is not in the source folder",
      "order.cfg:7: warning: unknown key `AppVerison`: did you mean `AppVersion`?"}},
    {"a price list: an unknown key, prices that are not amounts, rules of an unknown kind",
     {Line("alpha.cfg", "Curency=EUR"), Line("alpha.cfg", "Price1=9,90|3"), Line("alpha.cfg", "Price0=19.90|7.50"),
      Line("alpha.cfg", "Rule1=D0;2|Q0|"), Line("alpha.cfg", "Rule0=I7")},
     {"alpha.cfg:4: warning: `Price0` `19.90|7.50`: the order form charges whole units of shipping, 7 here",
      "alpha.cfg:5: error: `Rule0` rule `I7` names no product 0 to 5",
      "alpha.cfg:7: error: `Price1` `9,90|3`: `9,90` is not an amount; a price is the unit price, `|` and the "
      "shipping charge, e.g. `12.50|5`, or `*` for none",
      "alpha.cfg:8: error: `Rule1` rule `Q0` is of an unknown kind `Q` (the kinds are *, I, X, D, T, U and S)",
      "alpha.cfg:8: error: `Rule1` holds an empty rule (write `*` for none)",
      "alpha.cfg:9: warning: unknown key `Curency`: did you mean `Currency`?"}},
    {"licences their code pages cannot hold or show otherwise",
     {Put("LIZENZ.TXT", "Lizenz für $PROGRAM\nGültig in Kőszeg.\n"), Put("LICENSE.TXT", "Licence\nVoilà.\n")},
     {"LICENSE.TXT:2: warning: Hungarian shows `à` as `ŕ` (code page 1250)",
      "LIZENZ.TXT:2: error: code page 1252 (English, German and French) cannot hold `ő` (U+0151)"}},
    {"a hook library without SetupHook",
     {Put("SETUPHOOK.dll", ReadBytes(BuildPath("tests/hooks/nosetup/SETUPHOOK.dll")))},
     {"SETUPHOOK.dll: error: exports no `SetupHook`, which setup.exe needs from a hook library"}},
    {"a hook library that is none",
     {Put("SETUPHOOK.dll", "MZ, but nothing more")},
     {"SETUPHOOK.dll: error: not a 32-bit (x86) Windows library: setup.exe cannot load it"}},
    {"files no part of the shipment takes",
     {Put("LICENCE.TXT", "x"), Put("setup.fil", "x"), Put(".git/config", "x")},
     {"LICENCE.TXT: warning: not shipped: did you mean `LICENSE.TXT`?",
      "setup.fil: warning: not shipped: setup-pack makes `setup.fil` itself"}},
};

// This is the ground under the table of broken folders: as long as the unchanged folder gives no
// message, each message there is due to the row's change.
TEST(Pack, TheGoodFolderGetsNoMessage)
{
  SOURCEFOLDER folder;
  RUN run = Pack(folder, folder.Out(), {"--time", "1767268800"});
  EXPECT_EQ(run.Result, 0) << run.Failure;
  EXPECT_EQ(Joined(run.Messages), "");
}

// Uses EXPECT throughout, so one wrong row does not hide those after it; the row's name goes with
// each failure.
TEST(Pack, BrokenFoldersGetTheirMessages)
{
  for (const CASE& c : kCases) {
    bool host = false;
    for (const CHANGE& change : c.Changes) host = host || change.Kind == HOST;
    // These names can be made only through the host's shell, which is reached through Wine. On
    // Windows itself the rows are passed over.
    if (host && !UnderWine()) continue;
    SOURCEFOLDER folder(c.Changes);
    // Starts watching only after the folder is made and ends with the row, so what it collects
    // belongs to this run of the packager.
    AssertWatch asserts;
    RUN run = Pack(folder, folder.Out());
    EXPECT_EQ(Joined(run.Messages), Joined(c.Expected)) << c.Name;
    // The faults are the packager's to tell: the table's code never meets one.
    EXPECT_EQ(asserts.Text(), "") << c.Name;
    // One error among the expected messages is enough for result 1 and no shipment. With warnings
    // alone the result is 0 and the folder must be there. The colons and blanks belong to the
    // search, so the word inside a message does not count.
    bool errors = Joined(c.Expected).find(": error: ") != std::string::npos;
    EXPECT_EQ(run.Result, errors ? 1 : 0) << c.Name << ": " << run.Failure;
    // An error writes nothing, not even a half-made folder beside the shipment's.
    EXPECT_EQ(Exists(folder.Out()), !errors) << c.Name;
    // `done` is the marker of MakeOnHost and exists only in rows with host files. Anything else
    // beside source and out would be left over from an unfinished shipment.
    for (const std::string& name : Names(folder.Dir.path))
      EXPECT_TRUE(name == "source" || name == "out" || name == "done") << c.Name << ": " << name;
  }
}

// The shipment is what setup.exe reads: each line of setup.cfg in the code
// page of its language with CR LF, the archives with the product's files as
// they are, the programs of the build; the same source gives the same bytes.
TEST(Pack, TheShipmentIsWhatSetupReads)
{
  SOURCEFOLDER folder;
  // ASSERT, since everything below reads the shipment. The fixed time is what allows the second
  // run further down to give the same bytes.
  ASSERT_EQ(Pack(folder, folder.Out(), {"--time=1767268800"}).Result, 0);
  std::vector<std::string> names = List(folder.Out(), "*");
  // Sorting goes by byte value, so names in capitals come before those in small letters, and the
  // expected list is written in that order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Joined(names), Joined({"LICENSE.TXT", "LICENSEFR.TXT", "LIZENZ.TXT", "SETUPHOOK.dll", "advert.cfg",
                                   "alpha.cfg", "custom.fil", "extra.txt", "order.cfg", "setup.cfg", "setup.exe",
                                   "setup.fil", "setupenglish.dll", "setupfrench.dll", "setupgerman.dll",
                                   "setuphungarian.dll"}));
  std::vector<std::string> cfg = Lines(ReadBytes(folder.Out() + "\\setup.cfg"));
  // As many lines as kSetupCfg has; a line added there changes this number, and perhaps the
  // indexes below.
  ASSERT_EQ(cfg.size(), 18u);
  EXPECT_EQ(cfg[0], "AppName=Fernleaf Test");
  // In code page 1252, 0x96 is the dash and 0xF6 the ö, each one byte where the source had several
  // in UTF-8.
  EXPECT_EQ(cfg[5], "WelcomeMsg.GER=Willkommen \x96 sch\xf6n, dass Sie da sind.");
  // In code page 1250, 0xF5 is the ő, which code page 1252 does not have. The literal is split
  // after \xdc because the d that follows is a hexadecimal digit too and would be read as part of
  // the escape.
  EXPECT_EQ(cfg[6], "WelcomeMsg.HUN=\xdc""dv\xf6z\xf6lj\xfck, \xf5.");
  EXPECT_EQ(ReadBytes(folder.Out() + "\\LIZENZ.TXT"), "Lizenz f\xfcr $PROGRAM\r\n");
  // 30 characters are the 28 of the comment line and its CR LF. Unlike setup.cfg, order.cfg may
  // have comments, and they are shipped.
  EXPECT_EQ(ReadBytes(folder.Out() + "\\order.cfg").substr(0, 30), "; The order form's settings.\r\n");
  EXPECT_EQ(ReadBytes(folder.Out() + "\\extra.txt"), "copied beside the program\r\n");
  EXPECT_EQ(ReadBytes(folder.Out() + "\\setup.exe"), ReadBytes(BuildPath("dist/setup.exe")));

  ZIPREADER reader;
  // The archive is read with ZIPREADER, so the test needs no knowledge of how it is packed.
  ASSERT_TRUE(reader.Open((folder.Out() + "\\setup.fil").c_str()));
  std::vector<std::string> entries;
  for (const ZIPENTRY& entry : reader.Entries()) entries.push_back(entry.Name);
  // The folders first, then the files by kind, as the Zstandard blocks want them.
  EXPECT_EQ(Joined(entries), Joined({"bin/", "data/", "docs/", "bin/test.exe", "data/user.ini", "settings.ini",
                                     "unpack.tmp", "docs/guide.txt"}));

  // Another run into another folder: the same bytes in every file.
  std::string again = folder.Dir / "again";
  ASSERT_EQ(Pack(folder, again, {"--time=1767268800"}).Result, 0);
  // The names were listed from the first shipment; each file must be the same in the second.
  for (const std::string& name : names)
    EXPECT_TRUE(ReadBytes(again + "\\" + name) == ReadBytes(folder.Out() + "\\" + name)) << name;
}

// A new or empty folder, or an earlier shipment (which is replaced whole);
// never a folder of other files, nor one inside the source or around it.
TEST(Pack, TheShipmentFolder)
{
  SOURCEFOLDER folder;
  ASSERT_EQ(Pack(folder, folder.Out()).Result, 0);
  // A file no shipment would hold. If the packager wrote over the old folder instead of replacing
  // it, this one would survive.
  WriteBytes(folder.Out() + "\\stale.txt", "from before");
  EXPECT_EQ(Pack(folder, folder.Out()).Result, 0);
  EXPECT_FALSE(Exists(folder.Out() + "\\stale.txt"));

  std::string foreign = folder.Dir.Make("documents");
  WriteBytes(foreign + "\\letter.txt", "mine");
  // No source file is at fault here, so the reason stands in Failure and not among the messages.
  RUN run = Pack(folder, foreign);
  EXPECT_EQ(run.Result, 1);
  EXPECT_NE(run.Failure.find("it holds files but no earlier shipment"), std::string::npos) << run.Failure;
  // The refusal must come before anything is cleared away, so the foreign file is still there
  // unchanged.
  EXPECT_EQ(ReadBytes(foreign + "\\letter.txt"), "mine");

  // The first lies inside the source folder; the second is the temporary folder, which holds the
  // source. Replacing the second as a whole would remove the source with it.
  for (const std::string& out : {folder.Source() + "\\shipped", folder.Dir.path}) {
    run = Pack(folder, out);
    EXPECT_EQ(run.Result, 1) << out;
    EXPECT_NE(run.Failure.find("must lie apart"), std::string::npos) << run.Failure;
  }
  // The path was refused before the folder was made, so the source is as it was.
  EXPECT_FALSE(Exists(folder.Source() + "\\shipped"));
}

TEST(Pack, TheCommandLine)
{
  struct ROW {
    std::vector<std::string> Args;
    // The value of SOURCE_DATE_EPOCH, or null when it is not set. It is passed as an argument, so
    // the rows need not change the environment of the test.
    const char* Epoch;
    const char* Error; // null: parses
    bool FixedTime;
    long long Time;
  };
  // The accepted rows show which setting of the time wins: SOURCE_DATE_EPOCH counts when --time is
  // absent, and `--time=files` overrides it, leaving FixedTime false. They also show that a value
  // may follow its option after "=" or as the next argument, and that the source folder may stand
  // among the options.
  const ROW rows[] = {
      {{"src", "--out", "ship"}, nullptr, nullptr, false, 0},
      {{"src", "--out=ship"}, "1700000000", nullptr, true, 1700000000},
      {{"--time=files", "src", "--out", "ship"}, "1700000000", nullptr, false, 1700000000},
      {{"src", "--out", "ship", "--time", "86400"}, nullptr, nullptr, true, 86400},
      {{"src", "--out", "ship"}, "yesterday", "SOURCE_DATE_EPOCH is `yesterday`, not seconds since 1970-01-01 UTC",
       false, 0},
      {{"src", "--out", "ship", "--time=noon"}, nullptr,
       "--time takes `files` or seconds since 1970-01-01 UTC, not `noon`", false, 0},
      {{"src"}, nullptr, "no shipment folder: --out FOLDER", false, 0},
      {{"--out", "ship"}, nullptr, "no source folder (see --help)", false, 0},
      {{"src", "other", "--out", "ship"}, nullptr, "one source folder only: `src` and `other`", false, 0},
      {{"src", "--out"}, nullptr, "--out needs a value: --out FOLDER", false, 0},
      {{"src", "--out", "ship", "--progress=yes"}, nullptr, "--progress takes no value", false, 0},
      {{"src", "--outdir", "ship"}, nullptr, "unknown option `--outdir` (see --help)", false, 0},
      {{"src", "-o", "ship"}, nullptr, "unknown option `-o` (see --help)", false, 0},
  };
  for (const ROW& row : rows) {
    PACKOPTIONS options;
    std::string error;
    bool ok = ParsePackOptions(row.Args, row.Epoch, options, error);
    std::string args = Joined(row.Args);
    EXPECT_EQ(ok, row.Error == nullptr) << args;
    EXPECT_EQ(error, row.Error ? row.Error : "") << args;
    // After a failed parse only the message counts; what the options hold then is not tested.
    if (!ok) continue;
    EXPECT_EQ(options.Source, "src") << args;
    EXPECT_EQ(options.Out, "ship") << args;
    EXPECT_EQ(options.FixedTime, row.FixedTime) << args;
    // The time is compared only where it is fixed. The value in a row with FixedTime false has no
    // effect on the test.
    if (row.FixedTime) {
      EXPECT_EQ(options.Time, row.Time) << args;
    }
  }
  PACKOPTIONS options;
  std::string error;
  // --help is accepted although neither source nor shipment folder is given, which would otherwise
  // be errors.
  EXPECT_TRUE(ParsePackOptions({"--help"}, nullptr, options, error));
  EXPECT_TRUE(options.Help);
}

// Every key the installer, the advertisement page and the order form read is
// one the packager knows; a key added to setup/ without the packager fails here.
TEST(Pack, TheKnownKeysAreTheOnesTheInstallerReads)
{
  // One way in which the sources read a key: the first group of Pattern catches the key's name,
  // and Known is the list it must be in.
  struct READER {
    const char* Pattern;
    const std::vector<std::string>& Known;
  };
  // The patterns go by the spelling of the calls and of the tables' names. A new function or
  // variable for reading keys needs a row of its own here, or its keys go unseen. The pattern for
  // the plain name `table` takes only `Expire`, so other keys read through a variable of that name
  // are not compared.
  const READER readers[] = {
      {R"re(SetupValue\("(\w+)")re", SetupCfgKeys()},
      {R"re(TableValue\(SetupTable, *"(\w+)")re", SetupCfgKeys()},
      {R"re(SetupTable(?:\.Exists\(|\[)"(\w+)")re", SetupCfgKeys()},
      {R"re(TableValue\(advert, *"(\w+)")re", AdvertKeys()},
      {R"re(TextOf\(OrderTable, *"(\w+)")re", OrderCfgKeys()},
      {R"re(OrderTable\["(\w+)"\])re", OrderCfgKeys()},
      {R"re(TextOf\(table, *"(Expire)")re", OrderCfgKeys()},
      {R"re(TextOf\(DistributorTable, *"(\w+)")re", PriceListKeys()},
      {R"re(DistributorTable, ProductKey\("(\w+)")re", PriceListKeys()},
      {R"re(OrderTable, ProductKey\("(\w+)")re", OrderCfgKeys()},
  };
  std::vector<std::string> files = SourceFiles("setup");
  // Without this, a wrong path would give no files, and the loop would pass having looked at
  // nothing.
  ASSERT_FALSE(files.empty());
  int found = 0;
  for (const std::string& file : files) {
    std::string text = ReadBytes(file);
    for (const READER& reader : readers) {
      std::regex pattern(reader.Pattern);
      for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        std::string key = (*it)[1];
        bool known = false;
        // Numbered keys stand in the packager's list with a number, while the sources name only
        // their stem and add the number in ProductKey. "Price" in the sources is therefore known
        // through "Price0".
        for (const std::string& k : reader.Known) known = known || k == key || k == key + "0";
        EXPECT_TRUE(known) << key << " (" << file << ") is missing from the packager's keys";
        found++;
      }
    }
  }
  // Counts the places where a key is read, not the different keys. A change of style in the
  // sources that blinds the patterns shows here instead of passing in silence.
  EXPECT_GT(found, 40); // the patterns still find the readers
}

// The README's setup.cfg reference names exactly the keys the packager knows
// (and so, by the test above, the keys the installer reads).
TEST(Pack, TheReadmeTableNamesTheKnownSetupCfgKeys)
{
  std::string readme = ReadBytes(SourcePath("README.md"));
  // The line feed in front ties the match to the start of a line, so a mention of the heading
  // within the text is not taken for the section.
  size_t section = readme.find("\n## `setup.cfg`");
  ASSERT_NE(section, std::string::npos) << "README.md has no section ## `setup.cfg`";
  size_t table = readme.find("\n| Key |", section);
  ASSERT_NE(table, std::string::npos) << "the setup.cfg section has no table of keys";
  size_t end = readme.find("\n\n", table + 1);
  // The table runs from its heading to the first blank line, or to the end of the file if none
  // follows. Tables further down are thus left out.
  std::string rows = readme.substr(table, end == std::string::npos ? std::string::npos : end - table);
  std::vector<std::string> named;
  // Only rows whose first cell is a name in backquotes match, so the heading and the line of
  // dashes drop out. A match starts with the line feed before the row and stops at the bar after
  // the key, which leaves the next row its own line feed.
  std::regex row(R"re(\n\| `(\w+)` \|)re");
  for (std::sregex_iterator it(rows.begin(), rows.end(), row), last; it != last; ++it) named.push_back((*it)[1]);
  // A copy, as it is sorted below and the packager's list must keep its order.
  std::vector<std::string> known = SetupCfgKeys();
  std::sort(named.begin(), named.end());
  std::sort(known.begin(), known.end());
  // Compared as sorted lists and not as sets, so a key named twice in the table fails as well as a
  // missing or an unknown one.
  EXPECT_EQ(named, known);
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "pack_test"); }
