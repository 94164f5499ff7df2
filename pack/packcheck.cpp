#include "packcheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "install/shortcuts.h"
#include "order/ordercfg.h"
#include "installscope.h"
#include "packkeys.h"
#include "packtext.h"
#include "safepath.h"
#include "setuptable.h"
#include "unzip/zipnames.h"
#include "utf8path.h"

namespace {

std::string Quoted(const std::string& text) { return "`" + text + "`"; }
// A null STRING becomes "", so null and empty look alike afterwards. Where the difference matters,
// as with a missing icon index or shipping charge, the code asks NotNull on the STRING itself.
std::string Text(const STRING& value) { return value.NotNull() ? std::string(value.Buffer, value.Length()) : ""; }
bool SameText(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str(), 1) == 0; }

// A name as Windows compares it: case folded, "\" as "/", no trailing separator.
std::string Folded(const std::string& name)
{
  // Folding is done in UTF-16 so that letters beyond ASCII are folded too: "Ä\B\" becomes "ä/b".
  std::wstring wide = Utf8ToWide(name);
  if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  for (wchar_t& c : wide)
    if (c == L'\\') c = L'/';
  while (!wide.empty() && wide.back() == L'/') wide.pop_back();
  return WideToUtf8(wide);
}

// A set of paths that can be asked for a whole path or for the last part alone. Both lookups go by
// the folded form, so neither case nor the kind of separator matters.
class NAMESET {
public:
  void Add(const std::string& name)
  {
    std::string folded = Folded(name);
    Names.insert(folded);
    // Without a "/" rfind gives npos, and npos + 1 is 0, so the whole name is taken. emplace
    // leaves an existing entry alone, which is why the first name added wins. "bin/Tool.exe" is
    // stored under "tool.exe" with its spelling kept for messages.
    Bare.emplace(folded.substr(folded.rfind('/') + 1), name);
  }
  bool Has(const std::string& name) const { return Names.count(Folded(name)) > 0; }
  // The first name added whose last part is name; empty when there is none.
  std::string WithBareName(const std::string& name) const
  {
    // The keys hold no "/", so a name given with a folder finds nothing here.
    auto it = Bare.find(Folded(name));
    return it == Bare.end() ? "" : it->second;
  }

private:
  std::set<std::string> Names;
  std::map<std::string, std::string> Bare;
};

// atol's view of a number: blanks, a sign, digits, and nothing after them.
bool IsNumber(const std::string& text)
{
  // " -5" passes; "", "-" and "12a" do not. A blank behind the digits fails as well.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
  size_t digits = i;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) i++;
  return i > digits && i == text.size();
}

// Digits, optionally a point and more digits.
bool IsAmount(const std::string& text)
{
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  size_t start = i;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) i++;
  if (i == start) return false;
  if (i < text.size() && text[i] == '.') {
    // Steps over the point before marking where the fraction starts, so "12." is refused for want
    // of digits, while "12" and "12.5" pass. ".5" has already failed above, as it has no digit
    // before the point.
    size_t fraction = ++i;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) i++;
    if (i == fraction) return false;
  }
  return i == text.size();
}

