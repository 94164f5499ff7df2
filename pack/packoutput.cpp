/*
 * Plans the files of a shipment and writes them to disk. PlanShipment lists them as SHIPFILE
 * entries, which WriteShipment then works through, converting tables and texts to their code
 * pages, copying programs and packing archives. The files are built in a temporary folder beside
 * the target, which is renamed only when all of them are written; a failure on the way removes it.
 * The plan points into the PACKSOURCE, which must outlive it unchanged. RefusedOutput is a
 * separate test of whether an existing folder may be used as the target.
 */
#include "packoutput.h"

#include "packrun.h"
#include "packtext.h"
#include "safepath.h"
#include "setuptable.h"
#include "utf8path.h"

namespace {

bool SameText(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str(), 1) == 0; }

// Names in the plan use forward slashes, while paths on disk use backslashes; Backslashed is the
// way back.
std::string Slashed(std::string name)
{
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

std::string Backslashed(std::string path)
{
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Add has already slashed the names in the plan, so only the name asked for needs converting:
// docs\a.txt matches a planned docs/a.txt.
bool Planned(const std::vector<SHIPFILE>& plan, const std::string& name)
{
  for (const SHIPFILE& file : plan)
    if (SameText(file.Name, Slashed(name))) return true;
  return false;
}

void Add(std::vector<SHIPFILE>& plan, const std::string& name, SHIPKIND kind, const std::string& source)
{
  SHIPFILE file;
  file.Name = Slashed(name);
  file.Kind = kind;
  file.Source = source;
  plan.push_back(file);
}

std::wstring Wide(const std::string& path) { return Utf8ToWide(path); }

bool IsFolder(const std::string& path)
{
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFolders(const std::string& path)
{
  if (IsFolder(path)) return true;
  size_t cut = path.find_last_of('\\');
  // Parents are made first. The limit of 2 stops the recursion at the drive: for C:\a\b the cut is
  // at 4 and C:\a is made, whose own cut at 2 goes no further.
  if (cut != std::string::npos && cut > 2 && !MakeFolders(path.substr(0, cut))) return false;
  // The second test accepts a folder that someone else created since the first one.
  return CreateDirectoryW(Wide(path).c_str(), nullptr) || IsFolder(path);
}

// Has to run before any other system call, cleanup included, that could replace the thread's error
// code.
std::string LastError()
{
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why it is released with LocalFree. Its messages end
  // with a line break, trimmed below so that the text fits into one line.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? WideToUtf8(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
  // CREATE_NEW fails when the file exists, so two plan entries with the same name cannot silently
  // overwrite each other. The copy in WriteShipFile passes TRUE for the same effect.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // CloseHandle stands first so that the handle is closed even when the writing failed.
  return CloseHandle(file) && ok;
}

// The time a file gets: the fixed one, else that of the file it was made from.
bool SetTime(const std::string& path, const std::string& source, const SHIPOPTIONS& options)
{
  FILETIME time;
  if (options.FixedTime) {
    // FILETIME counts units of 100 nanoseconds from 1601, and 11644473600 seconds lie between then
    // and 1970. A Time of 0 thus becomes 116444736000000000, split into two halves of 32 bits
    // below.
    unsigned long long ticks = (static_cast<unsigned long long>(options.Time) + 11644473600ULL) * 10000000ULL;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  } else {
    WIN32_FILE_ATTRIBUTE_DATA status;
    if (!GetFileAttributesExW(Wide(source).c_str(), GetFileExInfoStandard, &status)) return false;
    time = status.ftLastWriteTime;
  }
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only the time of the last write is set; the two null pointers leave creation and access times
  // alone.
  bool ok = SetFileTime(file, nullptr, nullptr, &time) != 0;
  return CloseHandle(file) && ok;
}

// Lines in their code pages, each ended by CR LF.
bool TableBytes(const PACKSOURCE& source, const KVFILE& table, std::string& bytes)
{
  for (const KVLINE& line : table.Lines) {
    // A line that belongs to no language has a negative index and takes the code page of the first
    // language, so Languages must not be empty.
    unsigned codepage = source.Languages[line.Language >= 0 ? line.Language : 0].CodePage;
    std::string converted;
    if (!ToCodePage(line.Text, codepage, converted)) return false;
    bytes += converted + "\r\n";
  }
  return true;
}

bool TextBytes(const std::string& text, unsigned codepage, std::string& bytes)
{
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string line = text.substr(start, end - start);
    // Dropping the carriage return first keeps a line that already ended in CR LF from getting two
    // of them.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string converted;
    if (!ToCodePage(line, codepage, converted)) return false;
    // A last line without a line break stays without one: a, LF, b becomes a, CR LF, b.
    bytes += converted + (ended ? "\r\n" : "");
    start = end + 1;
  }
  return true;
}

bool WriteShipFile(const SHIPFILE& file, const PACKSOURCE& source, const std::string& path, const SHIPOPTIONS& options,
               std::string& error)
{
  std::string bytes;
  bool ok = true;
  // The kind decides which pointer of the entry is used: Table, Text or Archive, set by
  // PlanShipment right after adding the entry.
  switch (file.Kind) {
  case SHIP_PROGRAM:
  case SHIP_COPY:
    ok = CopyFileW(Wide(file.Source).c_str(), Wide(path).c_str(), TRUE) != 0;
    break;
  case SHIP_TABLE:
    ok = TableBytes(source, *file.Table, bytes) && WriteBytes(path, bytes);
    break;
  case SHIP_TEXT:
    ok = TextBytes(file.Text->Text, LicenceCodePage(source, file.Text->Name), bytes) && WriteBytes(path, bytes);
    break;
  case SHIP_ARCHIVE: {
    ZIPOPTIONS zip;
    zip.FixedTime = options.FixedTime;
    zip.Time = options.Time;
    zip.Threads = options.Threads;
    zip.Progress = options.Progress;
    zip.Compression = options.Compression;
    STRING why;
    if (!WriteZip(path.c_str(), file.Archive->Items, zip, why)) {
      // WriteZip gives its own reason, so this case returns at once instead of asking LastError
      // below.
      error = file.Name + ": " + NullGuard(why, "WriteZip");
      return false;
    }
    break;
  }
  }
  // Without a fixed time, copies already carry their source's time, since CopyFileW keeps it, and
  // archives have no single source file to take one from. Tables and texts are newly written and
  // need it set.
  if (ok && (options.FixedTime || file.Kind == SHIP_TABLE || file.Kind == SHIP_TEXT))
    ok = SetTime(path, file.Source, options);
  if (!ok) error = file.Name + ": " + LastError();
  return ok;
}

} // namespace

unsigned LicenceCodePage(const PACKSOURCE& source, const std::string& name)
{
  for (const PACKLANGUAGE& language : source.Languages)
    if (SameText(language.Licence, name)) return language.CodePage;
  // A licence that no language names falls back to the first language's code page.
  return source.Languages[0].CodePage;
}

std::vector<SHIPFILE> PlanShipment(PACKSOURCE& source, const std::string& programs)
{
  std::vector<SHIPFILE> plan;
  Add(plan, "setup.exe", SHIP_PROGRAM, programs + "\\setup.exe");
  for (const PACKLANGUAGE& language : source.Languages)
    Add(plan, language.Library, SHIP_PROGRAM, programs + "\\" + language.Library);
  auto table = [&](const KVFILE* file) {
    // Tables are optional: a null pointer adds nothing to the plan.
    if (!file) return;
    Add(plan, file->Name, SHIP_TABLE, file->Path);
    plan.back().Table = file;
  };
  table(source.Setup.get());
  for (auto& advert : source.Adverts) table(advert.get());
  table(source.Order.get());
  for (auto& list : source.PriceLists) table(list.get());
  for (const TEXTFILE& licence : source.Licences) {
    Add(plan, licence.Name, SHIP_TEXT, licence.Path);
    // This is the address of an element of source.Licences, so that vector must not grow or shrink
    // while the plan is in use.
    plan.back().Text = &licence;
  }
  for (const PACKARCHIVE* archive : {&source.Product, &source.Custom})
    if (archive->Present) {
      Add(plan, archive->Archive, SHIP_ARCHIVE, "");
      plan.back().Archive = archive;
    }
  if (!source.Hook.empty()) Add(plan, "SETUPHOOK.dll", SHIP_COPY, source.Hook);
  // Files CopyToDest copies from the shipment that the maker puts beside setup.cfg.
  if (source.Setup)
    for (int l = 0; l < PACK_LANGUAGES; l++) {
      STRINGARRAY items = ListItems(source.Setup->Value(l, "CopyToDest"));
      for (int i = 0; i < items.Count(); i++) {
        std::string name = static_cast<const char*>(*items.Get(i));
        // The same file may be listed for several languages; Planned lets it in once and also
        // skips files that the shipment already holds. Names that are not in the source folder are
        // passed over here without a message.
        if (IsSafeRelativePath(name.c_str()) && !Planned(plan, name) && source.IsFile(name))
          Add(plan, name, SHIP_COPY, source.PathOf(name));
      }
    }
  return plan;
}

// Returns the reason for refusing, or an empty text when the folder may be used. A path that does
// not exist and an empty folder both pass.
std::string RefusedOutput(const std::string& out)
{
  DWORD attributes = GetFileAttributesW(Wide(out).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a file";
  bool empty = true;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Wide(out + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // Even an empty folder lists the entries . and .., so only another name makes it count as
      // filled.
      empty = empty && (name == L"." || name == L"..");
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (empty) return "";
  // All three files must be there, which keeps a mistyped --out from hitting some unrelated
  // folder.
  for (const char* name : {"setup.exe", "setup.cfg", "setup.fil"})
    if (!Exists(out + "\\" + name))
      return "it holds files but no earlier shipment (no setup.exe, setup.cfg and setup.fil)";
  return "";
}

bool WriteShipment(const std::vector<SHIPFILE>& plan, const PACKSOURCE& source, const std::string& out,
                   const SHIPOPTIONS& options, std::string& error)
{
  // The temporary folder is a sibling of the target, so the final rename stays on one volume. The
  // process id keeps two runs at the same time apart.
  const std::string fresh = out + ".new." + std::to_string(GetCurrentProcessId());
  size_t cut = out.find_last_of('\\');
  if (cut != std::string::npos && !MakeFolders(out.substr(0, cut))) {
    error = out.substr(0, cut) + ": " + LastError();
    return false;
  }
  // Clears what an earlier run with the same process id may have left, as CreateDirectoryW fails
  // on an existing folder.
  DeleteTree(Wide(fresh));
  if (!CreateDirectoryW(Wide(fresh).c_str(), nullptr)) {
    error = fresh + ": " + LastError();
    return false;
  }
  for (const SHIPFILE& file : plan) {
    std::string path = fresh + "\\" + Backslashed(file.Name);
    size_t folder = path.find_last_of('\\');
    // A planned name can contain folders, such as docs/a.txt, which must exist before the file is
    // written.
    if (!MakeFolders(path.substr(0, folder))) {
      error = file.Name + ": " + LastError();
      DeleteTree(Wide(fresh));
      return false;
    }
    if (!WriteShipFile(file, source, path, options, error)) {
      DeleteTree(Wide(fresh));
      return false;
    }
  }
  if (!MoveFileW(Wide(fresh).c_str(), Wide(out).c_str())) {
    // The error text is taken before DeleteTree, whose own system calls could change the error
    // code.
    error = out + ": " + LastError();
    DeleteTree(Wide(fresh));
    return false;
  }
  return true;
}
