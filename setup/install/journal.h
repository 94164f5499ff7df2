#pragma once
// The install journal: every change the copy worker makes on the disk, in the
// order it makes it, so that a copy that does not end in a registered
// installation can be taken back. While a copy runs, the journal is also a file
// in the installation folder, named in the product's uninstall entry, so that
// the next start of the installer takes back a run that died.

#include <vector>

#include "osys.h"
#include "strings.h"
#include "unzip/unzipper.h"

// Name of the journal file in the installation folder.
extern const char* const JournalFileName;
// Value of the uninstall entry that names the journal file while a copy runs.
extern const char* const JournalValueName;

class INSTALLJOURNAL : public EXTRACTJOURNAL {
public:
  INSTALLJOURNAL() = default;
  ~INSTALLJOURNAL() override;
  INSTALLJOURNAL(const INSTALLJOURNAL&) = delete;
  INSTALLJOURNAL& operator=(const INSTALLJOURNAL&) = delete;

  // Starts a journal for a copy into folder: the folder's missing levels are
  // created (and journalled), the journal file is opened in it and named in the
  // uninstall entry of productkey (none when productkey is empty). False when
  // the file cannot be made; the journal then still works in memory.
  bool Begin(const char* folder, const char* productkey);
  bool Active() const { return active; }
  // True when the journal made this folder (its records name it as created).
  bool Created(const char* folder);
  // The folders strictly below folder that the journal made, relative to it
  // ("\\" between levels), each once, in the order they were made.
  std::vector<STRING> CreatedBelow(const char* folder);

  void FolderCreated(const char* path) override;
  void FileCreated(const char* path) override;
  void FileReplaced(const char* path, const char* keptpath) override;
  void TemporaryWriting(const char* path) override;
  void FileKeeping(const char* path, const char* keptpath) override;
  void ReplacingAtRestart(const char* path, const char* besidepath) override;

  // Copies from over to (with copy, when given; CopyFileA otherwise), an
  // existing target kept aside and put back when the copy fails. True when copied.
  typedef bool (*FILECOPY)(const char* from, const char* to, bool failifexists);
  bool Copy(const char* from, const char* to, FILECOPY copy = nullptr);

  // The installation is registered: the kept old files are deleted (at the
  // next restart those still in use) and the journal ends.
  void Commit();
  // Takes back every change in reverse: created files and then the created
  // folders (only when empty) removed, replaced files put back, replacements
  // waiting for the next restart forgotten. Each item that
  // cannot be taken back is logged and added to failures as a line. Returns
  // the number of records the journal held.
  int Undo(STRING& failures);

  // Reads a journal file left by a run that died and takes it back, file
  // included. Returns the number of records, -1 when the file cannot be read
  // or is still held open by a running copy.
  int UndoFile(const char* journalfile, STRING& failures);

private:
  struct RECORD {
    // 'D' folder created, 'F' file created, 'R' file replaced; told ahead:
    // 'T' temporary file, 'K' old file stepping aside, 'P' file (kept: the new
    // one beside it) replaced at the next restart. 'X' in the file cancels the
    // record before.
    char kind;
    STRING path;
    STRING kept;
  };

  CRITSECT lock; // extraction may report from more than one thread
  std::vector<RECORD> records;
  bool active = false;
  HANDLE file = INVALID_HANDLE_VALUE;
  STRING filepath;
  STRING productkey;

  void Add(char kind, const char* path, const char* kept);
  void Write(const STRING& line);
  // Forgets the last record of path (its change was taken back at once).
  void Drop(const char* path);
  void EraseLast(const char* path);
  void UndoRecords(STRING& failures);
  // Closes and deletes the journal file.
  void RemoveFile();
  void End();
};

// The journal of this run's copy worker.
extern INSTALLJOURNAL CopyJournal;

// Called by the copy worker before it writes anything: an earlier attempt of
// this run that did not end in a registered installation is taken back first.
void JournalStart(const char* folder, const char* productkey);
// Called at the start of the install flow once IniKey is known: a journal that
// a dead run of the same product left is taken back. Logged, and with showbox
// told in a box. Returns 1 when a journal was taken back.
int JournalRecover(int showbox);
// Called when the wizard has closed (completed: its result). A copy that did
// not end in a registered installation is taken back; what could not be taken
// back, also in earlier attempts of this run, is reported once (a box with
// showbox). Returns 1 when a copy was taken back.
int JournalFinish(int completed, int showbox);
