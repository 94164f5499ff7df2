#include "unzipper.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "blockahead.h"
#include "fileahead.h"
#include "filesinuse.h"
#include "osys.h"
#include "ovalo.h"
#include "safepath.h"
#include "setuptable.h"
#include "shipment.h"
#include "unattended.h"
#include "widepath.h"
#include "winmisc.h"
#include "zipnames.h"
#include "zipreader.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The items of a setup.cfg list, "\" turned into "/".
std::vector<STRING> Items(const char* list)
{
  STRING text = list ? list : "";
  text.Replace("\\", "/");
  STRINGARRAY listed = ListItems(text);
  std::vector<STRING> items;
  for (int i = 0; i < listed.Count(); i++)
    items.push_back(*listed.Get(i));
  return items;
}

// The question text: the first "%s" of the language string takes the name; no
// other conversion is interpreted, so a translation cannot misuse the argument.
STRING FormatOne(const STRING& format, const char* argument)
{
  STRING text = "";
  bool used = false;
  for (const char* p = format; p && *p; p++) {
    if (p[0] == '%' && p[1] == '%') {
      text.Append("%");
      p++;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      text.Append(argument);
      used = true;
      p++;
    } else {
      text.Append(p, 1);
    }
  }
  return text;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// The error of a file that a running program holds.
bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }
bool Exists(const std::wstring& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
bool IsFolder(const std::wstring& path)
{
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Read-only and hidden as the archive says; 0 for neither (other files keep what creation gave them).
DWORD AttributesOf(const ZIPENTRY& entry)
{
  return (entry.ReadOnly() ? FILE_ATTRIBUTE_READONLY : 0) | (entry.Hidden() ? FILE_ATTRIBUTE_HIDDEN : 0);
}

// Progress within an entry comes about every percent, but not more often than
// every PROGRESSSTEP bytes: smaller entries report none, so they can be filled
// ahead on helper threads without changing what the caller sees.
const unsigned long long PROGRESSSTEP = 1u << 20;

// Writes an entry's bytes to a file and reports progress now and then.
class FILESINK : public ZIPFILESINK {
public:
  FILESINK(HANDLE file, unsigned long long size, EXTRACTPROGRESS progress, void* context)
      : ZIPFILESINK(file), Progress(progress), Context(context)
  {
    Step = size / 100 > PROGRESSSTEP ? size / 100 : PROGRESSSTEP;
    Next = Step;
  }
  bool Write(const void* data, size_t length) override
  {
    if (!ZIPFILESINK::Write(data, length))
      return false;
    if (Progress && Done >= Next) {
      Progress(Context, Done);
      Next = Done + Step;
    }
    return true;
  }

private:
  EXTRACTPROGRESS Progress;
  void* Context;
  unsigned long long Step, Next;
};

// Fills files made ahead, through a decoder of its own.
class FILLER : public AHEADWRITER {
public:
  explicit FILLER(const ZIPREADER& reader) : Reader(reader) {}
  bool Write(size_t index, HANDLE file) override
  {
    ZIPFILESINK sink(file);
    return Reader.Extract(index, sink, Decoder) == nullptr;
  }

private:
  const ZIPREADER& Reader;
  ZIPDECODER Decoder;
};

} // namespace

struct Unzipper::STATE {
  STRING Archive;
  std::vector<STRING> AskOverwrite, Protected;
  ZIPREADER Reader;
  bool Listed = false;
  std::vector<std::string> Names;           // per entry: ANSI, "/" between folders
  std::vector<size_t> Listing;              // the entries First and Next hand out, in order
  std::vector<bool> NameOk;                 // false: the code page cannot hold the name
  std::unordered_map<std::string, size_t> Index; // name -> first entry of that name
  size_t Cursor = 0;
  unsigned long long Total = 0;
  EXTRACTJOURNAL* Journal = nullptr;
  bool Announced = false;                   // the journal names what the entries create
  EXTRACTPROGRESS Progress = nullptr;
  void* ProgressContext = nullptr;
  std::unordered_set<std::wstring> KnownFolders; // folders seen to exist, to spare lookups
  std::string Destination;                  // the last destination folder and its long form
  std::wstring DestinationLong;
  bool DestinationNew = false;              // made by this Unzipper: only its files are in it
  unsigned TempCounter = 0;
  bool LeftAlone = false;                   // the last Extract left a file alone by rule
  std::wstring NewFile;                     // where the last Extract put the new file
  std::unique_ptr<BLOCKAHEAD> Blocks;       // Zstandard blocks decoded ahead, when the archive has any
  std::unique_ptr<FILEAHEAD> Ahead; // last: its unused files go before the rest is released

  long Find(const char* name) const;
  HANDLE TakeAhead(size_t index, const std::wstring& base, bool& filled);
  void ClearConflicts(const std::wstring& base, const std::string& relative);
  bool LeaveAlone(const char* name, const std::wstring& target);
  void MakeDestination(const std::string& folder);
  bool MakeFolder(const std::wstring& wide, const std::string& ansi);
  bool MakeParents(const std::wstring& base, const std::string& ansibase, const std::string& name);
  std::wstring TempName(const std::wstring& folder);
  bool WriteNew(size_t index, const std::wstring& path, const char* entry, HANDLE file, bool filled, bool& exists);
  bool WriteOver(size_t index, const std::wstring& path, const std::string& ansipath, const char* entry);
  bool ReplaceLater(const std::wstring& temp, const std::string& ansitemp, const std::string& ansipath,
                    const char* entry);
  bool Write(HANDLE file, const std::wstring& path, size_t index, const char* entry);
};

long Unzipper::STATE::Find(const char* name) const
{
  // The caller extracts in listing order: the entry Next gave last is the usual one.
  if (Cursor >= 1 && Cursor - 1 < Listing.size() && Names[Listing[Cursor - 1]] == name)
    return (long)Listing[Cursor - 1];
  auto it = Index.find(name);
  return it == Index.end() ? -1 : (long)it->second;
}

// The file made ahead for this entry, if any. Files are made ahead only while
// the caller walks the listing in order (each entry right after Next gave it).
HANDLE Unzipper::STATE::TakeAhead(size_t index, const std::wstring& base, bool& filled)
{
  filled = false;
  bool inorder = Cursor >= 1 && Cursor - 1 < Listing.size() && Listing[Cursor - 1] == index;
  if (!Ahead) {
    if (!inorder)
      return INVALID_HANDLE_VALUE;
    std::vector<AHEADENTRY> ahead(Names.size());
    const std::vector<ZIPENTRY>& entries = Reader.Entries();
    // Every name and every level on the way to one, in the case first written:
    // a name also written in another case is no name of its own on the disk.
    std::unordered_map<std::wstring, std::wstring> spelt;
    std::unordered_set<std::wstring> twofold;
    for (size_t i : Listing) {
      if (!NameOk[i])
        continue;
      std::string relative = Names[i];
      for (char& c : relative)
        if (c == '/')
          c = '\\';
      std::wstring path = L"\\" + AnsiToWide(relative);
      if (path.back() == L'\\')
        path.pop_back();
      for (size_t cut = path.find(L'\\', 1);; cut = path.find(L'\\', cut + 1)) {
        std::wstring level = path.substr(0, cut);
        auto known = spelt.emplace(FILEAHEAD::Key(level), level);
        if (!known.second && known.first->second != level)
          twofold.insert(known.first->first);
        if (cut == std::wstring::npos)
          break;
      }
      if (entries[i].IsFolder() || !IsSafeRelativePath(Names[i].c_str()))
        continue;
      ahead[i].Path = std::move(path);
      // Zstandard entries are written by the caller, from their block decoded ahead: filled
      // ahead, most would lie beyond the two blocks held in memory.
      ahead[i].Fill = entries[i].Size < PROGRESSSTEP && entries[i].Method != ZIPZSTD;
    }
    for (size_t i : Listing)
      ahead[i].CaseUnique = !ahead[i].Path.empty() && !twofold.count(FILEAHEAD::Key(ahead[i].Path));
    Ahead.reset(new FILEAHEAD(std::move(ahead), Listing, !Announced,
                              [this] { return std::make_unique<FILLER>(Reader); }));
  }
  if (Ahead->Running() && Ahead->Base() != base)
    Ahead->Stop();
  if (inorder) {
    Ahead->Reached(Cursor);
    Ahead->Start(base, Cursor, DestinationNew);
  }
  return Ahead->Take(index, filled);
}

// A file made ahead for a later entry at this entry's path (or on the way to
// it) would look like a file that was there before: the files made ahead go.
void Unzipper::STATE::ClearConflicts(const std::wstring& base, const std::string& relative)
{
  if (!Ahead || !Ahead->Running())
    return;
  std::wstring wide = L"\\" + AnsiToWide(relative);
  bool file = wide.back() != L'\\';
  if (!file)
    wide.pop_back();
  std::vector<std::wstring> paths;
  for (size_t i = 1; i <= wide.size(); i++)
    if (i == wide.size() || wide[i] == L'\\')
      paths.push_back(base + wide.substr(0, i));
  if (!Ahead->Clear(paths, file)) {
    LogPrintf("Unzipper::Extract %s: files made ahead are removed, one is in the way\n", relative.c_str());
    Ahead->Stop();
  }
}

bool Unzipper::STATE::LeaveAlone(const char* name, const std::wstring& target)
{
  for (const STRING& item : Protected)
    if (ItemField(item, 0) == name && Exists(target)) {
      LogPrintf("Unzipper::Extract %s is protected and exists: left alone\n", name);
      return true;
    }
  for (const STRING& item : AskOverwrite) {
    if (ItemField(item, 0) != name || !Exists(target))
      continue;
    STRING display = ItemField(item, 1);
    STRING text = FormatOne(OSYS::GetStringFromResource(2992), display.NotNull() ? (const char*)display : name);
    // Unattended, nobody answers: the file with the user's own changes stays.
    bool yes = !Unattended() && AskYesNo(GetActiveWindow(), OSYS::GetStringFromResource(2993), text) != 0;
    LogPrintf("Unzipper::Extract %s exists; replace it: %s\n", name, yes ? "yes" : "no");
    return !yes;
  }
  return false;
}

bool Unzipper::STATE::MakeFolder(const std::wstring& wide, const std::string& ansi)
{
  if (KnownFolders.count(wide))
    return true;
  // A folder the helpers made for a file ahead counts as made now, when the caller needs it.
  if (Ahead ? Ahead->MakeFolder(wide) : CreateDirectoryW(wide.c_str(), nullptr) != 0) {
    if (Journal)
      Journal->FolderCreated(ansi.c_str());
  } else if (!IsFolder(wide)) {
    LogPrintf("Unzipper::Extract cannot create the folder %s (error %lu)\n", ansi.c_str(), GetLastError());
    return false;
  }
  KnownFolders.insert(wide);
  return true;
}

void Unzipper::STATE::MakeDestination(const std::string& folder)
{
  // Every missing level from left to right; the separator after a drive letter is not a level.
  for (size_t i = 0; i <= folder.size(); i++) {
    if (i < folder.size() && !(IsSeparator(folder[i]) && i != 2))
      continue;
    std::string level = folder.substr(0, i);
    if (level.empty() || IsSeparator(level.back()) || (level.size() == 2 && level[1] == ':'))
      continue;
    std::wstring wide = LongPath(level);
    // The last level is the destination.
    DestinationNew = !wide.empty() && !KnownFolders.count(wide) && !IsFolder(wide) && MakeFolder(wide, level);
  }
}

// The folders on an entry's path below the destination, a folder entry's own included.
bool Unzipper::STATE::MakeParents(const std::wstring& base, const std::string& ansibase, const std::string& name)
{
  std::wstring wide = base;
  std::string ansi = ansibase;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] != '/')
      continue;
    std::string component = name.substr(start, i - start);
    wide += L"\\" + AnsiToWide(component);
    ansi += "\\" + component;
    if (!MakeFolder(wide, ansi))
      return false;
    start = i + 1;
  }
  return true;
}

