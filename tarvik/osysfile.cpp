// Registry keys, paths, wildcard searches and folder trees over the ANSI Win32 API.

#include "osysfile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ovalo.h"
#include "stringarray.h"

// ---------------------------------------------------------------------------
// REGISTRY

namespace {

// Sign-extends the int, because the predefined root handles are 32-bit values with the top bit
// set: 0x80000001 must become 0xFFFFFFFF80000001 in a 64-bit program to equal HKEY_CURRENT_USER.
HKEY RootKey(int root) {
  if (root == REGROOT_LOCALMACHINE) return HKEY_LOCAL_MACHINE;
  if (root == REGROOT_CURRENTUSER) return HKEY_CURRENT_USER;
  return reinterpret_cast<HKEY>(static_cast<INT_PTR>(root));
}

// The colon counts so that "C:a.txt" splits after the drive as well.
bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

} // namespace

REGISTRY::REGISTRY(const char* appname, const char* basepath, int root) {
  // An empty name is treated like a missing one; otherwise the code below would add a separator
  // with nothing behind it.
  if (appname && !*appname) appname = nullptr;
  const char* base = basepath ? basepath : "";
  // That product keeps its settings under its own maker's key.
  if (appname && _strnicmp(appname, "Mirelock", 8) == 0 &&
      (_stricmp(base, "Software\\Ovalo\\") == 0 || _stricmp(base, "Software\\Ovalo") == 0))
    base = "Software\\Fendra";

  STRING path(base);
  path.MakeNotNull();
  if (appname) {
    if (path.Length() > 0 && path[path.Length() - 1] != '\\') path.Append("\\");
    path.Append(appname);
  }

  HKEY rootkey = RootKey(root);
  HKEY key = nullptr;
  // Opens the key if it exists and otherwise creates it together with missing parents. Access
  // denied is the one error with a second attempt; after that read-only open, Read and ReadString
  // work while Write and WriteNumber fail for lack of the right.
  LONG rc = RegCreateKeyExA(rootkey, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (rc == ERROR_ACCESS_DENIED) {
    // Without the right to write (a machine key for a standard user) an
    // existing key can still be read.
    rc = RegOpenKeyExA(rootkey, path, 0, KEY_READ, &key);
  }
  // A null hkApp is the mark of failure that the other methods test; the constructor has no other
  // way to report it to the caller.
  hkApp = rc == ERROR_SUCCESS ? key : nullptr;
  if (!hkApp) {
    STRING info;
    info.Format("%s/%s/%d", NullGuard(appname, "REGISTRY appname"), base, root);
    AssertCheck(0, "this->hkApp!=NULL", __FILE__, __LINE__, info, 1);
  }
}

REGISTRY::~REGISTRY() { Close(); }

LONG REGISTRY::Close() {
  if (!hkApp) return 0;
  LONG rc = RegCloseKey(hkApp);
  // Clearing the handle keeps the destructor from closing it a second time after an explicit
  // Close.
  hkApp = nullptr;
  return rc;
}

// With a null buffer and a given size this is a size query: it succeeds and *size receives the
// data length. A buffer that is too small fails as a whole, and *size becomes 0, not the length
// needed. The value's type is not looked at.
bool REGISTRY::Read(const char* valuename, void* buffer, int* size) {
  DWORD bytes = size && *size > 0 ? static_cast<DWORD>(*size) : 0;
  LONG rc = ERROR_INVALID_HANDLE;
  if (hkApp)
    rc = RegQueryValueExA(hkApp, valuename, nullptr, nullptr, static_cast<BYTE*>(buffer), &bytes);
  bool ok = rc == ERROR_SUCCESS;
  if (size) *size = ok ? static_cast<int>(bytes) : 0;
  LogPrintfLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", NullGuard(valuename, "REGISTRY::Read"),
                 ok ? 1 : 0, static_cast<int>(rc));
  return ok;
}

STRING REGISTRY::ReadString(const char* valuename) {
  STRING result;
  LONG rc = ERROR_INVALID_HANDLE;
  DWORD type = 0;
  DWORD bytes = 0;
  if (hkApp) {
    rc = RegQueryValueExA(hkApp, valuename, nullptr, &type, nullptr, &bytes);
    // The value may grow between the size query and the read: ask again.
    std::vector<BYTE> data;
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
      // The extra byte keeps the buffer pointer valid for a value of length 0. After
      // ERROR_MORE_DATA, bytes holds the new length, so the next turn allocates enough for it.
      data.resize(bytes + 1);
      bytes = static_cast<DWORD>(data.size());
      rc = RegQueryValueExA(hkApp, valuename, nullptr, &type, data.data(), &bytes);
      if (rc == ERROR_SUCCESS) {
        DWORD len = bytes;
        // Drops one terminating zero at most: "ab" stored with its zero is 3 bytes and gives
        // length 2. Text stored without one keeps its full length, and a REG_DWORD stays 4 bytes
        // even if its last byte is zero.
        if ((type == REG_SZ || type == REG_EXPAND_SZ) && len > 0 && data[len - 1] == 0) len--;
        // Reached only after a successful read, so for a missing value result stays as it was
        // constructed.
        result.Make(0, "");
        result.AppendBytes(data.data(), len);
        break;
      }
    }
  }
  LogPrintfLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", NullGuard(valuename, "REGISTRY::Read"),
                 result.NotNull() ? 1 : 0, static_cast<int>(rc));
  return result;
}

