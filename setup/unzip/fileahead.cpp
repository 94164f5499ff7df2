#include "fileahead.h"

#include <algorithm>

namespace {

// How far the helpers run ahead of the caller, in entries and in open files.
const size_t AHEAD = 64, MAXOPEN = 32;
// Two threads creating files hide most of the cost; more were no faster.
const int HELPERS = 2;
// Finished files waiting to be closed.
const size_t MAXQUEUED = 256;

} // namespace

HANDLE CreateNewFile(const std::wstring& path)
{
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

FILEAHEAD::FILEAHEAD(std::vector<std::wstring> paths, const std::vector<size_t>& listing)
    : Paths(std::move(paths)), Listing(listing), Slot(Paths.size(), OPEN)
{
  InitializeConditionVariable(&Changed);
}

FILEAHEAD::~FILEAHEAD() { Stop(); }

std::wstring FILEAHEAD::Key(const std::wstring& path)
{
  std::wstring key = path;
  if (!key.empty())
    CharUpperBuffW(&key[0], (DWORD)key.size());
  return key;
}

void FILEAHEAD::Start(const std::wstring& base, size_t from)
{
  if (Running())
    return;
  BasePath = base;
  Next = CallerAt = from;
  Stopping = false;
  for (int i = 0; i < HELPERS; i++)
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
    DeleteFileW((BasePath + Paths[made.first]).c_str());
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
    RemoveDirectoryW(folder.c_str());
  Folders.clear();
}

void FILEAHEAD::Reached(size_t position)
{
  Lock.Enter();
  CallerAt = position;
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
}

HANDLE FILEAHEAD::Take(size_t index)
{
  if (index >= Slot.size())
    return INVALID_HANDLE_VALUE;
  Lock.Enter();
  while (Slot[index] == BUSY)
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (Slot[index] == MADE) {
    file = Made[index];
    Made.erase(index);
    Reserved.erase(Key(BasePath + Paths[index]));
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
  bool made = Folders.erase(Key(folder)) != 0 || CreateDirectoryW(folder.c_str(), nullptr);
  DWORD error = GetLastError();
  Lock.Leave();
  SetLastError(error);
  return made;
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
  if (clear)
    CallerKeys.swap(keys);
  Lock.Leave();
  return clear;
}

DWORD WINAPI FILEAHEAD::Run(void* self)
{
  static_cast<FILEAHEAD*>(self)->Work();
  return 0;
}

void FILEAHEAD::Work()
{
  std::unordered_set<std::wstring> known; // folders this helper has seen exist
  known.insert(BasePath);
  Lock.Enter();
  for (;;) {
    while (!Stopping) {
      if (Next < CallerAt)
        Next = CallerAt;
      if (Next < Listing.size() && Next <= CallerAt + AHEAD && Made.size() < MAXOPEN)
        break;
      SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
    }
    if (Stopping)
      break;
    size_t index = Listing[Next++];
    if (Slot[index] != OPEN || Paths[index].empty())
      continue;
    std::wstring path = BasePath + Paths[index];
    std::wstring key = Key(path);
    // A name another thread is making (or the caller needs) is left to the caller.
    if (Reserved.count(key) || CallerKeys.count(key)) {
      Slot[index] = PASSED;
      continue;
    }
    Slot[index] = BUSY;
    Reserved.insert(key);
    Lock.Leave();
    HANDLE file = Create(path, known);
    Lock.Enter();
    if (file != INVALID_HANDLE_VALUE) {
      Slot[index] = MADE;
      Made[index] = file;
    } else {
      Slot[index] = PASSED;
      Reserved.erase(key);
    }
    WakeAllConditionVariable(&Changed);
  }
  Lock.Leave();
}

HANDLE FILEAHEAD::Create(const std::wstring& path, std::unordered_set<std::wstring>& known)
{
  for (size_t i = path.find(L'\\', BasePath.size() + 1); i != std::wstring::npos; i = path.find(L'\\', i + 1)) {
    std::wstring folder = path.substr(0, i);
    if (known.count(folder))
      continue;
    // Under the lock: the caller makes its folders there too, and may need this name.
    Lock.Enter();
    std::wstring key = Key(folder);
    bool mine = !CallerKeys.count(key) && !Reserved.count(key);
    bool made = mine && CreateDirectoryW(folder.c_str(), nullptr) != 0;
    DWORD error = GetLastError();
    if (made)
      Folders[key] = folder;
    Lock.Leave();
    if (!mine || (!made && error != ERROR_ALREADY_EXISTS))
      return INVALID_HANDLE_VALUE;
    known.insert(folder);
  }
  HANDLE file = CreateNewFile(path);
  if (file != INVALID_HANDLE_VALUE) {
    // The first use of a new handle costs a round trip to the system under Wine: done here.
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
  }
  return file;
}

FILECLOSER::FILECLOSER()
{
  InitializeConditionVariable(&Changed);
  Thread = OSYS::CreateThread(Run, this);
}

FILECLOSER::~FILECLOSER()
{
  if (!Thread)
    return;
  Lock.Enter();
  Stopping = true;
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
  OSYS::WaitThread(Thread);
}

void FILECLOSER::Finish(JOB& job)
{
  SetFileTime(job.File, nullptr, nullptr, &job.Modified);
  CloseHandle(job.File);
  if (job.Attributes && !SetFileAttributesW(job.Path.c_str(), job.Attributes))
    LogPrintf("FILECLOSER::Finish attributes not set (error %lu)\n", GetLastError());
}

void FILECLOSER::Close(HANDLE file, FILETIME modified, DWORD attributes, const std::wstring& path)
{
  JOB job = {file, modified, attributes, attributes ? path : std::wstring()};
  if (!Thread) {
    Finish(job);
    return;
  }
  Lock.Enter();
  while (Queue.size() >= MAXQUEUED)
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
  Queue.push_back(std::move(job));
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
}

void FILECLOSER::Drain()
{
  Lock.Enter();
  while (!Queue.empty() || Busy)
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
  Lock.Leave();
}

DWORD WINAPI FILECLOSER::Run(void* self)
{
  static_cast<FILECLOSER*>(self)->Work();
  return 0;
}

void FILECLOSER::Work()
{
  std::vector<JOB> batch;
  Lock.Enter();
  for (;;) {
    while (Queue.empty() && !Stopping)
      SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
    if (Queue.empty())
      break;
    // Everything queued at once: the caller waits less for the lock.
    batch.swap(Queue);
    Busy = batch.size();
    Lock.Leave();
    for (JOB& job : batch)
      Finish(job);
    batch.clear();
    Lock.Enter();
    Busy = 0;
    WakeAllConditionVariable(&Changed);
  }
  Lock.Leave();
}
