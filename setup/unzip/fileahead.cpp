#include "fileahead.h"

#include <algorithm>

#include "widepath.h"

namespace {

// How far the helpers run ahead of the caller, in entries and in open files.
const size_t AHEAD = 1024, MAXOPEN = 256;
// One helper that only creates files, unless a folder gets many files:
// creating a file in a large folder costs the creating thread time that grows
// with the folder (Wine reads the folder for every new name), and more threads
// share that; otherwise they only wait for one another in the system. Helpers
// that also fill files inflate meanwhile, which gains from more threads, up to
// three: beyond, they queue for the wineserver, which serves one request at a
// time (measured with bench/extract).
const int HELPERS = 1, HELPERSFORLARGEFOLDERS = 3, FILLINGHELPERS = 3;
const size_t LARGEFOLDER = 1000;
// Finished files waiting to be closed.
const size_t MAXCLOSING = 256;

} // namespace

HANDLE CreateNewFile(const std::wstring& path, DWORD access)
{
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

namespace {

bool DeleteOnClose(HANDLE file, bool remove)
{
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

} // namespace

bool FILEAHEAD::Keep(HANDLE file) const { return !Mark || DeleteOnClose(file, false); }

FILEAHEAD::FILEAHEAD(std::vector<AHEADENTRY> entries, const std::vector<size_t>& listing, bool mark,
                     AHEADWRITERS writers)
    : Entries(std::move(entries)), Listing(listing), Mark(mark), Writers(std::move(writers)),
      Slot(Entries.size(), OPEN)
{
  InitializeConditionVariable(&Changed);
  std::unordered_map<std::wstring, size_t> perfolder;
  size_t largest = 0;
  bool fill = false;
  for (AHEADENTRY& entry : Entries) {
    entry.Fill = entry.Fill && Writers;
    fill = fill || entry.Fill;
    if (!entry.Path.empty())
      largest = std::max(largest, ++perfolder[Key(entry.Path.substr(0, entry.Path.rfind(L'\\')))]);
  }
  Helpers = largest > LARGEFOLDER ? HELPERSFORLARGEFOLDERS : HELPERS;
  if (fill) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    int processors = (int)system.dwNumberOfProcessors;
    Helpers = std::max(Helpers, std::min(FILLINGHELPERS, processors > 1 ? processors : 1));
  }
}

FILEAHEAD::~FILEAHEAD() { Stop(); }

std::wstring FILEAHEAD::Key(const std::wstring& path)
{
  std::wstring key = path;
  if (!key.empty())
    CharUpperBuffW(&key[0], (DWORD)key.size());
  return key;
}

void FILEAHEAD::Start(const std::wstring& base, size_t from, bool basenew)
{
  if (Running())
    return;
  if (base != BasePath)
    BaseUnix = UnixForm(base);
  BasePath = base;
  if (basenew && !BaseUnix.empty())
    NewFolders[Key(base)] = BaseUnix;
  Next = CallerAt = from;
  Stopping = false;
  for (int i = 0; i < Helpers; i++)
    if (HANDLE thread = OSYS::CreateThread(Run, this))
      Threads.push_back(thread);
}

void FILEAHEAD::Stop()
{
  if (!Running())
    return;
  Lock.Enter();
  Stopping = true;
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
  for (HANDLE thread : Threads)
    OSYS::WaitThread(thread);
  Threads.clear();
  for (auto& made : Made) {
    CloseHandle(made.second);
    DeleteFileW((BasePath + Entries[made.first].Path).c_str());
    Slot[made.first] = OPEN;
  }
  Made.clear();
  Reserved.clear();
  // Deepest first; a folder that is not empty now was needed after all.
  std::vector<std::wstring> folders;
  for (const auto& folder : Folders)
    folders.push_back(folder.second);
  std::sort(folders.begin(), folders.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& folder : folders)
    if (RemoveDirectoryW(folder.c_str()))
      NewFolders.erase(Key(folder));
  Folders.clear();
}

void FILEAHEAD::CloseNow(HANDLE file, FILETIME modified, DWORD attributes, const std::wstring& path)
{
  SetFileTime(file, nullptr, nullptr, &modified);
  CloseHandle(file);
  if (attributes && !SetFileAttributesW(path.c_str(), attributes))
    LogPrintf("FILEAHEAD::Close attributes not set (error %lu)\n", GetLastError());
}

bool FILEAHEAD::Close(HANDLE file, FILETIME modified, DWORD attributes, const std::wstring& path)
{
  if (!Running())
    return false;
  Lock.Enter();
  while (Closing.size() >= MAXCLOSING)
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
  Closing.push_back({file, modified, attributes, attributes ? path : std::wstring()});
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
  return true;
}

void FILEAHEAD::Drain()
{
  Lock.Enter();
  while (!Closing.empty() || BeingClosed)
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
  Lock.Leave();
}

void FILEAHEAD::Reached(size_t position)
{
  Lock.Enter();
  CallerAt = position;
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
}

HANDLE FILEAHEAD::Take(size_t index, bool& filled)
{
  filled = false;
  if (index >= Slot.size())
    return INVALID_HANDLE_VALUE;
  Lock.Enter();
  // Waiting for the helper that makes this file: meanwhile the caller closes files.
  while (Slot[index] == BUSY) {
    if (Closing.empty()) {
      SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
      continue;
    }
    CloseQueued();
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  if (Slot[index] == MADE || Slot[index] == FILLED) {
    filled = Slot[index] == FILLED;
    file = Made[index];
    Made.erase(index);
    Reserved.erase(Key(BasePath + Entries[index].Path));
    WakeAllConditionVariable(&Changed);
  }
  Slot[index] = PASSED;
  Lock.Leave();
  return file;
}

// Folders are made under the lock by the helpers and the caller alike, so a
// folder is always either the helpers' (and handed over here) or not.
bool FILEAHEAD::MakeFolder(const std::wstring& folder)
{
  Lock.Enter();
  bool claimed = Folders.erase(Key(folder)) != 0;
  bool created = !claimed && CreateDirectoryW(folder.c_str(), nullptr);
  DWORD error = GetLastError();
  if (created)
    FolderMade(folder);
  Lock.Leave();
  SetLastError(error);
  return claimed || created;
}

// Called with the lock held: folder is new, in the case written; its Unix form
// is known when its parent's is.
void FILEAHEAD::FolderMade(const std::wstring& folder)
{
  size_t cut = folder.rfind(L'\\');
  std::wstring parent = Key(folder.substr(0, cut));
  auto known = NewFolders.find(parent);
  const std::wstring& unixparent = known != NewFolders.end() ? known->second
                                   : parent == Key(BasePath) ? BaseUnix
                                                             : std::wstring();
  if (!unixparent.empty())
    NewFolders[Key(folder)] = unixparent + folder.substr(cut);
}

bool FILEAHEAD::Clear(const std::vector<std::wstring>& paths, bool file)
{
  std::unordered_set<std::wstring> keys;
  for (const std::wstring& path : paths)
    keys.insert(Key(path));
  Lock.Enter();
  bool clear = !file || paths.empty() || !Folders.count(Key(paths.back()));
  for (const std::wstring& key : keys)
    clear = clear && !Reserved.count(key);
  if (clear) {
    CallerKeys.swap(keys);
    CallerFile = file && !paths.empty() ? Key(paths.back()) : std::wstring();
  }
  Lock.Leave();
  return clear;
}

// Closes what is queued; called and returning with the lock held.
void FILEAHEAD::CloseQueued()
{
  std::vector<CLOSING> batch;
  batch.swap(Closing);
  BeingClosed += batch.size();
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
  for (CLOSING& job : batch)
    CloseNow(job.File, job.Modified, job.Attributes, job.Path);
  Lock.Enter();
  BeingClosed -= batch.size();
  WakeAllConditionVariable(&Changed);
}

DWORD WINAPI FILEAHEAD::Run(void* self)
{
  static_cast<FILEAHEAD*>(self)->Work();
  return 0;
}

void FILEAHEAD::Work()
{
  std::unique_ptr<AHEADWRITER> writer = Writers ? Writers() : nullptr;
  // The folders this helper has seen exist, each with its Unix form when it is new.
  std::unordered_map<std::wstring, std::wstring> known;
  Lock.Enter();
  auto base = NewFolders.find(Key(BasePath));
  known[BasePath] = base != NewFolders.end() ? base->second : std::wstring();
  for (;;) {
    while (!Stopping && Closing.empty()) {
      if (Next < CallerAt)
        Next = CallerAt;
      if (Next < Listing.size() && Next <= CallerAt + AHEAD && Made.size() < MAXOPEN)
        break;
      SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
    }
    // Closing first: it frees the caller, and nothing is left open at the end.
    if (!Closing.empty()) {
      CloseQueued();
      continue;
    }
    if (Stopping)
      break;
    size_t index = Listing[Next++];
    const AHEADENTRY& entry = Entries[index];
    if (Slot[index] != OPEN || entry.Path.empty())
      continue;
    std::wstring path = BasePath + entry.Path;
    std::wstring key = Key(path);
    // A name another thread is making (or the caller needs) is left to the caller.
    if (Reserved.count(key) || CallerKeys.count(key)) {
      Slot[index] = PASSED;
      continue;
    }
    Slot[index] = BUSY;
    Reserved.insert(key);
    Lock.Leave();
    HANDLE file = Create(path, entry.CaseUnique, known);
    bool filled = false;
    if (file != INVALID_HANDLE_VALUE && writer && entry.Fill) {
      filled = writer->Write(index, file);
      if (!filled) {
        // Closing takes a marked file away.
        CloseHandle(file);
        if (!Mark)
          DeleteFileW(path.c_str());
        file = INVALID_HANDLE_VALUE;
      }
    }
    Lock.Enter();
    if (file != INVALID_HANDLE_VALUE) {
      Slot[index] = filled ? FILLED : MADE;
      Made[index] = file;
    } else {
      Slot[index] = PASSED;
      Reserved.erase(key);
    }
    WakeAllConditionVariable(&Changed);
  }
  Lock.Leave();
}

namespace {

// A name that means the same by the Unix path as by the Windows one: none of
// the characters Windows refuses in names, no "~" (Wine matches a new Windows
// name against the short names of the files in the folder).
bool IsPlainName(const std::wstring& name) { return name.find_first_of(L"~*?\"<>|") == std::wstring::npos; }

} // namespace

// The file at path, by its Unix form when its name allows and the Unix form of its folder is given.
HANDLE FILEAHEAD::CreateNamed(const std::wstring& path, bool caseunique, const std::wstring& unixfolder,
                              DWORD access)
{
  std::wstring name = path.substr(path.rfind(L'\\'));
  HANDLE file = INVALID_HANDLE_VALUE;
  if (caseunique && !unixfolder.empty() && IsPlainName(name))
    file = CreateNewFile(unixfolder + name, access);
  return file != INVALID_HANDLE_VALUE ? file : CreateNewFile(path, access);
}

HANDLE FILEAHEAD::CreateNew(size_t index, const std::wstring& path)
{
  bool caseunique = index < Entries.size() && Entries[index].CaseUnique;
  std::wstring unixfolder;
  if (caseunique) {
    Lock.Enter();
    auto folder = NewFolders.find(Key(path.substr(0, path.rfind(L'\\'))));
    if (folder != NewFolders.end())
      unixfolder = folder->second;
    Lock.Leave();
  }
  return CreateNamed(path, caseunique, unixfolder, GENERIC_WRITE);
}

HANDLE FILEAHEAD::Create(const std::wstring& path, bool caseunique,
                         std::unordered_map<std::wstring, std::wstring>& known)
{
  for (size_t i = path.find(L'\\', BasePath.size() + 1); i != std::wstring::npos; i = path.find(L'\\', i + 1)) {
    std::wstring folder = path.substr(0, i);
    if (known.count(folder))
      continue;
    // Under the lock, where the caller makes its folders too; not where a file is being made.
    Lock.Enter();
    std::wstring key = Key(folder);
    bool mine = key != CallerFile && !Reserved.count(key);
    bool made = mine && CreateDirectoryW(folder.c_str(), nullptr) != 0;
    DWORD error = GetLastError();
    if (made) {
      Folders[key] = folder;
      FolderMade(folder);
    }
    auto unixform = NewFolders.find(key);
    std::wstring form = unixform != NewFolders.end() ? unixform->second : std::wstring();
    Lock.Leave();
    if (!mine || (!made && error != ERROR_ALREADY_EXISTS))
      return INVALID_HANDLE_VALUE;
    known[folder] = form;
  }
  HANDLE file = CreateNamed(path, caseunique, known[path.substr(0, path.rfind(L'\\'))],
                            Mark ? GENERIC_WRITE | DELETE : GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE || !Mark)
    return file;
  if (!DeleteOnClose(file, true)) {
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return INVALID_HANDLE_VALUE;
  }
  return file;
}