// YYYY-MM-DD in digits.
bool IsDate(const std::string& text)
{
  // The length comes first so that positions 4 and 7 exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i = 0; i < text.size(); i++)
    if (i != 4 && i != 7 && !isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// A product number of the order form.
bool IsProduct(const std::string& text) { return text.size() == 1 && text[0] >= '0' && text[0] <= '5'; }

// "English, German and French".
std::string NamesOf(const std::vector<std::string>& names)
{
  std::string text;
  // The last of several names gets " and ", the ones between a comma; a single name stands alone
  // because i == 0 is tested first.
  for (size_t i = 0; i < names.size(); i++)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::string CodePageName(const PACKSOURCE& source, unsigned codepage)
{
  // Languages may share a code page, so the message names each one that uses it.
  std::vector<std::string> names;
  for (const PACKLANGUAGE& language : source.Languages)
    if (language.CodePage == codepage) names.push_back(language.Name);
  return "code page " + std::to_string(codepage) + " (" + NamesOf(names) + ")";
}

// ---- Lines of key/value files ----

// The faults of single lines: what the table's parser reports and skips,
// unknown keys, keys set twice, and characters the line's code page lacks.
void CheckLines(const PACKSOURCE& source, const KVFILE& file, const std::vector<std::string>& known,
                PACKREPORT& report)
{
  // Plain keys, those without a language suffix, are measured against the first language's code
  // page. source.Languages must be filled before this runs.
  const unsigned plaincodepage = source.Languages[0].CodePage;
  for (const KVLINE& line : file.Lines) {
    const int n = line.Number;
    // BadUtf8 is a byte position from 0, and the message counts from 1: position 4 is shown as
    // column 5. The rest of the loop would convert and quote the broken text, so the line is left
    // after this one error.
    if (line.BadUtf8 >= 0) {
      char byte[8];
      snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(line.Text[line.BadUtf8]));
      report.Error(file.Name, n, std::string("not UTF-8 (byte ") + byte + " in column " +
                                     std::to_string(line.BadUtf8 + 1) + "): save the file in UTF-8");
      continue;
    }
    if (!line.Entry && !line.Comment && !line.Text.empty())
      report.Error(file.Name, n, "no `=` in this line: setup.exe skips it" +
                                     std::string(file.Name == "setup.cfg" ? " (setup.cfg has no comments)" : ""));
    if (line.Entry && line.Key.empty()) report.Error(file.Name, n, "no key before `=`");
    // The lone backslash is tested first, because it has no character behind it for the bad[1]
    // test to look at.
    if (!line.BadEscape.empty()) {
      const std::string& bad = line.BadEscape;
      if (bad == "\\")
        report.Error(file.Name, n, "the line ends in `\\`, which setup.exe drops: write `\\\\` for a backslash");
      else if (bad[1] == 'x')
        report.Error(file.Name, n, Quoted(bad) + " is no escape: `\\x` takes two hexadecimal digits");
      else
        report.Error(file.Name, n,
                     Quoted(bad) + " is no escape: setup.exe drops the backslash; write `\\\\` for a backslash");
    }

    // A line with a language suffix only has to fit that language's code page.
    unsigned codepage = line.Language >= 0 ? source.Languages[line.Language].CodePage : plaincodepage;
    std::string bytes, missing;
    if (!ToCodePage(line.Text, codepage, bytes, &missing)) {
      std::string of = line.Entry ? " in " + Quoted(line.Key) : "";
      report.Error(file.Name, n, (line.Language >= 0 ? CodePageName(source, codepage) : "code page " +
                                      std::to_string(codepage) + " of plain keys") +
                                     " cannot hold " + CharacterName(missing) + of);
    }
    // What follows compares keys, so comments, blank lines and lines without a key end here.
    if (!line.Entry || line.Key.empty()) continue;

    // A point in the key although no language was recognized: the part from the last point on is
    // taken for a mistyped suffix. Such a key is not also reported as unknown.
    if (line.Language < 0 && line.Key.find('.') != std::string::npos) {
      std::string suffix = line.Key.substr(line.Key.rfind('.'));
      std::vector<std::string> suffixes;
      for (const PACKLANGUAGE& language : source.Languages) suffixes.push_back(Quoted(language.Suffix));
      report.Warning(file.Name, n, Quoted(suffix) + " is no language suffix (" + NamesOf(suffixes) +
                                       "): setup.exe drops " + Quoted(line.Key));
    } else {
      bool isknown = false;
      for (const std::string& key : known) isknown = isknown || SameText(key, line.Stem);
      if (!isknown) {
        std::string text = "unknown key " + Quoted(line.Key);
        // The search uses the key without its suffix, and the suffix is put back for the
        // suggestion. With the key "AppNme.de", the stem "AppNme" and the nearest name "AppName",
        // the message proposes "AppName.de".
        std::string nearest = NearestName(line.Stem, known);
        std::string suffix = line.Key.substr(line.Stem.size());
        if (!nearest.empty()) text += ": did you mean " + Quoted(nearest + suffix) + "?";
        if (!line.Key.empty() && (line.Key.front() == ' ' || line.Key.back() == ' '))
          text += " (blanks before `=` belong to the key)";
        report.Warning(file.Name, n, text);
      }
    }

    // Looks only at lines above this one and stops at the first match, so a key set three times
    // gives two warnings, both pointing to the first line.
    for (const KVLINE& earlier : file.Lines) {
      if (earlier.Number >= n) break;
      if (!earlier.Entry || !SameText(earlier.Key, line.Key)) continue;
      int taken = line.Language >= 0 ? n : earlier.Number;
      report.Warning(file.Name, n, Quoted(line.Key) + " is set again (first on line " +
                                       std::to_string(earlier.Number) + "): setup.exe takes line " +
                                       std::to_string(taken));
      break;
    }

    // A plain key is written in the first language's code page, and read as
    // it stands by every language that has no variant of it.
    if (line.Language >= 0) continue;
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      const PACKLANGUAGE& language = source.Languages[l];
      // Passes over languages with the same code page, which see the same characters, and
      // languages whose value comes from another line, such as a variant of their own.
      if (language.CodePage == plaincodepage || file.LineOf(line.Key, l) != n) continue;
      std::string shown;
      // The bytes stay as they are and only their meaning changes: 0xF5 is "õ" in code page 1252
      // and "ő" in 1250.
      std::string different = ShownDifferently(line.Text, plaincodepage, language.CodePage, shown);
      if (different.empty()) continue;
      report.Warning(file.Name, n, std::string(language.Name) + " shows " + Quoted(different) + " as " +
                                       Quoted(shown) + " (code page " + std::to_string(language.CodePage) +
                                       "): give " + Quoted(line.Key) + " a " + Quoted(language.Suffix) +
                                       " variant");
    }
  }
}

// ---- The product archives ----

void CheckArchive(const PACKARCHIVE& archive, bool required, PACKREPORT& report)
{
  const std::string folder = archive.Folder + "/";
  // An archive that is not required may be missing without a word.
  if (!archive.Present) {
    if (required) report.Error(folder, 0, "missing: it holds the product's files, which become " + archive.Archive);
    return;
  }
  // Becomes true with the first file found that is not empty; after that no more sizes are asked
  // for.
  bool data = false;
  std::map<std::string, std::string> seen; // folded name -> name
  for (const ZIPITEM& item : archive.Items) {
    std::string name = Text(item.Name);
    std::string file = folder + name;
    // A refused name skips the remaining tests, so it neither enters seen nor counts as data.
    if (!IsSafeRelativePath(name.c_str())) {
      report.Error(file, 0, "setup.exe refuses this name: no device names (CON, NUL, COM1 ...), `:`, "
                            "control characters, or names that end in a dot or a blank");
      continue;
    }
    // Two entries whose folded names are equal would land on one file when extracted. The later
    // one is reported against the first, which stays in seen.
    std::string folded = Folded(name);
    auto earlier = seen.find(folded);
    if (earlier != seen.end())
      report.Error(file, 0, "differs only in case from " + Quoted(earlier->second) +
                                ": Windows keeps one of the two");
    else
      seen[folded] = name;
    // Tries the conversion of a UTF-8 entry name to an ANSI code page. A failure is only a
    // warning, because it concerns just the Windows systems of that code page; one name can fail
    // for both pages.
    ZIPENTRY entry;
    entry.Name = name;
    entry.Utf8 = true;
    std::string ansi;
    for (unsigned codepage : {1252u, 1250u}) {
      if (ZipNameToAnsi(entry, ansi, codepage)) continue;
      // Called for the missing character alone, which the message names; the converted bytes are
      // not used.
      std::string bytes, missing;
      ToCodePage(name, codepage, bytes, &missing);
      report.Warning(file, 0, "code page " + std::to_string(codepage) + " cannot hold " + CharacterName(missing) +
                                  ": setup.exe cannot install this file on a Windows of that code page");
    }
    // A trailing "/" marks a folder entry, which has no data of its own. Both halves of the size
    // are tested because a file of exactly 4 GiB has a low half of 0.
    if (!data && name.back() != '/') {
      WIN32_FILE_ATTRIBUTE_DATA status;
      data = GetFileAttributesExW(Utf8ToWide(Text(item.Source)).c_str(), GetFileExInfoStandard, &status) &&
             (status.nFileSizeLow || status.nFileSizeHigh);
    }
  }
  if (!data)
    report.Error(folder, 0, "holds no data: setup.exe takes an empty " + archive.Archive + " for a broken one");
}

// ---- setup.cfg ----

class SETUPCHECKS {
public:
  // Dereferences source.Setup, so CheckSource creates this only when setup.cfg was found. The
  // references must outlive the object.
  SETUPCHECKS(PACKSOURCE& source, const std::vector<SHIPFILE>& plan, PACKREPORT& report)
      : Source(source), File(*source.Setup), Report(report)
  {
    for (const PACKARCHIVE* archive : {&source.Product, &source.Custom})
      for (const ZIPITEM& item : archive->Items) Archives.Add(Text(item.Name));
    for (const SHIPFILE& file : plan) Shipment.Add(file.Name);
  }

  void Run()
  {
    // These checks look at the file as a whole and run once. The loop below repeats the others for
    // each language, because a variant can give every one of these keys a different value.
    CheckLines(Source, File, SetupCfgKeys(), Report);
    Required("IniKey", "setup.exe registers and removes the product under it");
    Required("AppName", "setup.exe shows it in every title");
    Required("AppVersion", "setup.exe compares it with the installed version");
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      Language = l;
      // Starts again from the archives; otherwise files that one language copies through
      // CopyToDest would count as installed for the next. Names that are no proper relative path
      // are left out here and reported by CheckLists.
      Installed = Archives;
      for (const std::string& item : Items("CopyToDest", 0))
        if (IsSafeRelativePath(item.c_str())) Installed.Add(item);
      CheckKey();
      CheckShortcuts();
      CheckLists();
      CheckOthers();
    }
  }

private:
  PACKSOURCE& Source;
  KVFILE& File;
  PACKREPORT& Report;
  // Archives holds the entries of the product and custom archives, Shipment the names in the plan.
  // Installed is what lies in the installation folder afterwards: Archives and the current
  // language's CopyToDest files.
  NAMESET Archives, Shipment, Installed;
  // The language that Value, Line and the helpers built on them read. Run sets it before each
  // round of checks.
  int Language = 0;

  std::string Value(const char* key) { return Text(File.Value(Language, key)); }
  // The line the current language's value comes from, so that a finding points to the variant in
  // force and not to a plain key it overrides.
  int Line(const char* key) { return File.LineOf(key, Language); }
  std::string Key(const char* key) { return Quoted(File.KeyOn(Line(key), key)); }
  void Error(const char* key, const std::string& text) { Report.Error(File.Name, Line(key), text); }
  void Warning(const char* key, const std::string& text) { Report.Warning(File.Name, Line(key), text); }

  // Field n of the non-empty items of a list.
  std::vector<std::string> Items(const char* key, int n)
  {
    std::vector<std::string> fields;
    STRINGARRAY items = ListItems(File.Value(Language, key));
    for (int i = 0; i < items.Count(); i++) fields.push_back(Text(ItemField(*items.Get(i), n)));
    return fields;
  }

  void Required(const char* key, const std::string& why)
  {
    // Collects the languages that end up with no value, whether the key is absent or empty.
    std::vector<std::string> without;
    for (int l = 0; l < PACK_LANGUAGES; l++)
      if (File.Value(l, key).Length() == 0) without.push_back(Source.Languages[l].Name);
    if (without.empty()) return;
    int line = 0;
    // Looks for a line that sets the key at all, to tell an empty value from a missing key.
    for (int l = 0; l < PACK_LANGUAGES && !line; l++) line = File.LineOf(key, l);
    // If some languages have a value, the others are named without a line. If none has one, the
    // message depends on whether a line with the key exists.
    if (without.size() < PACK_LANGUAGES)
      Report.Error(File.Name, 0, "no " + Quoted(key) + " for " + NamesOf(without) + ": " + why);
    else if (line)
      Report.Error(File.Name, line, Quoted(key) + " is empty: " + why);
    else
      Report.Error(File.Name, 0, "no " + Quoted(key) + ": " + why);
  }

  // The product key names a registry key and stands quoted in the removal command.
  void CheckKey()
  {
    std::string key = Value("IniKey");
    // Required has already reported an empty key.
    if (key.empty()) return;
    std::string reason;
    if (key.find('\\') != std::string::npos) reason = "it holds `\\`, which would make it a path of keys";
    else if (key.find('"') != std::string::npos) reason = "it holds `\"`, which would break the removal command";
    else if (key.size() > 255) reason = "it is longer than 255 characters";
    // Runs after the chain above, so a control character replaces an earlier reason. The unsigned
    // type matters: as a signed char, a byte of a UTF-8 letter would be negative and pass for a
    // control character.
    for (unsigned char c : key)
      if (c < 32 || c == 127) reason = "it holds a control character";
    if (!reason.empty())
      Error("IniKey", Key("IniKey") + " " + Quoted(key) + " cannot be a registry key name: " + reason);
  }

  // name;target[;arguments[;icon]]
  void CheckShortcuts()
  {
    STRINGARRAY items = ListItems(File.Value(Language, "StartmenuOpts"));
    bool desktop = false;
    for (int i = 0; i < items.Count(); i++) {
      std::string item = Text(*items.Get(i));
      std::string where = Key("StartmenuOpts") + " item " + std::to_string(i + 1) + " " + Quoted(item);
      STRINGARRAY fields(*items.Get(i), ";");
      STRING target = ItemField(*items.Get(i), 1);
      // Noted before the field count is judged, so a faulty item with a `*` target still keeps the
      // DesktopIcon warning below from appearing.
      desktop = desktop || (target.Length() > 0 && target[0] == '*');
      // Items with a wrong number of fields are left here; the accesses below rely on there being
      // at least a name and a target.
      if (fields.Count() < 2 || fields.Count() > 4) {
        Error("StartmenuOpts", where + " has " + std::to_string(fields.Count()) +
                                   (fields.Count() == 1 ? " field" : " fields") +
                                   ": an item is name;target, then optionally ;arguments and ;icon");
        continue;
      }
      std::string name = Text(*fields.Get(0));
      if (!IsSafeRelativePath(name.c_str()))
        Error("StartmenuOpts",
              where + ": the name " + Quoted(name) + " cannot be a file name; setup.exe skips the link");
      // The markers come off first, because the path tests and the lookup need the bare file name
      // or address.
      std::string clean = Text(StripMarkers(target));
      if (clean.empty())
        Error("StartmenuOpts", where + ": no target");
      else if (!IsWebAddress(clean.c_str()))
        InstalledName("StartmenuOpts", where + ": the target", clean,
                      "neither a file of the archives nor a web address");
      // An Internet shortcut has no icon field of its own.
      if (fields.Count() < 4 || IsWebAddress(clean.c_str())) continue;
      std::string icon = Text(*fields.Get(3));
      // The icon field is file:index, so "app.ico:2" gives the file "app.ico" and the index "2".
      // Without a colon the index is null and no number is asked for.
      std::string iconfile = Text(STRING(icon.c_str()).Token(0, ":"));
      STRING index = STRING(icon.c_str()).Token(1, ":");
      if (icon.empty())
        Warning("StartmenuOpts", where + ": the icon field is empty: setup.exe gives the link the installation "
                                         "folder for its icon; leave the field out for the target's own");
      else if (iconfile.empty())
        Error("StartmenuOpts", where + ": the icon field names no file");
      else
        InstalledName("StartmenuOpts", where + ": the icon", iconfile, "no file of the archives");
      if (index.NotNull() && !IsNumber(Text(index)))
        Warning("StartmenuOpts",
                where + ": the icon index " + Quoted(Text(index)) + " is not a number; setup.exe takes 0");
    }
    // Warns only when the key has a line and atol reads something other than 0 from it, that is,
    // when a desktop icon is asked for that no shortcut provides.
    if (!desktop && File.Has(Language, "DesktopIcon") && atol(Value("DesktopIcon").c_str()) != 0 && Line("DesktopIcon"))
      Warning("DesktopIcon", Key("DesktopIcon") + " does nothing: no target of " + Key("StartmenuOpts") +
                                 " starts with `*`");
  }

  // A path below the installation folder that must be installed there.
  void InstalledName(const char* key, const std::string& what, const std::string& name, const std::string& otherwise)
  {
    // The path is judged before the lookup, so one bad name gives one error. The last argument
    // completes the sentence after "is", and key serves only to find the line.
    if (!IsSafeRelativePath(name.c_str()))
      Error(key, what + " " + Quoted(name) + " leaves the installation folder");
    else if (!Installed.Has(name))
      Error(key, what + " " + Quoted(name) + " is " + otherwise);
  }

  void CheckLists()
  {
    // A bare name keeps a file of that name anywhere from the removal; the
    // extraction compares the whole path.
    for (const std::string& name : Items("ProtectedFiles", 0)) {
      // Take "user.ini" when only "data/user.ini" is installed: the name has no folder, is not
      // installed as it stands, and nested is "data/user.ini", so the warning is given. With a
      // "user.ini" at the top, or with no match anywhere, InstalledName decides.
      std::string nested = Installed.WithBareName(name);
      if (name.find_first_of("/\\") != std::string::npos || Installed.Has(name) || nested.empty())
        InstalledName("ProtectedFiles", Key("ProtectedFiles") + " item", name,
                      "no file of the archives or of CopyToDest");
      else
        Warning("ProtectedFiles", Key("ProtectedFiles") + " item " + Quoted(name) + " keeps " + Quoted(nested) +
                                      " from the removal, but an installation over it replaces the file; " +
                                      "name it with its folder to keep it then too");
    }
    // Looked up in Archives and not in Installed: a file that comes only through CopyToDest is an
    // error here, while DeleteAfterExtract below accepts it.
    for (const std::string& name : Items("AskOverwrite", 0)) {
      if (!IsSafeRelativePath(name.c_str()))
        Error("AskOverwrite", Key("AskOverwrite") + " item " + Quoted(name) + " leaves the installation folder");
      else if (!Archives.Has(name))
        Error("AskOverwrite", Key("AskOverwrite") + " item " + Quoted(name) + " is no file of the archives");
    }
    for (const std::string& name : Items("DeleteAfterExtract", 0))
      InstalledName("DeleteAfterExtract", Key("DeleteAfterExtract") + " item", name,
                    "no file of the archives or of CopyToDest");
    // These files are copied from the shipment, so they are looked up among the planned names and
    // not in the archives.
    for (const std::string& name : Items("CopyToDest", 0)) {
      if (!IsSafeRelativePath(name.c_str()))
        Error("CopyToDest", Key("CopyToDest") + " item " + Quoted(name) + " leaves the installation folder");
      else if (!Shipment.Has(name))
        Error("CopyToDest",
              Key("CopyToDest") + " item " + Quoted(name) + " is no file of the shipment or of the source folder");
    }
    // The system's software list also takes "file,index".
    std::string icon = Value("UninstallIcon");
    // Only a number after the last comma is cut off: "app.exe,1" becomes "app.exe", while
    // "a,b.exe" stays whole, as "b.exe" is no number.
    size_t comma = icon.rfind(',');
    if (comma != std::string::npos && IsNumber(icon.substr(comma + 1))) icon.resize(comma);
    if (!icon.empty())
      InstalledName("UninstallIcon", Key("UninstallIcon"), icon, "no file of the archives or of CopyToDest");
  }

  void CheckOthers()
  {
    std::string advert = Value("Advertise");
    if (!advert.empty() && !IsSafeRelativePath(advert.c_str()))
      Error("Advertise", Key("Advertise") + " " + Quoted(advert) + " leaves the shipment folder");
    else if (!advert.empty() && !Source.IsFile(advert))
      Error("Advertise", Key("Advertise") + " names " + Quoted(advert) + ", which is not in the source folder");
    for (const char* key : {"IdIcon", "NoFinalPopup", "NoCopyComplete", "DesktopIcon", "StartmenuUninstall"}) {
      std::string value = Value(key);
      if (!value.empty() && !IsNumber(value))
        Warning(key, Key(key) + " " + Quoted(value) + " is not a number; setup.exe reads " +
                         std::to_string(atol(value.c_str())));
    }
    std::string menu = Value("StartmenuName");
    if (menu.empty())
      Warning("StartmenuName",
              "no " + Quoted("StartmenuName") + ": setup.exe makes no start-menu folder and no links there");
    else if (!IsSafeRelativePath(menu.c_str()))
      Error("StartmenuName", Key("StartmenuName") + " " + Quoted(menu) + " leaves the programs folder");
    if (Value("InstallPath").empty())
      Warning("InstallPath", "no " + Quoted("InstallPath") + ": the default folder is the program-files folder itself");
    std::string scope = Value("InstallScope");
    if (ParseScopeSetting(scope.c_str()) == SCOPESETTING_UNKNOWN)
      Error("InstallScope", Key("InstallScope") + " " + Quoted(scope) +
                                " is none of `machine`, `user` and `both`: setup.exe would install for all users");
    std::string mail = Value("UninstallEmail");
    if (!mail.empty() && mail.find(';') == std::string::npos)
      Warning("UninstallEmail", Key("UninstallEmail") + " has no `;`: setup.exe writes it only as recipient;SMTP host");
  }
};

