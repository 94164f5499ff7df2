#include "install/journal.h"

#include <windows.h>

#include <algorithm>

#include "install/install.h"
#include "install/uninstallentry.h"
#include "filesinuse.h"
#include "installscope.h"
#include "osysfile.h"
#include "setuptable.h"
#include "winmisc.h"

const char* const JournalFileName = "~setup.journal";
const char* const JournalValueName = "SetupJournal";

INSTALLJOURNAL CopyJournal;

namespace {

const char JournalHeader[] = "SETUPJOURNAL\r\n";

// What could not be taken back in this run, one path a line, until reported.
STRING PendingFailures("");

// One line of the journal file: kind, tab, path (tab, kept path), CR LF.
STRING RecordLine(char kind, const char* path, const char* kept)
{
  char k[2] = {kind, 0};
  STRING line(k);
  line.Append("\t").Append(path);
  if (kept) line.Append("\t").Append(kept);
  return line.Append("\r\n");
}

void NoteFailure(STRING& failures, const char* what, const char* path)
{
  LogPrintf("INSTALLJOURNAL::Undo cannot %s %s: %s\n", what, path, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
  failures.Append(path).Append("\n");
}

// A file whose read-only attribute would stop a delete or a rename over it.
void MakeWritable(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

void DeleteJournalValue(const char* productkey)
{
  if (!productkey || !*productkey) return;
  {
    REGISTRY entry(productkey, UninstallBase, Scope.Root());
    if (entry.hkApp) RegDeleteValueA(entry.hkApp, JournalValueName);
  }
  // Without an installation the key was made only to name the journal file.
  RemoveEmptyUninstallEntry(productkey);
}

// One box for everything that could not be taken back; the log has each path.
void ReportFailures(const STRING& failures, int showbox)
{
  if (failures.Length() == 0) return;
  int count = 0;
  for (int i = 0; i < failures.Length(); i++) count += failures.Buffer[i] == '\n';
  LogPrintf("INSTALLJOURNAL::Report %d changes could not be taken back\n", count);
  if (!showbox) return;
  STRING text = OSYS::GetStringFromResource(2961);
  text.Replace("$PROGRAM", SetupValue("AppName", ""));
  text.Append("\n\n");
  const int shown = 20; // the box stays readable; the log holds the rest
  for (int i = 0; i < count && i < shown; i++) text.Append(failures.Line(i)).Append("\n");
  if (count > shown) text.Append("...");
  ShowError(nullptr, BoxCaption(), text);
}

} // namespace

INSTALLJOURNAL::~INSTALLJOURNAL()
{
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool INSTALLJOURNAL::Begin(const char* folder, const char* key)
{
  lock.Enter();
  records.clear();
  active = true;
  productkey = key ? key : "";

  // Each missing level of the folder is made here, so that the journal file
  // has a place and the levels are taken back with the rest.
  STRING path(folder);
  STRING prefix("");
  for (int i = 0;; i++) {
    STRING field = path.Token(i, "\\/");
    if (!field.NotNull()) break;
    prefix.Append(field);
    bool drive = field.Length() == 2 && field[1] == ':';
    if (!drive && field.Length() > 0 && !IsDirectory(prefix) && CreateDirectoryA(prefix, nullptr))
      Add('D', prefix, nullptr);
    prefix.Append("\\");
  }

  filepath = JoinPath(folder, JournalFileName);
  // Others may read it while it is open, nobody may take it away: a second
  // installer started meanwhile sees that this run is alive.
  file = CreateFileA(filepath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  if (ok) {
    STRING text(JournalHeader);
    for (const RECORD& r : records) text.Append(RecordLine(r.kind, r.path, nullptr));
    DWORD written = 0;
    WriteFile(file, text.Buffer, static_cast<DWORD>(text.Length()), &written, nullptr);
    if (productkey.Length() > 0) {
      REGISTRY entry(productkey, UninstallBase, Scope.Root());
      entry.Write(JournalValueName, filepath);
    }
  } else {
    LogPrintf("INSTALLJOURNAL::Begin cannot make %s: %s\n", filepath.Buffer,
              OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
  }
  lock.Leave();
  return ok;
}

bool INSTALLJOURNAL::Created(const char* folder)
{
  lock.Enter();
  bool found = false;
  for (const RECORD& r : records)
    if (r.kind == 'D' && r.path == folder) found = true;
  lock.Leave();
  return found;
}

std::vector<STRING> INSTALLJOURNAL::CreatedBelow(const char* folder)
{
  STRING base(folder);
  base.Replace("/", "\\");
  int n = base.Length();
  std::vector<STRING> below;
  lock.Enter();
  for (const RECORD& r : records) {
    if (r.kind != 'D') continue;
    STRING path = r.path;
    path.Replace("/", "\\");
    if (path.Length() <= n + 1 || _strnicmp(path, base, n) != 0 || path[n] != '\\') continue;
    STRING relative = path.Mid(n + 1);
    // Extraction and the copy worker both report a folder they make.
    if (std::find(below.begin(), below.end(), relative) == below.end()) below.push_back(relative);
  }
  lock.Leave();
  return below;
}

void INSTALLJOURNAL::Add(char kind, const char* path, const char* kept)
{
  lock.Enter();
  records.push_back(RECORD{kind, STRING(path), STRING(kept)});
  Write(RecordLine(kind, path, kept));
  lock.Leave();
}

void INSTALLJOURNAL::Write(const STRING& line)
{
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.Buffer, static_cast<DWORD>(line.Length()), &written, nullptr);
}

void INSTALLJOURNAL::Drop(const char* path)
{
  lock.Enter();
  EraseLast(path);
  Write(RecordLine('X', path, nullptr));
  lock.Leave();
}

void INSTALLJOURNAL::EraseLast(const char* path)
{
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].path == path) {
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void INSTALLJOURNAL::FolderCreated(const char* path) { Add('D', path, nullptr); }
void INSTALLJOURNAL::FileCreated(const char* path) { Add('F', path, nullptr); }
void INSTALLJOURNAL::FileReplaced(const char* path, const char* keptpath) { Add('R', path, keptpath); }
void INSTALLJOURNAL::TemporaryWriting(const char* path) { Add('T', path, nullptr); }
void INSTALLJOURNAL::FileKeeping(const char* path, const char* keptpath) { Add('K', path, keptpath); }
void INSTALLJOURNAL::ReplacingAtRestart(const char* path, const char* besidepath) { Add('P', path, besidepath); }

bool INSTALLJOURNAL::Copy(const char* from, const char* to, FILECOPY copy)
{
  if (!copy) copy = [](const char* source, const char* target, bool failifexists) {
    return ::CopyFileA(source, target, failifexists) != 0;
  };
  if (GetFileAttributesA(to) == INVALID_FILE_ATTRIBUTES) {
    // Written ahead: taking back a file that was never made costs nothing.
    Add('F', to, nullptr);
    return copy(from, to, false);
  }

  // The old file steps aside under a fresh name in its own folder (a rename on
  // the same volume) and comes back when the copy fails.
  STRING kept;
  for (unsigned n = 1;; n++) {
    kept.Format("%s.~%lx-%u", to, GetCurrentProcessId(), n);
    if (MoveFileExA(to, kept, 0)) break;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      LogPrintf("INSTALLJOURNAL::Copy cannot keep %s: %s\n", to, OSYS::GetErrorText(error).Buffer);
      return false;
    }
  }
  Add('R', to, kept);
  if (copy(from, to, true)) return true;
  DeleteFileA(to);
  if (MoveFileExA(kept, to, 0)) Drop(to);
  return false;
}

void INSTALLJOURNAL::UndoRecords(STRING& failures)
{
  // Files first, newest first; then the folders, deepest first, so that a
  // folder reported before a file in it (extraction may run on several
  // threads) is empty by the time it is removed.
  for (size_t i = records.size(); i-- > 0;) {
    const RECORD& r = records[i];
    if (r.kind == 'F' || r.kind == 'T') {
      if (GetFileAttributesA(r.path) == INVALID_FILE_ATTRIBUTES) continue;
      MakeWritable(r.path);
      if (!DeleteFileA(r.path)) NoteFailure(failures, "remove", r.path);
    } else if (r.kind == 'R' || r.kind == 'K') {
      if (GetFileAttributesA(r.kept) == INVALID_FILE_ATTRIBUTES) {
        // Announced ahead, the old file may never have stepped aside; once
        // reported, it is lost.
        if (r.kind == 'K') continue;
        LogPrintf("INSTALLJOURNAL::Undo the old %s is gone (kept as %s)\n", r.path.Buffer, r.kept.Buffer);
        failures.Append(r.path).Append("\n");
        continue;
      }
      MakeWritable(r.path);
      if (!MoveFileExA(r.kept, r.path, MOVEFILE_REPLACE_EXISTING)) NoteFailure(failures, "put back", r.path);
    } else if (r.kind == 'P') {
      // The file written beside goes with its 'T' record.
      CancelAtRestart(r.kept);
    }
  }
  std::vector<const RECORD*> folders;
  for (const RECORD& r : records)
    if (r.kind == 'D') folders.push_back(&r);
  std::stable_sort(folders.begin(), folders.end(),
                   [](const RECORD* a, const RECORD* b) { return a->path.Length() > b->path.Length(); });
  for (const RECORD* r : folders) {
    if (!IsDirectory(r->path)) continue;
    if (!RemoveDirectoryA(r->path)) NoteFailure(failures, "remove the folder", r->path);
  }
}

void INSTALLJOURNAL::RemoveFile()
{
  if (file == INVALID_HANDLE_VALUE) return;
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  SetFileAttributesA(filepath, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(filepath);
}

void INSTALLJOURNAL::End()
{
  RemoveFile();
  DeleteJournalValue(productkey);
  records.clear();
  active = false;
}

int INSTALLJOURNAL::Undo(STRING& failures)
{
  lock.Enter();
  int count = static_cast<int>(records.size());
  RemoveFile(); // before the folders it lies in are removed
  UndoRecords(failures);
  LogPrintf("INSTALLJOURNAL::Undo took back %d changes\n", count);
  End();
  lock.Leave();
  return count;
}

void INSTALLJOURNAL::Commit()
{
  lock.Enter();
  for (const RECORD& r : records) {
    if (r.kind != 'R' || GetFileAttributesA(r.kept) == INVALID_FILE_ATTRIBUTES) continue;
    MakeWritable(r.kept);
    // An old program that still runs cannot be deleted; it goes at the next restart.
    if (!DeleteFileA(r.kept) && !DeleteAtRestart(r.kept))
      LogPrintf("INSTALLJOURNAL::Commit cannot delete the old file %s\n", r.kept.Buffer);
  }
  LogPrintf("INSTALLJOURNAL::Commit %d changes kept\n", static_cast<int>(records.size()));
  End();
  lock.Leave();
}

int INSTALLJOURNAL::UndoFile(const char* journalfile, STRING& failures)
{
  // No sharing: a run that is still alive holds the file open, and is left alone.
  HANDLE h = CreateFileA(journalfile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LogPrintf("INSTALLJOURNAL::UndoFile cannot open %s: %s\n", journalfile,
              OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    return -1;
  }
  STRING text("");
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.Append(buffer, static_cast<int>(got));
  CloseHandle(h);
  if (text.Left(static_cast<int>(sizeof JournalHeader - 1)) != JournalHeader) {
    LogPrintf("INSTALLJOURNAL::UndoFile %s is no journal\n", journalfile);
    return -1;
  }

  lock.Enter();
  records.clear();
  // Complete lines only: the last one may have been cut off when the run died.
  int start = static_cast<int>(sizeof JournalHeader - 1);
  for (;;) {
    int end = text.Pos("\r\n", start);
    if (end < 0) break;
    STRING line = text.Mid(start, end - start);
    start = end + 2;
    STRING kind = line.Token(0, "\t");
    STRING path = line.Token(1, "\t");
    STRING kept = line.Token(2, "\t");
    if (kind.Length() != 1 || path.Length() == 0) continue;
    char k = kind[0];
    if ((k == 'R' || k == 'K' || k == 'P') && kept.Length() == 0) continue;
    if (k == 'D' || k == 'F' || k == 'R' || k == 'T' || k == 'K' || k == 'P') records.push_back(RECORD{k, path, kept});
    if (k == 'X') EraseLast(path); // that change was taken back at once
  }
  int count = static_cast<int>(records.size());
  SetFileAttributesA(journalfile, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(journalfile);
  UndoRecords(failures);
  records.clear();
  lock.Leave();
  return count;
}

void JournalStart(const char* folder, const char* productkey)
{
  if (CopyJournal.Active()) {
    LogPrintf("JournalStart taking back the previous attempt\n");
    CopyJournal.Undo(PendingFailures);
  }
  CopyJournal.Begin(folder, productkey);
}

int JournalRecover(int showbox)
{
  STRING key = SetupValue("IniKey");
  if (key.Length() == 0) return 0;
  STRING journalfile;
  {
    REGISTRY entry(key, UninstallBase, Scope.Root());
    journalfile = entry.ReadString(JournalValueName);
  }
  if (!journalfile.NotNull()) {
    RemoveEmptyUninstallEntry(key); // reading it made the key when there was none
    return 0;
  }

  // Only a journal file of ours, named by an absolute path, is acted on.
  FILENAME name(journalfile);
  bool absolute = journalfile.Length() > 2 &&
                  (journalfile[1] == ':' || (journalfile[0] == '\\' && journalfile[1] == '\\'));
  if (!absolute || name.Name() != JournalFileName) {
    LogPrintf("JournalRecover ignores %s\n", journalfile.Buffer);
    DeleteJournalValue(key);
    return 0;
  }
  if (!FileExists(journalfile)) {
    DeleteJournalValue(key);
    return 0;
  }

  INSTALLJOURNAL journal;
  STRING failures("");
  int count = journal.UndoFile(journalfile, failures);
  if (count < 0) return 0; // held by a running copy, or not a journal: left alone
  DeleteJournalValue(key);
  LogPrintf("JournalRecover took back %d changes of an installation that did not finish (%s)\n", count,
            journalfile.Buffer);
  if (showbox) {
    STRING text = OSYS::GetStringFromResource(2960);
    text.Replace("$PROGRAM", SetupValue("AppName", ""));
    ShowInfo(nullptr, BoxCaption(), text);
  }
  ReportFailures(failures, showbox);
  return 1;
}

int JournalFinish(int completed, int showbox)
{
  int undone = 0;
  if (CopyJournal.Active()) {
    if (completed) {
      CopyJournal.Commit();
    } else {
      CopyJournal.Undo(PendingFailures);
      undone = 1;
    }
  }
  ReportFailures(PendingFailures, showbox);
  PendingFailures = "";
  return undone;
}