std::wstring Unzipper::STATE::TempName(const std::wstring& folder)
{
  wchar_t name[40];
  swprintf(name, 40, L"\\~unz%lx_%x.tmp", GetCurrentProcessId(), ++TempCounter);
  return folder + name;
}

// Writes the entry into the open file at path; a file that failed is closed and removed.
bool Unzipper::STATE::Write(HANDLE file, const std::wstring& path, size_t index, const char* entry)
{
  const ZIPENTRY& e = Reader.Entries()[index];
  FILESINK sink(file, e.Size, Progress, ProgressContext);
  BLOCKAHEAD::HELD held = Blocks && e.Method == ZIPZSTD ? Blocks->Get(index) : BLOCKAHEAD::HELD();
  const unsigned char* decoded = held.Bytes;
  bool written = true;
  // Decoded ahead: written in steps, so that progress within the entry comes as it would.
  for (size_t at = 0; decoded && written && at < e.Size; at += PROGRESSSTEP)
    written = sink.Write(decoded + at, (size_t)std::min<unsigned long long>(PROGRESSSTEP, e.Size - at));
  if (!decoded)
    written = Reader.Extract(index, sink);
  if (!written) {
    if (sink.Error)
      LogPrintf("Unzipper::Extract %s: write error %lu\n", entry, sink.Error);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return false;
  }
  return true;
}