// ---- The order form ----

void CheckOrder(PACKSOURCE& source, PACKREPORT& report)
{
  // Needs source.Order; CheckSource asks for it before the call.
  KVFILE& order = *source.Order;
  CheckLines(source, order, OrderCfgKeys(), report);
  for (int l = 0; l < PACK_LANGUAGES; l++) {
    int line = order.LineOf("Distributor", l);
    std::string key = Quoted(order.KeyOn(line, "Distributor"));
    STRINGARRAY items = ListItems(order.Value(l, "Distributor"));
    // Collected anew for each language, so that DefaultDistributor is compared with the list of
    // the same language.
    std::vector<std::string> files;
    for (int i = 0; i < items.Count(); i++) {
      std::string file = Text(ItemField(*items.Get(i), 0));
      files.push_back(file);
      if (file.empty())
        report.Error(order.Name, line, key + " item " + std::to_string(i + 1) + " names no file");
      else if (!IsSafeRelativePath(file.c_str()))
        report.Error(order.Name, line, key + " names " + Quoted(file) + ", which leaves the shipment folder");
      else if (!source.IsFile(file))
        report.Error(order.Name, line, key + " names " + Quoted(file) + ", which is not in the source folder");
    }
    std::string chosen = Text(order.Value(l, "DefaultDistributor"));
    // Having no default is allowed, so an empty one counts as listed.
    bool listed = chosen.empty();
    for (const std::string& file : files) listed = listed || SameText(file, chosen);
    if (!listed)
      report.Warning(order.Name, order.LineOf("DefaultDistributor", l),
                     Quoted(order.KeyOn(order.LineOf("DefaultDistributor", l), "DefaultDistributor")) + " " +
                         Quoted(chosen) + " is none of the distributors");
    std::string expire = Text(order.Value(l, "Expire"));
    if (!expire.empty() && !IsDate(expire))
      report.Warning(order.Name, order.LineOf("Expire", l),
                     Quoted(order.KeyOn(order.LineOf("Expire", l), "Expire")) + " " + Quoted(expire) +
                         " is not a date YYYY-MM-DD; the order form compares it with today's as text");
  }
}

