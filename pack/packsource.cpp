/*
 * Reads the maker's folder into a PACKSOURCE. ReadSource leads: setup.cfg comes before the adverts
 * and order.cfg before the price lists, because the names of the later files are values in the
 * earlier ones. A key/value file passes through ReadBytes, AsText and ReadKeyValueFile, which
 * keeps its lines for messages and builds one table for each language. LoadLanguages must have run
 * before, since the key suffixes and the language tables need the loaded libraries.
 */
#include "packsource.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "order/ordercfg.h"
#include "osys.h"
#include "packreport.h"
#include "packtext.h"
#include "safepath.h"
#include "setuptable.h"
#include "utf8path.h"

namespace {

bool SameText(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str(), 1) == 0; }

// An empty end matches nothing; otherwise a language with an empty suffix would claim every key.
bool EndsWith(const std::string& text, const std::string& end)
{
  return !end.empty() && text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}


// What text-mode reading (STRING::Load with "r") gives setup.exe: CR LF
// becomes LF and 0x1A ends the text. A byte order mark goes too: editors put
// one before UTF-8, and the installer would take it for part of the first key.
std::string AsText(std::string bytes)
{
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  size_t end = bytes.find('\x1A');
  if (end != std::string::npos) bytes.resize(end);
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

// The value as STRING::Unescape reads it, with every escape that Unescape
// would report replaced by what Unescape makes of it, so that parsing the
// line gives the installer's value without an assertion. bad receives the
// first such escape.
std::string Sanitized(const std::string& raw, std::string& bad)
{
  auto hex = [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (i + 1 >= raw.size()) {
      if (bad.empty()) bad = "\\";
      break;
    }
    char e = raw[i + 1];
    if (strchr("0\\nrtz", e)) {
      out += raw.substr(i, 2);
      i++;
    } else if (e == 'x') {
      size_t digits = 0;
      while (digits < 2 && i + 2 + digits < raw.size() && hex(raw[i + 2 + digits])) digits++;
      if (digits < 2 && bad.empty()) bad = raw.substr(i, 2 + digits);
      if (digits == 2) out += raw.substr(i, 4);
      // A single digit gets a zero in front: for "\x4g", out receives "\x04", "\x4" is noted in
      // bad if that is still empty, and the loop goes on at "g". With no digit the "\x" is
      // dropped.
      if (digits == 1) out += std::string("\\x0") + raw[i + 2];
      i += 1 + digits;
    } else {
      // The backslash is lost, the character stays.
      if (bad.empty()) {
        // Takes the continuation bytes of a UTF-8 character along, so that bad holds a whole
        // character for the message. The character itself is copied on the next pass, as i has not
        // moved past it.
        size_t n = 1;
        while (i + 1 + n < raw.size() && (static_cast<unsigned char>(raw[i + 1 + n]) & 0xC0) == 0x80) n++;
        bad = raw.substr(i, 1 + n);
      }
    }
  }
  return out;
}

void ReadKeyValueFile(PACKSOURCE& source, const std::string& name, bool comments, KVFILE& file,
                      const std::string& text)
{
  file.Name = name;
  file.Path = source.PathOf(name);
  std::string table;
  size_t start = 0;
  // The number grows with blank lines and comments too, and every line is stored, so line n is
  // Lines[n - 1]; KeyOn relies on this.
  for (int number = 1; start < text.size(); number++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    KVLINE line;
    line.Number = number;
    line.Text = text.substr(start, end - start);
    line.BadUtf8 = FirstBadUtf8(line.Text);
    line.Comment = comments && !line.Text.empty() && line.Text[0] == ';';
    size_t equals = line.Text.find('=');
    line.Entry = !line.Comment && equals != std::string::npos;
    if (line.Entry) {
      line.Key = line.Text.substr(0, equals);
      line.Stem = line.Key;
      // Splits "WelcomeMsg.GER" into the stem "WelcomeMsg" and the language whose suffix it is.
      // The loop does not stop at a match, so if two suffixes fit, the later language wins.
      for (int l = 0; l < PACK_LANGUAGES; l++)
        if (EndsWith(line.Key, source.Languages[l].Suffix)) {
          line.Language = l;
          line.Stem = line.Key.substr(0, line.Key.size() - source.Languages[l].Suffix.size());
        }
      std::string raw = line.Text.substr(equals + 1);
      // raw starts after the first "=", so this is a line like "Key=={{...}}". Five characters are
      // the least that hold both marks, "={{}}". Such a value goes in as written, without a look
      // at its escapes.
      bool base64 = raw.size() >= 5 && raw.compare(0, 3, "={{") == 0 && raw.compare(raw.size() - 2, 2, "}}") == 0;
      table += line.Key + "=" + (base64 ? raw : Sanitized(raw, line.BadEscape)) + "\n";
    }
    file.Lines.push_back(line);
    start = end + 1;
  }
  // ResourceModule is a global that is switched to each language's library before
  // ApplyLanguageKeys and put back at the end, so that later code finds the module it had. An
  // early return in between would leave the wrong one set.
  HMODULE resources = ResourceModule;
  for (int l = 0; l < PACK_LANGUAGES; l++) {
    STRING tabletext;
    tabletext.Make(static_cast<int>(table.size()), table.data());
    // Each language parses the plain text anew, because ApplyLanguageKeys changes the table it is
    // given.
    file.View[l].FromText(tabletext);
    ResourceModule = source.Languages[l].Module;
    ApplyLanguageKeys(file.View[l]);
  }
  ResourceModule = resources;
}

// A key/value file named relative to the source folder; null when it is not there.
std::unique_ptr<KVFILE> LoadKeyValueFile(PACKSOURCE& source, const std::string& name, bool comments,
                                         PACKREPORT& report)
{
  // A missing file is not reported here, while one that cannot be read is; the caller gets null
  // for both.
  if (!source.IsFile(name)) return nullptr;
  std::string bytes;
  if (!ReadBytes(source.PathOf(name), bytes)) {
    report.Error(name, 0, "cannot be read");
    return nullptr;
  }
  std::unique_ptr<KVFILE> file(new KVFILE);
  ReadKeyValueFile(source, name, comments, *file, AsText(bytes));
  return file;
}

void ListArchive(PACKSOURCE& source, PACKARCHIVE& archive, PACKREPORT& report)
{
  archive.Present = source.IsFolder(archive.Folder);
  if (!archive.Present) return;
  STRING error;
  if (!ListZipItems(source.PathOf(archive.Folder).c_str(), "", archive.Items, error))
    report.Error(archive.Folder + "/", 0, std::string("cannot be listed: ") + NullGuard(error, "error"));
  // In the archive's order, so that the messages come in the same order on every machine.
  std::sort(archive.Items.begin(), archive.Items.end(),
            [](const ZIPITEM& a, const ZIPITEM& b) { return strcmp(a.Name, b.Name) < 0; });
}

std::vector<std::string> ListTop(const std::string& folder)
{
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Utf8ToWide(folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = WideToUtf8(data.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // The order in which FindNextFileW gives names depends on the file system, so they are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Adds a name unless it is there already, case ignored.
void AddName(std::vector<std::string>& names, const std::string& name)
{
  for (const std::string& n : names)
    if (SameText(n, name)) return;
  names.push_back(name);
}

} // namespace

bool ReadBytes(const std::string& path, std::string& bytes)
{
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[65536];
  DWORD got = 0;
  // The loop ends on a failed read or on one that gives no bytes, which is the end of the file; ok
  // tells the two apart. After a failure bytes may hold part of the file.
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool LoadLanguages(const std::string& folder, PACKLANGUAGE (&languages)[PACK_LANGUAGES], std::string& error)
{
  // The position in this table is the language number used for Languages, View and
  // KVLINE::Language, so the order ties them together. The code page of the first entry also
  // serves plain keys in TableBytes.
  static const struct {
    const char* Name;
    const char* Library;
    unsigned CodePage;
  } kLanguages[PACK_LANGUAGES] = {
      {"English", "setupenglish.dll", 1252},
      {"German", "setupgerman.dll", 1252},
      {"French", "setupfrench.dll", 1252},
      {"Hungarian", "setuphungarian.dll", 1250},
  };
  for (int l = 0; l < PACK_LANGUAGES; l++) {
    PACKLANGUAGE& language = languages[l];
    language.Name = kLanguages[l].Name;
    language.Library = kLanguages[l].Library;
    language.CodePage = kLanguages[l].CodePage;
    std::string path = folder + "\\" + language.Library;
    // Loaded as data, so that the resources can be read without running the library's code.
    language.Module = LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!language.Module) {
      error = "no language library " + path;
      // Frees the libraries loaded before this one; in a fresh array those not reached are
      // skipped, as their Module is null.
      FreeLanguages(languages);
      return false;
    }
    language.Suffix = static_cast<const char*>(OSYS::GetStringFromResource(2980, language.Module));
    int licence = static_cast<int>(OSYS::GetStringFromResource(2984, language.Module));
    language.Licence = licence == 49 ? "LIZENZ.TXT" : licence == 12 ? "LICENSEFR.TXT" : "LICENSE.TXT";
  }
  return true;
}

// Module is set to null, so that a second call does nothing.
void FreeLanguages(PACKLANGUAGE (&languages)[PACK_LANGUAGES])
{
  for (PACKLANGUAGE& language : languages) {
    if (language.Module) FreeLibrary(language.Module);
    language.Module = nullptr;
  }
}

int KVFILE::LineOf(const std::string& key, int language) const
{
  int variant = 0, plain = 0;
  for (const KVLINE& line : Lines) {
    if (!line.Entry || !SameText(line.Stem, key)) continue;
    // Of two variants the last wins (each replaces the plain value in turn);
    // of two plain keys the first (lookups find the first).
    if (line.Language == language && line.Language >= 0) variant = line.Number;
    if (line.Language < 0 && SameText(line.Key, key) && plain == 0) plain = line.Number;
  }
  return variant ? variant : plain;
}

std::string KVFILE::KeyOn(int line, const std::string& key) const
{
  return line > 0 && line <= static_cast<int>(Lines.size()) && Lines[line - 1].Entry ? Lines[line - 1].Key : key;
}

STRING KVFILE::Value(int language, const char* key) { return TextOf(View[language], key); }

bool KVFILE::Has(int language, const char* key) { return View[language].Exists(key); }

std::string PACKSOURCE::PathOf(const std::string& name) const
{
  std::string path = Folder + "\\" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool PACKSOURCE::IsFile(const std::string& name) const
{
  DWORD attributes = GetFileAttributesW(Utf8ToWide(PathOf(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PACKSOURCE::IsFolder(const std::string& name) const
{
  DWORD attributes = GetFileAttributesW(Utf8ToWide(PathOf(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asked language by language because variants can name different files. A plain key without
// variants gives the same name four times, and AddName keeps one. Without Setup the list is empty.
std::vector<std::string> PACKSOURCE::AdvertNames()
{
  std::vector<std::string> names;
  if (Setup)
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      std::string name = static_cast<const char*>(Setup->Value(l, "Advertise"));
      if (!name.empty()) AddName(names, name);
    }
  return names;
}

std::vector<std::string> PACKSOURCE::PriceListNames()
{
  std::vector<std::string> names;
  if (Order)
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      STRINGARRAY items = ListItems(Order->Value(l, "Distributor"));
      for (int i = 0; i < items.Count(); i++) {
        // Field 0 of a Distributor item is taken as the file name; the other fields play no part
        // here.
        std::string name = static_cast<const char*>(ItemField(*items.Get(i), 0));
        if (!name.empty()) AddName(names, name);
      }
    }
  return names;
}

void ReadSource(const std::string& folder, PACKSOURCE& source, PACKREPORT& report)
{
  source.Folder = folder;
  DWORD attributes = GetFileAttributesW(Utf8ToWide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    report.Error(folder, 0, "no such folder");
    // Setup and Order stay null then, and the lists stay as they were.
    return;
  }
  source.TopNames = ListTop(folder);
  source.Setup = LoadKeyValueFile(source, "setup.cfg", false, report);
  // A name that leaves the folder is the checks' to report, never read.
  for (const std::string& name : source.AdvertNames()) {
    auto file = IsSafeRelativePath(name.c_str()) ? LoadKeyValueFile(source, name, false, report) : nullptr;
    // A file that is missing, unreadable or turned down leaves no gap, so an index in Adverts need
    // not match one in AdvertNames; KVFILE::Name tells which file it is.
    if (file) source.Adverts.push_back(std::move(file));
  }
  source.Order = LoadKeyValueFile(source, "order.cfg", true, report);
  for (const std::string& name : source.PriceListNames()) {
    auto file = IsSafeRelativePath(name.c_str()) ? LoadKeyValueFile(source, name, true, report) : nullptr;
    if (file) source.PriceLists.push_back(std::move(file));
  }
  source.Product.Folder = "product";
  source.Product.Archive = "setup.fil";
  source.Custom.Folder = "custom";
  source.Custom.Archive = "custom.fil";
  ListArchive(source, source.Product, report);
  ListArchive(source, source.Custom, report);

  for (const char* name : {"LICENSE.TXT", "LIZENZ.TXT", "LICENSEFR.TXT"}) {
    if (!source.IsFile(name)) continue;
    TEXTFILE licence;
    licence.Name = name;
    licence.Path = source.PathOf(name);
    std::string bytes;
    if (!ReadBytes(licence.Path, bytes)) {
      report.Error(name, 0, "cannot be read");
      continue;
    }
    // The mark is removed here because AsText is not used for licences: CR and 0x1A stay in Text,
    // and TextBytes sorts out the line ends when writing.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    licence.Text = bytes;
    source.Licences.push_back(licence);
  }
  if (source.IsFile("SETUPHOOK.dll")) source.Hook = source.PathOf("SETUPHOOK.dll");
}
