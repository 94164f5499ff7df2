#pragma once
// FILEAHEAD: helper threads that take the cost of creating and closing files
// off the extracting thread (under Wine, creating and closing a file costs far
// more than writing a small one): they create the files of upcoming entries
// before the caller reaches them, and close finished files behind it. Given a
// writer, they also fill the files of the entries marked for it, so that small
// entries are inflated on several threads at once while the caller takes them
// in order.
//
// Only files that do not exist yet are created ahead (CREATE_NEW), so the
// caller's rules for existing files are not affected; a file created ahead
// belongs to its entry only, and everything the caller does not take is
// removed again by Stop. A file made ahead is marked for deletion until the
// caller keeps it, so that it also goes when the process dies before it was
// extracted (such a file was never reported to anybody), unless the caller's
// journal names every file ahead and takes them back itself. Names are compared
// without regard to case, as the system does; no two threads ever create
// names that differ only in case at the same time (Wine would then make both).
// Under Wine, a file whose name no other entry has in another case is created
// in a folder made in this run by its Unix path: nothing else can be in such a
// folder, and Wine then spares reading the whole folder for the new name.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "osys.h"

// A new file for writing, failing when one exists. Others may read it (and
// rename or delete it) while it is open: a finished file is in place before
// a helper has closed it.
HANDLE CreateNewFile(const std::wstring& path, DWORD access = GENERIC_WRITE);

// Fills a file made ahead with its entry's data, on a helper thread.
class AHEADWRITER {
public:
  virtual ~AHEADWRITER() = default;
  // False when the data could not be written whole and checked; the file is then
  // dropped and the caller writes the entry itself (and tells why it fails).
  virtual bool Write(size_t index, HANDLE file) = 0;
};
// Makes the writer of one helper thread.
typedef std::function<std::unique_ptr<AHEADWRITER>()> AHEADWRITERS;

// What the helpers are told of one entry.
struct AHEADENTRY {
  std::wstring Path;       // below the destination, "\" first; empty: not made ahead (folders, unsafe names)
  bool Fill = false;       // a helper also fills its file
  bool CaseUnique = false; // no other name of the archive is this one in another case
};

class FILEAHEAD {
public:
  // entries: one per archive entry; listing: entry indices in order; mark: files made
  // ahead are marked for deletion until kept; writers makes the writer of each helper
  // that fills files (optional).
  FILEAHEAD(std::vector<AHEADENTRY> entries, const std::vector<size_t>& listing, bool mark,
            AHEADWRITERS writers = nullptr);
  ~FILEAHEAD();
  FILEAHEAD(const FILEAHEAD&) = delete;
  FILEAHEAD& operator=(const FILEAHEAD&) = delete;

  // Starts creating below base (long form, the folder exists), from listing position from;
  // basenew: the caller made base itself, so only its own files are in it.
  void Start(const std::wstring& base, size_t from, bool basenew);
  // Ends the helpers; files not taken are removed, and the folders made only for them.
  void Stop();
  bool Running() const { return !Threads.empty(); }
  const std::wstring& Base() const { return BasePath; }

  // Sets the time, closes the file, then gives path the attributes (when not 0), on a
  // helper thread; false when no helper runs (the caller then does it itself).
  bool Close(HANDLE file, FILETIME modified, DWORD attributes, const std::wstring& path);
  // Returns when every file handed to Close is closed.
  void Drain();
  // What Close does, on the calling thread.
  static void CloseNow(HANDLE file, FILETIME modified, DWORD attributes, const std::wstring& path);

  // The caller has reached this listing position: the helpers stay a bounded way ahead.
  void Reached(size_t position);
  // The file created for entry index, now the caller's; INVALID_HANDLE_VALUE when there is none.
  // filled: its data is written and checked. Marked, it is deleted when closed unless Keep was called for it.
  HANDLE Take(size_t index, bool& filled);
  bool Keep(HANDLE file) const;
  // A new file for entry index at path, made by the caller itself (as CreateNewFile,
  // in the form the helpers would use).
  HANDLE CreateNew(size_t index, const std::wstring& path);
  // Makes a folder for the caller: true when it is new to the caller (made now, or made by
  // the helpers and not handed over yet), false when it was there before or cannot be made.
  bool MakeFolder(const std::wstring& folder);
  // Before the caller creates anything itself: paths are the levels below the base
  // and the target, in order. False when a file made ahead is at one of them (or a
  // folder made ahead at a file's target): Stop first. True: the helpers keep off them.
  bool Clear(const std::vector<std::wstring>& paths, bool file);

  // The form in which the system compares two names: upper case.
  static std::wstring Key(const std::wstring& path);

private:
  enum : unsigned char { OPEN, BUSY, MADE, FILLED, PASSED };
  struct CLOSING {
    HANDLE File;
    FILETIME Modified;
    DWORD Attributes;
    std::wstring Path;
  };
  static DWORD WINAPI Run(void* self);
  void Work();
  void CloseQueued();
  HANDLE Create(const std::wstring& path, bool caseunique, std::unordered_map<std::wstring, std::wstring>& known);
  static HANDLE CreateNamed(const std::wstring& path, bool caseunique, const std::wstring& unixfolder,
                            DWORD access);
  void FolderMade(const std::wstring& folder);

  std::vector<AHEADENTRY> Entries;
  const std::vector<size_t>& Listing;
  bool Mark;
  AHEADWRITERS Writers;
  std::wstring BasePath, BaseUnix;
  // Under Wine, key -> Unix form of each folder made since the start: nothing but the
  // archive's own files is in it, so a name unique in case is new there as written.
  std::unordered_map<std::wstring, std::wstring> NewFolders;
  std::vector<unsigned char> Slot;           // per entry
  std::unordered_map<size_t, HANDLE> Made;   // entry -> file created ahead, not taken
  std::unordered_set<std::wstring> Reserved; // keys of the files being made or made, not taken
  std::unordered_map<std::wstring, std::wstring> Folders; // key -> folder made by the helpers, not claimed
  std::unordered_set<std::wstring> CallerKeys; // what the caller creates itself
  std::wstring CallerFile;                     // the key of its file among them
  std::vector<CLOSING> Closing;              // finished files to close
  size_t BeingClosed = 0;
  size_t Next = 0, CallerAt = 0;
  bool Stopping = false;
  CRITSECT Lock;
  CONDITION_VARIABLE Changed;
  int Helpers;
  std::vector<HANDLE> Threads;
};