void CheckRules(KVFILE& list, int l, int k, PACKREPORT& report)
{
  std::string key = Text(ProductKey("Rule", k));
  // A product without a rule key has nothing to check, unlike one whose key holds an empty rule.
  if (!list.Has(l, key.c_str())) return;
  int line = list.LineOf(key, l);
  std::string shown = Quoted(list.KeyOn(line, key));
  // One value holds several rules, as in "I1|X3|T2030-01-31": a letter for the kind, then its
  // argument.
  STRINGARRAY rules(list.Value(l, key.c_str()), "|");
  for (int r = 0; r < rules.Count(); r++) {
    std::string rule = Text(*rules.Get(r));
    std::string argument = rule.empty() ? "" : rule.substr(1);
    std::string fault;
    // 0 stands for an empty rule and must be caught before the strchr test, since strchr finds the
    // terminating zero of its string and would accept it as a kind.
    char kind = rule.empty() ? 0 : rule[0];
    if (kind == 0)
      fault = "holds an empty rule (write `*` for none)";
    else if ((kind == 'I' || kind == 'X') && !IsProduct(argument))
      fault = "rule " + Quoted(rule) + " names no product 0 to 5";
    else if (kind == 'D') {
      // "D1;7" is split into "1" and "7", and 7 is reported because products end at 5. Empty parts
      // are passed over, and of several wrong numbers the last is named.
      STRINGARRAY numbers(STRING(argument.c_str()).Strip('L', "D"), ";");
      for (int i = 0; i < numbers.Count(); i++)
        if (numbers.Get(i)->Length() > 0 && !IsProduct(Text(*numbers.Get(i))))
          fault = "rule " + Quoted(rule) + " lists " + Quoted(Text(*numbers.Get(i))) + ", no product 0 to 5";
    } else if (kind == 'T' && !IsDate(argument))
      fault = "rule " + Quoted(rule) + " is no date YYYY-MM-DD after `T`; the order form ignores it";
    else if (!strchr("*IXDTUS", kind))
      fault = "rule " + Quoted(rule) + " is of an unknown kind " + Quoted(std::string(1, kind)) +
              " (the kinds are *, I, X, D, T, U and S)";
    // One error for each faulty rule. For `*`, `U` and `S` the kind alone is checked, not what
    // follows it.
    if (!fault.empty()) report.Error(list.Name, line, shown + " " + fault);
  }
}