bool REGISTRY::Write(const char* valuename, const char* text) {
  // Null is stored as an empty string; the value is written, not deleted.
  if (!text) text = "";
  LONG rc = ERROR_INVALID_HANDLE;
  if (hkApp)
    rc = RegSetValueExA(hkApp, valuename, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(strlen(text) + 1));
  LogPrintfLevel(2, "REGISTRY::Write String value= %s; data=%s, error=%08x\n",
                 NullGuard(valuename, "REGISTRY::Write"), text, static_cast<unsigned>(rc));
  return rc == ERROR_SUCCESS;
}

// The number is stored as four raw bytes, so Read needs a buffer of at least 4 to fetch it, and
// ReadString would return those bytes, not digits.
bool REGISTRY::WriteNumber(const char* valuename, DWORD number) {
  LONG rc = ERROR_INVALID_HANDLE;
  if (hkApp)
    rc = RegSetValueExA(hkApp, valuename, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  LogPrintfLevel(2, "REGISTRY::WriteNumber value= %s; data=%lu, error=%08x\n",
                 NullGuard(valuename, "REGISTRY::WriteNumber"), static_cast<unsigned long>(number),
                 static_cast<unsigned>(rc));
  return rc == ERROR_SUCCESS;
}

bool REGISTRY::DeleteKey(const char* subkey) {
  LONG rc = ERROR_INVALID_HANDLE;
  if (!subkey || !*subkey)
    rc = ERROR_INVALID_PARAMETER;
  else if (hkApp)
    rc = RegDeleteTreeA(hkApp, subkey);
  LogPrintfLevel(2, "REGISTRY::delete key= %s, error=%d\n", NullGuard(subkey, "REGISTRY::DeleteKey"),
                 static_cast<int>(rc));
  return rc == ERROR_SUCCESS;
}

int REGISTRY::ListValues(STRING& names) {
  names = "";
  if (!hkApp) return 0;
  DWORD maxlen = 0;
  if (RegQueryInfoKeyA(hkApp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxlen,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    maxlen = 0;
  // The reported maximum leaves out the terminating zero, hence the + 1. If the query failed,
  // maxlen is 0 and the search starts with 256.
  std::vector<char> name(maxlen < 255 ? 256 : maxlen + 1);
  int count = 0;
  for (DWORD index = 0;; index++) {
    // Must be set again on each turn: the call replaces it with the length of the name just read,
    // which would pass for the buffer size next time.
    DWORD len = static_cast<DWORD>(name.size());
    LONG rc = RegEnumValueA(hkApp, index, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      // A value added since the size query: retry this index with more room.
      name.resize(name.size() * 2);
      // At index 0 this wraps to the largest DWORD and the loop's increment brings it back to 0,
      // so the same value is asked for again.
      index--;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    // Tests the count and not the text, because a key's default value has an empty name: that one
    // followed by "a" gives "|a" and 2.
    if (count > 0) names.Append("|");
    names.Append(name.data(), static_cast<int>(len));
    count++;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Paths

FILENAME::FILENAME(const char* text) : STRING(text) {}

FILENAME::FILENAME(const char* folder, const char* name) {
  if (folder && *folder) {
    Append(folder);
    if (Buffer[StrLen - 1] != '\\' && Buffer[StrLen - 1] != '/') Append("\\");
  } else {
    // The current directory ends in a backslash when it is a drive root, and is empty when it
    // could not be read; neither case gets a separator added.
    Append(CurrentDirectory());
    if (StrLen > 0 && Buffer[StrLen - 1] != '\\') Append("\\");
  }
  if (name) Append(name);
}

namespace {

int LastSeparator(const STRING& path) {
  for (int i = path.Length() - 1; i >= 0; i--)
    if (IsPathSeparator(path.Buffer[i])) return i;
  return -1;
}

DWORD Attributes(const char* path) {
  // A null or empty path is answered here without asking the system, so FileExists, IsDirectory
  // and IsReparsePoint are all false for it.
  return path && *path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

STRING FILENAME::Directory() const {
  int i = LastSeparator(*this);
  // The separator itself is dropped: in "C:\a\b.txt" the last one is at index 4, which leaves
  // "C:\a".
  return i < 0 ? STRING(".") : Left(i);
}

STRING FILENAME::Name() const {
  int i = LastSeparator(*this);
  return i < 0 ? STRING(*this) : Mid(i + 1);
}

bool FILENAME::Exists() const { return FileExists(Buffer); }

// The :: is needed, since the plain name would find this member, which takes no argument.
bool FILENAME::IsDirectory() const { return ::IsDirectory(Buffer); }

STRING JoinPath(const char* folder, const char* name) { return FILENAME(folder, name); }

STRING DirectoryOf(const STRING& path) { return FILENAME(path).Directory(); }

STRING CurrentDirectory() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return STRING("");
    // On success n leaves out the terminating zero and is below the buffer size; when the buffer
    // is too small, n is the size required. The loop asks again because the directory may change
    // between two calls.
    if (n < buffer.size()) return STRING(buffer.data());
    buffer.resize(n + 1);
  }
}

STRING DirectoryOfPath(const char* path) {
  STRING p(path);
  int sep = LastSeparator(p);
  // A bare file name lies in the current directory.
  if (sep < 0) return CurrentDirectory();
  // Keeps the separator, for "C:\x.txt" must resolve from "C:\"; a bare "C:" means the current
  // directory on that drive.
  STRING folder = p.Left(sep + 1);
  // The full path resolves a folder without drive, a relative folder and a
  // UNC share alike, where prefixing the current drive would not.
  std::vector<char> full(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(folder, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameA(folder, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  // If the system cannot resolve the folder, its unresolved text is returned.
  STRING result = n > 0 && n < full.size() ? STRING(full.data()) : folder;
  // A drive root such as "C:\" has 3 characters and keeps its backslash; "C:\a\" has 5 and becomes
  // "C:\a".
  if (result.Length() > 3 && (result[result.Length() - 1] == '\\' || result[result.Length() - 1] == '/'))
    result.DeleteRight(1);
  return result;
}

bool FileExists(const char* path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const char* path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReparsePoint(const char* path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeDirectories(const char* path) {
  if (!path || !*path) return false;
  STRING text(path);
  STRING prefix("");
  for (int i = 0;; i++) {
    STRING field = text.Token(i, "\\/");
    if (!field.NotNull()) break;
    prefix.Append(field);
    // A drive such as "C:" counts as an existing folder; failures are left to the final test.
    bool drive = field.Length() == 2 && field[1] == ':';
    // For "C:\a\b" the prefix grows from "C:", which is skipped, to "C:\a" and then "C:\a\b", so
    // each parent exists before its child is created.
    if (!drive && prefix.Length() > 0 && !IsDirectory(prefix)) CreateDirectoryA(prefix, nullptr);
    prefix.Append("\\");
  }
  // Testing the result instead of each creation means a folder that another process made in the
  // meantime counts as success.
  return IsDirectory(path);
}

// ---------------------------------------------------------------------------
// Search

FINDFILE::FINDFILE(const char* pattern, STRING* name) : pName(name) {
  pResult = static_cast<WIN32_FIND_DATAA*>(calloc(1, sizeof(WIN32_FIND_DATAA)));
  AssertCheck(pResult != nullptr, "this->pResult", __FILE__, __LINE__, nullptr, 0);
  // The first entry is fetched here, so a caller handles the current entry before calling Next.
  // With no match hFind stays invalid and the name is set to null.
  if (pResult && pattern) hFind = FindFirstFileA(pattern, pResult);
  if (pName) {
    if (hFind != INVALID_HANDLE_VALUE)
      *pName = pResult->cFileName;
    else
      pName->Free();
  }
}

FINDFILE::~FINDFILE() {
  // Next leaves the handle open at the end of the search, so it is closed here. The name string
  // belongs to the caller.
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
  free(pResult);
}

bool FINDFILE::Next() {
  bool ok = hFind != INVALID_HANDLE_VALUE && FindNextFileA(hFind, pResult);
  if (pName) {
    if (ok)
      *pName = pResult->cFileName;
    else
      pName->Free();
  }
  return ok;
}

DWORD FINDFILE::Attributes() const {
  return hFind != INVALID_HANDLE_VALUE && pResult ? pResult->dwFileAttributes : 0;
}

// ---------------------------------------------------------------------------
// Trees

namespace {

void ListInto(const char* folder, const char* pattern, std::vector<STRING>* out, int recursive,
              int* count) {
  STRING name;
  // The search writes into name, so each find.Next() in the loop below also changes name. The
  // pattern applies to folders too: "*.txt" does not enter a subfolder "docs", while "*" enters
  // every subfolder that is not a link.
  FINDFILE find(JoinPath(folder, pattern), &name);
  for (bool more = name.NotNull(); more; more = find.Next()) {
    // "." and ".." are the folder itself and its parent.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    DWORD a = find.Attributes();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      (*count)++;
      if (out) out->push_back(JoinPath(folder, name));
      continue;
    }
    // Without recursion, folders are neither listed nor counted.
    if (!recursive) continue;
    STRING sub = JoinPath(folder, name);
    // A junction or folder link is listed as itself; what it points to is
    // not part of this tree.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) ListInto(sub, pattern, out, recursive, count);
    (*count)++;
    if (out) out->push_back(sub);
  }
}

// The list of a tree with the tree's own folder as last item.
void ListTree(const char* folder, const char* pattern, int recursive, STRINGARRAY& items) {
  std::vector<STRING> found;
  int count = 0;
  ListInto(folder, pattern, &found, recursive, &count);
  items.Reserve(static_cast<int>(found.size()) + 1);
  for (const STRING& s : found) items.Add(s);
  // Every folder stands behind its contents, and the root behind everything. DeleteTree walks this
  // order forwards to empty folders before removing them; CopyTree walks it backwards to create
  // folders before filling them.
  items.Add(STRING(folder));
}

bool EndsWithSeparator(const STRING& s) {
  return s.Length() > 0 && (s.Buffer[s.Length() - 1] == '\\' || s.Buffer[s.Length() - 1] == '/');
}

} // namespace

int ListFiles(const char* folder, const char* pattern, STRINGARRAY* out, int recursive) {
  std::vector<STRING> found;
  int count = 0;
  ListInto(folder, pattern, out ? &found : nullptr, recursive, &count);
  if (out) {
    // New items are added behind those already in out, so the room asked for covers both.
    out->Reserve(out->Count() + static_cast<int>(found.size()));
    for (const STRING& s : found) out->Add(s);
  }
  return count;
}

bool CopyTree(const char* from, const char* to, const char* pattern, int recursive, int failifexists) {
  STRING source(from), target(to);
  source.MakeNotNull();
  target.MakeNotNull();
  STRINGARRAY items;
  ListTree(source, pattern, recursive, items);
  int fl = source.Length();
  bool ok = true;
  // Starts with the source folder itself, whose rest is empty, so the target folder is made first.
  for (int i = items.Count() - 1; i >= 0; i--) {
    const STRING& item = *items.Get(i);
    if (CompareNoCase(item.Left(fl), source, 1) != 0) {
      AssertCheck(0, "source.Left(fl)==from", __FILE__, __LINE__, item, 0);
      continue;
    }
    // The rest after the source folder, joined to the target with exactly one
    // separator whether or not either folder was given with a trailing one.
    STRING rest = item.Mid(fl);
    STRING dest(target);
    // Source "C:\a" leaves "\b" and source "C:\a\" leaves "b"; with target "D:\t" or "D:\t\" all
    // four pairings give "D:\t\b".
    if (rest.Length() > 0) {
      bool restsep = rest[0] == '\\' || rest[0] == '/';
      if (restsep && EndsWithSeparator(dest))
        rest.DeleteLeft(1);
      else if (!restsep && !EndsWithSeparator(dest) && dest.Length() > 0)
        dest.Append("\\");
      dest.Append(rest);
    }
    // A link to a folder also passes this test; it was listed without its contents and so arrives
    // as an empty folder.
    if (IsDirectory(item)) {
      MakeDirectories(dest);
    } else if (!CopyFileA(item, dest, failifexists ? TRUE : FALSE)) {
      // Copying goes on with the remaining items. The result reflects files only; a folder that
      // could not be made shows through the files that fail inside it.
      ok = false;
    }
  }
  return ok;
}

int DeleteTree(const char* path, const char* pattern, int recursive) {
  // Needed because JoinPath takes an empty folder as the current directory, whose contents would
  // then be deleted.
  if (!path || !*path) return 0;
  STRINGARRAY items;
  if (IsReparsePoint(path) && IsDirectory(path))
    items.Add(STRING(path)); // a link to a folder: the link goes, its target stays untouched
  else
    ListTree(path, pattern, recursive, items);
  for (int i = 0; i < items.Count();) {
    const char* item = *items.Get(i);
    if (FileExists(item) && !IsDirectory(item)) {
      DeleteFileA(item);
      // Removing the item moves the next one to index i, so i stays. The item pointer refers into
      // the array and is not used after this.
      items.DeleteAt(i);
    } else {
      i++;
    }
  }
  int n = items.Count();
  // Contents come before their folder, so nested empty folders go in one pass. RemoveDirectoryA
  // refuses a folder that is not empty: with "*.log", a folder that also holds y.txt loses its
  // logs but stays, and is still counted in n.
  for (int i = 0; i < n; i++) RemoveDirectoryA(*items.Get(i));
  return n;
}
