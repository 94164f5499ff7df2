#pragma once
// Registry keys, paths and folders: one open registry key per REGISTRY object,
// a path type with its parts, existence tests, wildcard searches and the tree
// operations (list, copy, delete) that installing and removing rest on.

#include <windows.h>

#include "strings.h"

class STRINGARRAY;

// Root codes of REGISTRY; any other value is itself a predefined root key handle.
enum : int { REGROOT_LOCALMACHINE = 0, REGROOT_CURRENTUSER = 1 };

// One open application key: base path + "\" + application name below a root.
// The key is created when missing, also by objects that only read.
class REGISTRY {
public:
  HKEY hkApp = nullptr; // none when the key could not be opened

  REGISTRY(const char* appname, const char* basepath, int root);
  ~REGISTRY();
  REGISTRY(const REGISTRY&) = delete;
  REGISTRY& operator=(const REGISTRY&) = delete;

  // Closes the key; the system's result, 0 when nothing was open.
  LONG Close();
  // Raw data of a value; *size holds the buffer size on entry, the data size
  // on success and 0 on failure.
  bool Read(const char* valuename, void* buffer, int* size);
  // The whole value, whatever its size; a string value without its final
  // zero, any other type byte for byte. Null STRING when missing.
  STRING ReadString(const char* valuename);
  // Stores the text as a string value.
  bool Write(const char* valuename, const char* text);
  // Stores a 32-bit number (REG_DWORD).
  bool WriteNumber(const char* valuename, DWORD number);
  // Deletes the subkey with everything below it. An empty or missing name is
  // refused: it would name the application key itself.
  bool DeleteKey(const char* subkey);
  // The value names joined by "|" ("" when none); returns their number.
  int ListValues(STRING& names);
};

// A path held in a STRING. Backslash, slash and colon separate its parts.
class FILENAME : public STRING {
public:
  FILENAME(const char* text);
  // folder + "\" (unless it ends with one) + name; an empty folder is the
  // current directory.
  FILENAME(const char* folder, const char* name);

  // Everything before the last separator, "." when there is none.
  STRING Directory() const;
  // Everything after the last separator, the whole path when there is none.
  STRING Name() const;
  bool Exists() const;
  bool IsDirectory() const;
};

STRING JoinPath(const char* folder, const char* name);
STRING DirectoryOf(const STRING& path);
// The folder of a file path as an absolute folder without trailing backslash
// (a drive root keeps it); the current directory for a bare file name.
STRING DirectoryOfPath(const char* path);
STRING CurrentDirectory();
bool FileExists(const char* path);
bool IsDirectory(const char* path);
// True when the path names a junction, symbolic link or other reparse point.
bool IsReparsePoint(const char* path);
// Creates every missing folder along the path; true when it is a folder at the end.
bool MakeDirectories(const char* path);

// Entries of folder matching pattern; with recursive set, matching subfolders
// are listed too, each folder after its contents (the folder itself is not
// listed). Reparse points are listed, never entered. Full paths go to out
// when given; returns how many were found.
int ListFiles(const char* folder, const char* pattern, STRINGARRAY* out, int recursive);
// Copies the tree below from to to, creating folders first; true when every
// file was copied (with failifexists, an existing target file is a failure).
bool CopyTree(const char* from, const char* to, const char* pattern, int recursive,
              int failifexists);
// Deletes the matching files below path, then removes the folders (path last);
// a folder that still holds something stays. A link is removed, never entered.
// Returns the number of folder removals attempted.
int DeleteTree(const char* path, const char* pattern, int recursive);

// One running wildcard search ("." and ".." included, as the platform gives them).
class FINDFILE {
public:
  HANDLE hFind = INVALID_HANDLE_VALUE;
  STRING* pName = nullptr;             // receives the current entry's name, null at the end
  WIN32_FIND_DATAA* pResult = nullptr; // the current entry

  FINDFILE(const char* pattern, STRING* name);
  ~FINDFILE();
  FINDFILE(const FINDFILE&) = delete;
  FINDFILE& operator=(const FINDFILE&) = delete;

  bool Next();
  DWORD Attributes() const;
};