void CheckPriceList(PACKSOURCE& source, KVFILE& list, PACKREPORT& report)
{
  CheckLines(source, list, PriceListKeys(), report);
  for (int l = 0; l < PACK_LANGUAGES; l++)
    for (int k = 0; k < ORDER_PRODUCTS; k++) {
      CheckRules(list, l, k, report);
      std::string key = Text(ProductKey("Price", k));
      std::string price = Text(list.Value(l, key.c_str()));
      // A product without a price key, or with `*` for no price, needs no amounts.
      if (!list.Has(l, key.c_str()) || price == "*") continue;
      int line = list.LineOf(key, l);
      std::string shown = Quoted(list.KeyOn(line, key)) + " " + Quoted(price);
      std::string unit = Text(STRING(price.c_str()).Token(0, "|"));
      // Kept as a STRING because null means there is no `|`, which is allowed. "12.50|5.50" passes
      // both amount tests and gets the warning, with the 5 that atol reads.
      STRING shipping = STRING(price.c_str()).Token(1, "|");
      if (!IsAmount(unit))
        report.Error(list.Name, line, shown + ": " + Quoted(unit) +
                                          " is not an amount; a price is the unit price, `|` and the "
                                          "shipping charge, e.g. `12.50|5`, or `*` for none");
      else if (shipping.NotNull() && !IsAmount(Text(shipping)))
        report.Error(list.Name, line, shown + ": the shipping charge " + Quoted(Text(shipping)) + " is not an amount");
      else if (shipping.NotNull() && Text(shipping).find('.') != std::string::npos)
        report.Warning(list.Name, line, shown + ": the order form charges whole units of shipping, " +
                                            std::to_string(atol(shipping)) + " here");
    }
}