// A file that does not exist yet (or was made ahead for this entry, then file
// is its handle, already written when filled): written in place, removed again
// when it fails, closed behind.
bool Unzipper::STATE::WriteNew(size_t index, const std::wstring& path, const char* entry, HANDLE file, bool filled,
                               bool& exists)
{
  bool ahead = file != INVALID_HANDLE_VALUE;
  if (!ahead)
    file = Ahead ? Ahead->CreateNew(index, path) : CreateNewFile(path);
  exists = false;
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || Exists(path);
    if (!exists)
      LogPrintf("Unzipper::Extract %s cannot be created (error %lu)\n", entry, error);
    return false;
  }
  if (!filled && !Write(file, path, index, entry))
    return false;
  if (ahead && !Ahead->Keep(file)) {
    LogPrintf("Unzipper::Extract %s cannot be kept (error %lu)\n", entry, GetLastError());
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return false;
  }
  const ZIPENTRY& e = Reader.Entries()[index];
  if (!Ahead || !Ahead->Close(file, e.Modified(), AttributesOf(e), path))
    FILEAHEAD::CloseNow(file, e.Modified(), AttributesOf(e), path);
  return true;
}

// A file that exists: the new one goes to a temporary name and replaces the
// old one only once it is complete and checked.
bool Unzipper::STATE::WriteOver(size_t index, const std::wstring& path, const std::string& ansipath,
                                const char* entry)
{
  if (IsFolder(path)) {
    LogPrintf("Unzipper::Extract %s: a folder of that name is in the way\n", entry);
    return false;
  }
  std::wstring folder = path.substr(0, path.rfind(L'\\'));
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; attempt++) {
    temp = TempName(folder);
    file = CreateNewFile(temp);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    LogPrintf("Unzipper::Extract %s: no temporary file beside it (error %lu)\n", entry, GetLastError());
    return false;
  }
  std::string ansifolder = ansipath.substr(0, ansipath.rfind('\\') + 1);
  std::string ansitemp = ansifolder + WideToAnsi(temp.substr(temp.rfind(L'\\') + 1));
  if (Journal)
    Journal->TemporaryWriting(ansitemp.c_str());
  if (!Write(file, temp, index, entry))
    return false;
  FILETIME modified = Reader.Entries()[index].Modified();
  SetFileTime(file, nullptr, nullptr, &modified);
  CloseHandle(file);

  DWORD old = Attributes(path);
  if (Journal) {
    // The old file stays, under a temporary name in the same folder, for the journal to restore.
    std::wstring kept;
    bool moved = false;
    for (int attempt = 0; attempt < 100 && !moved; attempt++) {
      kept = TempName(folder);
      // Only a free name is announced: the journal would put back whatever it names.
      if (Attributes(kept) != INVALID_FILE_ATTRIBUTES)
        continue;
      Journal->FileKeeping(ansipath.c_str(), (ansifolder + WideToAnsi(kept.substr(kept.rfind(L'\\') + 1))).c_str());
      moved = MoveFileExW(path.c_str(), kept.c_str(), 0) != 0;
      if (!moved && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
        break;
    }
    if (!moved) {
      DWORD error = GetLastError();
      if (InUse(error))
        return ReplaceLater(temp, ansitemp, ansipath, entry);
      LogPrintf("Unzipper::Extract %s: the old file cannot be moved aside (error %lu)\n", entry, error);
      DeleteFileW(temp.c_str());
      return false;
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), 0)) {
      LogPrintf("Unzipper::Extract %s: the new file cannot take its place (error %lu)\n", entry, GetLastError());
      MoveFileExW(kept.c_str(), path.c_str(), 0);
      DeleteFileW(temp.c_str());
      return false;
    }
    std::string keptpath = ansifolder + WideToAnsi(kept.substr(kept.rfind(L'\\') + 1));
    Journal->FileReplaced(ansipath.c_str(), keptpath.c_str());
    return true;
  }
  // A read-only or hidden old file would refuse to be replaced.
  if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
    SetFileAttributesW(path.c_str(), old & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    if (old != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(path.c_str(), old);
    if (InUse(error))
      return ReplaceLater(temp, ansitemp, ansipath, entry);
    LogPrintf("Unzipper::Extract %s: the old file cannot be replaced (error %lu)\n", entry, error);
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// The old file is held by a running program: the new one, complete beside it,
// takes its place at the next restart.
bool Unzipper::STATE::ReplaceLater(const std::wstring& temp, const std::string& ansitemp, const std::string& ansipath,
                                   const char* entry)
{
  LogPrintf("Unzipper::Extract %s is in use\n", entry);
  if (Journal)
    Journal->ReplacingAtRestart(ansipath.c_str(), ansitemp.c_str());
  if (!ReplaceAtRestart(ansitemp.c_str(), ansipath.c_str())) {
    DeleteFileW(temp.c_str());
    return false;
  }
  NewFile = temp;
  return true;
}

Unzipper::Unzipper(const char* archive, const char* askoverwrite, const char* protectedfiles) : State(new STATE)
{
  State->Archive = archive ? archive : "";
  State->AskOverwrite = Items(askoverwrite);
  State->Protected = Items(protectedfiles);
  bool error = !Shipment.OpenArchive(State->Reader, State->Archive);
  AssertCheck(error == false, "error==FALSE", __FILE__, __LINE__, State->Archive, 0);
  if (error)
    return;
  State->Listed = true;
  const std::vector<ZIPENTRY>& entries = State->Reader.Entries();
  State->Names.resize(entries.size());
  State->NameOk.resize(entries.size());
  State->Index.reserve(entries.size());
  State->Listing.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    State->NameOk[i] = ZipNameToAnsi(entries[i], State->Names[i]);
    // An empty name would read as the end of the listing and hide the entries after it.
    if (State->Names[i].empty()) {
      LogPrintf("Unzipper::Unzipper entry %u of %s has no name and is left out\n", (unsigned)i,
                (const char*)State->Archive);
      continue;
    }
    State->Listing.push_back(i);
    State->Index.emplace(State->Names[i], i);
    State->Total += entries[i].Size;
    if (entries[i].Method == ZIPZSTD && !State->Blocks)
      State->Blocks.reset(new BLOCKAHEAD(State->Reader));
  }
}

Unzipper::~Unzipper() { delete State; }

unsigned long long Unzipper::First(STRING& name)
{
  State->Cursor = 0;
  Next(name);
  return 0;
}

unsigned long long Unzipper::Next(STRING& name)
{
  size_t at = State->Cursor;
  if (at >= State->Listing.size()) {
    name = "";
    State->Cursor = State->Listing.size() + 1;
    return 0;
  }
  size_t i = State->Listing[at];
  name = State->Names[i].c_str();
  State->Cursor = at + 1;
  return State->Reader.Entries()[i].Size;
}

unsigned long long Unzipper::Total() const { return State->Total; }

void Unzipper::SetJournal(EXTRACTJOURNAL* journal, bool announced)
{
  State->Journal = journal;
  State->Announced = journal && announced;
}

void Unzipper::SetProgress(EXTRACTPROGRESS progress, void* context)
{
  State->Progress = progress;
  State->ProgressContext = context;
}

bool Unzipper::LeftAlone() const { return State->LeftAlone; }

int Unzipper::Extract(const char* name, const char* folder)
{
  State->LeftAlone = false;
  if (!name || !folder || !*folder) {
    LogPrintf("Unzipper::Extract %s: no entry name or folder\n", NullGuard(name, "name"));
    return 0;
  }
  long index = State->Find(name);
  if (index < 0) {
    LogPrintf("Unzipper::Extract %s is not in %s\n", name, (const char*)State->Archive);
    return 0;
  }
  if (!State->NameOk[index]) {
    LogPrintf("Unzipper::Extract %s: the name cannot be written in this system's code page\n", name);
    return 0;
  }
  if (!IsSafeRelativePath(name)) {
    LogPrintf("Unzipper::Extract %s: the name could leave the destination folder or names a device; "
              "not written\n", name);
    return 0;
  }
  std::string dest = folder;
  // The caller gives the same folder every time: it is made and resolved once.
  if (dest != State->Destination || !State->KnownFolders.count(State->DestinationLong)) {
    State->MakeDestination(dest);
    State->Destination = dest;
    State->DestinationLong = LongPath(dest);
    if (State->DestinationLong.empty()) {
      LogPrintf("Unzipper::Extract %s: the folder %s cannot be resolved\n", name, folder);
      return 0;
    }
    if (IsFolder(State->DestinationLong))
      State->KnownFolders.insert(State->DestinationLong);
  }
  const std::wstring& base = State->DestinationLong;
  // The paths the journal sees: the folder as given, "\\", the name with "\\" between folders.
  std::string ansibase = dest;
  if (IsSeparator(ansibase.back()))
    ansibase.pop_back();
  std::string relative = name;
  for (char& c : relative)
    if (c == '/')
      c = '\\';
  std::string ansipath = ansibase + "\\" + relative;
  std::wstring target = base + L"\\" + AnsiToWide(relative);
  if (!relative.empty() && relative.back() == '\\')
    target.pop_back();

  const ZIPENTRY& entry = State->Reader.Entries()[index];
  if (State->Blocks && entry.Method == ZIPZSTD)
    State->Blocks->Reached(index);
  // A file made ahead did not exist before, so no rule for existing files applies to it.
  bool filled = false;
  HANDLE ahead = State->TakeAhead(index, base, filled);
  if (ahead == INVALID_HANDLE_VALUE) {
    State->ClearConflicts(base, relative);
    if (State->LeaveAlone(name, target)) {
      State->LeftAlone = true;
      return 1;
    }
  }
  if (entry.IsFolder())
    return State->MakeParents(base, ansibase, name) ? 1 : 0;
  if (!State->MakeParents(base, ansibase, name)) {
    State->KnownFolders.clear();
    if (ahead != INVALID_HANDLE_VALUE) {
      CloseHandle(ahead);
      DeleteFileW(target.c_str());
    }
    return 0;
  }
  bool exists = false;
  if (State->WriteNew(index, target, name, ahead, filled, exists)) {
    if (State->Journal)
      State->Journal->FileCreated(ansipath.c_str());
    return 1;
  }
  if (!exists) {
    State->KnownFolders.clear();
    return 0;
  }
  // The old file may be one of this archive's, still being closed.
  if (State->Ahead)
    State->Ahead->Drain();
  State->NewFile = target;
  if (!State->WriteOver(index, target, ansipath, name))
    return 0;
  if (DWORD attributes = AttributesOf(entry))
    SetFileAttributesW(State->NewFile.c_str(), attributes);
  return 1;
}
