#pragma once
// Unzipper: the installer's view of one ZIP archive. It lists the archive once,
// hands out the entries in archive order with their sizes, and extracts single
// entries into a folder, honouring the protected and ask-overwrite lists.

#include "strings.h"

// Told of every change Extract makes on the disk, in the order it makes them.
class EXTRACTJOURNAL {
public:
  virtual ~EXTRACTJOURNAL() = default;
  virtual void FolderCreated(const char* path) = 0;
  virtual void FileCreated(const char* path) = 0;
  // The old file at path was kept as keptpath (same folder) and the new one put in its place.
  virtual void FileReplaced(const char* path, const char* keptpath) = 0;
  // Told before the change, so that a run that dies in the middle can still
  // be taken back: a temporary file is about to be written, the old file at
  // path is about to step aside as keptpath.
  virtual void TemporaryWriting(const char*) {}
  virtual void FileKeeping(const char*, const char*) {}
  // The old file at path is in use and cannot step aside: the new one, written
  // beside it as besidepath, is about to be put in its place at the next restart.
  virtual void ReplacingAtRestart(const char*, const char*) {}
};

// Called while an entry is written: bytes of the current entry written so far.
typedef void (*EXTRACTPROGRESS)(void* context, unsigned long long done);

class ZIPREADER;

class Unzipper {
public:
  // archive relative to the current directory; lists are setup.cfg item lists.
  Unzipper(const char* archive, const char* askoverwrite, const char* protectedfiles);
  ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;

  // Name of entry 0 into name; returns 0 and sets the cursor to 1.
  unsigned long long First(STRING& name);
  // Name at the cursor ("" after the last entry); returns its size and advances.
  unsigned long long Next(STRING& name);
  // Sum of the uncompressed sizes of all entries; 0 when the archive could not be listed.
  unsigned long long Total() const;

  // 1 when the entry is in place or was left alone by rule, 0 when it failed.
  // A new file's data is written and checked when this returns; its handle is
  // closed (time stamp, attributes) behind the caller, at the latest when the
  // Unzipper is destroyed.
  int Extract(const char* name, const char* folder);
  // After an Extract that returned 1: it left an existing file alone by rule instead of writing it.
  bool LeftAlone() const;

  // Optional: a journal (without one, kept old files are deleted) and progress within an entry.
  // announced: the journal names already every file and folder the entries are going to
  // create, so that a run that dies is taken back whole; files created ahead of the caller
  // then need no deletion mark of their own (which costs two system calls per file).
  void SetJournal(EXTRACTJOURNAL* journal, bool announced = false);
  void SetProgress(EXTRACTPROGRESS progress, void* context);

private:
  struct STATE;
  STATE* State;
};