// ---- The other files ----

void CheckLicences(const PACKSOURCE& source, PACKREPORT& report)
{
  for (const TEXTFILE& licence : source.Licences) {
    // The page this licence is written in. Further down the text is also tried in the pages of the
    // languages that show the same file.
    unsigned codepage = LicenceCodePage(source, licence.Name);
    size_t start = 0;
    // With <= a last line without a line break is checked too, and an empty text counts as one
    // line. For "a\nb" start is 0, then 2, then 4, which is past the size of 3 and ends the loop.
    for (int n = 1; start <= licence.Text.size(); n++) {
      size_t end = licence.Text.find('\n', start);
      if (end == std::string::npos) end = licence.Text.size();
      std::string line = licence.Text.substr(start, end - start);
      long bad = FirstBadUtf8(line);
      std::string bytes, missing, shown;
      if (bad >= 0)
        report.Error(licence.Name, n, "not UTF-8 (in column " + std::to_string(bad + 1) + "): save the file in UTF-8");
      else if (!ToCodePage(line, codepage, bytes, &missing))
        report.Error(licence.Name, n, CodePageName(source, codepage) + " cannot hold " + CharacterName(missing));
      else
        for (const PACKLANGUAGE& language : source.Languages) {
          // Only languages that use this licence file matter; the comparison finds characters
          // whose bytes mean something else in their code page.
          std::string different = ShownDifferently(line, codepage, language.CodePage, shown);
          if (language.Licence == licence.Name && !different.empty())
            report.Warning(licence.Name, n,
                           std::string(language.Name) + " shows " + Quoted(different) + " as " + Quoted(shown) +
                               " (code page " + std::to_string(language.CodePage) + ")");
        }
      start = end + 1;
    }
  }
}

// Little-endian numbers of a file; 0 beyond its end.
unsigned Word(const std::string& b, size_t at)
{
  // The casts keep bytes from 0x80 up from turning negative and spoiling the upper bits. The bytes
  // 4C 01 give 0x014C.
  return at + 2 <= b.size() ? static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 : 0;
}
unsigned Long(const std::string& b, size_t at) { return at + 4 <= b.size() ? Word(b, at) | Word(b, at + 2) << 16 : 0; }

// The names a 32-bit Windows library exports; false when the file is no such library.
bool Exports(const std::string& path, std::vector<std::string>& names)
{
  std::string b;
  if (!ReadBytes(path, b) || b.compare(0, 2, "MZ") != 0) return false;
  size_t pe = Long(b, 0x3C);
  // After the PE signature come the machine, which must be x86 (0x14C), and the flags, where
  // 0x2000 marks a library. The optional header must then be of the 32-bit form (0x10B), because
  // the export entry is read at that form's offset.
  if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0 || Word(b, pe + 4) != 0x14C || !(Word(b, pe + 22) & 0x2000))
    return false;
  size_t optional = pe + 24;
  if (Word(b, optional) != 0x10B) return false;
  unsigned sections = Word(b, pe + 6);
  size_t table = optional + Word(b, pe + 20);
  // Turns an address in the loaded image into a position in the file, through the section table
  // with its 40 bytes per section. With a section loaded at 0x2000 and stored at 0x800, 0x2010
  // becomes 0x810. An address in no section gives the file size, where Word and Long read 0.
  auto offset = [&](unsigned rva) -> size_t {
    for (unsigned s = 0; s < sections; s++) {
      size_t h = table + 40 * s;
      unsigned start = Long(b, h + 12), size = std::max(Long(b, h + 8), Long(b, h + 16));
      if (rva >= start && rva < start + size) return rva - start + Long(b, h + 20);
    }
    return b.size();
  };
  unsigned exports = Long(b, optional + 96);
  // A library without exports is still a library: the result is true with no names, and CheckHook
  // then reports the missing function.
  if (!exports) return true;
  size_t directory = offset(exports);
  unsigned count = Long(b, directory + 24);
  size_t list = offset(Long(b, directory + 32));
  // The count comes from the file itself, so the loop also ends where the list would run past the
  // end of the file.
  for (unsigned i = 0; i < count && list + 4 * i + 4 <= b.size(); i++) {
    size_t at = offset(Long(b, list + 4 * i));
    size_t end = at < b.size() ? b.find('\0', at) : std::string::npos;
    // A name without a terminating zero before the end of the file is passed over.
    if (end != std::string::npos) names.push_back(b.substr(at, end - at));
  }
  return true;
}

void CheckHook(const PACKSOURCE& source, PACKREPORT& report)
{
  // The hook library is optional.
  if (source.Hook.empty()) return;
  std::vector<std::string> names;
  if (!Exports(source.Hook, names)) {
    report.Error("SETUPHOOK.dll", 0, "not a 32-bit (x86) Windows library: setup.exe cannot load it");
    return;
  }
  std::string decorated;
  // An exact `SetupHook` settles the check at once. Otherwise a decorated form such as
  // "_SetupHook@8", which a stdcall function gets when exported without a .def file, is kept for
  // the message; names containing "New" are not taken for it.
  for (const std::string& name : names) {
    if (name == "SetupHook") return;
    if (name.find("SetupHook@") != std::string::npos && name.find("New") == std::string::npos) decorated = name;
  }
  report.Error("SETUPHOOK.dll", 0, decorated.empty()
                                       ? "exports no `SetupHook`, which setup.exe needs from a hook library"
                                       : "exports " + Quoted(decorated) +
                                             ", not `SetupHook`: export the undecorated name (through a .def file)");
}

// Names at the top of the source folder that no part of the shipment takes.
void CheckLeftOver(PACKSOURCE& source, const std::vector<SHIPFILE>& plan, PACKREPORT& report)
{
  // The names a source folder may hold at its top, used both to recognize an entry and as
  // candidates for "did you mean".
  std::vector<std::string> taken = {"setup.cfg", "product", "custom", "LICENSE.TXT", "LIZENZ.TXT",
                                    "LICENSEFR.TXT", "SETUPHOOK.dll", "order.cfg"};
  // Only the first part of a path appears at the top of the folder: "help/pages/a.htm" gives
  // "help". A name without a separator is returned whole.
  auto top = [](const std::string& name) { return name.substr(0, name.find_first_of("/\\")); };
  // Programs and archives are left out because they are made by the packaging, not taken from the
  // source folder. Put there by hand, they should get the "makes itself" warning below.
  for (const SHIPFILE& file : plan)
    if (file.Kind != SHIP_PROGRAM && file.Kind != SHIP_ARCHIVE) taken.push_back(top(file.Name));
  // Names the keys give, whether or not the files are there: the likeliest meaning of a stray file.
  std::vector<std::string> named = source.AdvertNames(), lists = source.PriceListNames();
  named.insert(named.end(), lists.begin(), lists.end());
  // CheckSource goes on without a setup.cfg, so Setup can be null here.
  if (source.Setup)
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      STRINGARRAY items = ListItems(source.Setup->Value(l, "CopyToDest"));
      for (int i = 0; i < items.Count(); i++) named.push_back(Text(*items.Get(i)));
    }
  for (const std::string& name : named) taken.push_back(top(name));
  for (const std::string& name : source.TopNames) {
    // Names that begin with a point, such as .git, are passed over in silence.
    bool known = name[0] == '.';
    for (const std::string& t : taken) known = known || SameText(t, name);
    if (known) continue;
    // Files setup-pack produces, the language libraries included. This is asked before the nearest
    // name, so that they get the more exact message.
    bool made = SameText(name, "setup.exe") || SameText(name, "setup.fil") || SameText(name, "custom.fil");
    for (const PACKLANGUAGE& language : source.Languages) made = made || SameText(name, language.Library);
    std::string nearest = NearestName(name, taken);
    if (made)
      report.Warning(name, 0, "not shipped: setup-pack makes " + Quoted(name) + " itself");
    else if (!nearest.empty())
      report.Warning(name, 0, "not shipped: did you mean " + Quoted(nearest) + "?");
    else
      report.Warning(name, 0, "not shipped: no part of a source folder, and no key names it");
  }
}

} // namespace

// Expects the languages to be loaded and the plan to belong to this source. A missing setup.cfg is
// an error but does not keep the other files from being checked.
void CheckSource(PACKSOURCE& source, const std::vector<SHIPFILE>& plan, PACKREPORT& report)
{
  if (!source.Setup)
    report.Error("setup.cfg", 0, "missing: the setup description is the heart of a source folder");
  else
    SETUPCHECKS(source, plan, report).Run();
  // The product archive has to be there; the custom one may be absent, but if present it must hold
  // data as well.
  CheckArchive(source.Product, true, report);
  CheckArchive(source.Custom, false, report);
  for (auto& advert : source.Adverts) CheckLines(source, *advert, AdvertKeys(), report);
  if (source.Order) CheckOrder(source, report);
  for (auto& list : source.PriceLists) CheckPriceList(source, *list, report);
  CheckLicences(source, report);
  CheckHook(source, report);
  CheckLeftOver(source, plan, report);
}
