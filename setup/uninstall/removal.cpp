#include "uninstall/removal.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "filesinuse.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"
#include "safepath.h"
#include "setupstate.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the root of a plain path: "C:\" or "\\server\share\" (or all of it
// when nothing follows the share).
int RootLength(const STRING& path)
{
  if (path.Length() >= 3 && path.Buffer[1] == ':') return 3;
  int slashes = 0;
  // The scan starts behind the two leading backslashes. In "\\srv\data\app" the second backslash
  // found is at index 10, so the root is 11 long; "\\srv\data" has just one and counts as root in
  // full.
  for (int i = 2; i < path.Length(); i++)
    if (path.Buffer[i] == '\\' && ++slashes == 2) return i + 1;
  return path.Length();
}

// Components after the root.
int Levels(const STRING& path)
{
  int levels = 0;
  int root = RootLength(path);
  // A component starts at the root's end or behind a backslash: "C:\Apps\Demo" starts one at index
  // 3 and one at 8, so it has 2 levels, and "C:\" has 0.
  for (int i = root; i < path.Length(); i++)
    if (i == root || path.Buffer[i - 1] == '\\') levels++;
  return levels;
}

// a equals b or lies below it, case ignored.
bool IsAtOrBelow(const STRING& a, const STRING& b)
{
  int n = b.Length();
  if (a.Length() < n || _strnicmp(a, b, n) != 0) return false;
  // A bare prefix match is not enough: "C:\App2" starts with "C:\App" but has '2' at index 6, not
  // a backslash. When b is a root such as "C:\", its own last character is the separator.
  return a.Length() == n || a.Buffer[n] == '\\' || (n > 0 && b.Buffer[n - 1] == '\\');
}

bool IsStrictlyBelow(const STRING& a, const STRING& b) { return a.Length() > b.Length() && IsAtOrBelow(a, b); }

// The parent of a plain path, or a null STRING at the root.
STRING Parent(const STRING& path)
{
  int root = RootLength(path);
  if (path.Length() <= root) return STRING();
  int i = path.Length() - 1;
  while (i >= root && path.Buffer[i] != '\\') i--;
  // "C:\Apps\Demo" is cut at index 7 to "C:\Apps". For "C:\Apps" the scan stops at 2, before the
  // root's end, so the cut is at 3 and gives "C:\". The next call returns null, which ends a walk
  // up the parents.
  return path.Left(i < root ? root : i);
}

STRING ShellFolder(int csidl)
{
  std::vector<char> buffer(MAX_PATH + 1);
  // The flag asks for the path without a check that the folder exists, so a known folder is
  // compared by name even while it is missing.
  if (SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, buffer.data()) != S_OK)
    return STRING();
  return REMOVAL::NormalPath(buffer.data());
}

STRING EnvironmentFolder(const char* name)
{
  // With no buffer the call returns the size needed, terminator included, or 0 when the variable
  // is not set.
  DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  if (n == 0) return STRING();
  std::vector<char> buffer(n + 1);
  GetEnvironmentVariableA(name, buffer.data(), n + 1);
  return REMOVAL::NormalPath(buffer.data());
}

// The shell and system folders that no tree deletion may take, nor a folder above them.
std::vector<STRING> KnownFolders()
{
  static const int csidls[] = {
      CSIDL_WINDOWS,         CSIDL_SYSTEM,          CSIDL_SYSTEMX86,       CSIDL_PROGRAM_FILES,
      CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
      CSIDL_PROFILE,         CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL,
      CSIDL_COMMON_DOCUMENTS, CSIDL_APPDATA,        CSIDL_LOCAL_APPDATA,   CSIDL_COMMON_APPDATA,
      CSIDL_STARTMENU,       CSIDL_COMMON_STARTMENU, CSIDL_PROGRAMS,       CSIDL_COMMON_PROGRAMS,
      CSIDL_STARTUP,         CSIDL_COMMON_STARTUP,  CSIDL_MYPICTURES,      CSIDL_MYMUSIC,
      CSIDL_MYVIDEO,         CSIDL_FONTS,           CSIDL_TEMPLATES};
  // A folder that cannot be determined is left out, so the comparisons in KnownFolderAtOrBelow run
  // on real paths only.
  std::vector<STRING> folders;
  for (int csidl : csidls) {
    STRING f = ShellFolder(csidl);
    if (f.NotNull()) folders.push_back(f);
  }
  // A 32-bit program is told the 32-bit program folders; the native ones count too.
  for (const char* name : {"ProgramW6432", "CommonProgramW6432", "TEMP", "TMP"}) {
    STRING f = EnvironmentFolder(name);
    if (f.NotNull()) folders.push_back(f);
  }
  return folders;
}

// The file system's identity of an existing file or folder, links followed.
struct IDENTITY {
  // A file index is unique only within its volume, so the serial number has to match as well as
  // both index halves.
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const IDENTITY& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

bool GetIdentity(const char* path, IDENTITY& id)
{
  // Access 0 is enough to query attributes and, with full sharing, works on folders in use.
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) {
    id.volume = info.dwVolumeSerialNumber;
    id.high = info.nFileIndexHigh;
    id.low = info.nFileIndexLow;
  }
  return ok;
}

// The known folder that path is, or lies above, by name or by identity (so that
// another name for the same folder, through a link or a short name, is caught
// too); a null STRING when there is none.
STRING KnownFolderAtOrBelow(const STRING& path)
{
  IDENTITY target;
  bool exists = GetIdentity(path, target);
  for (const STRING& known : KnownFolders()) {
    // The name test comes first because it also works for a path that does not exist; the identity
    // test needs something on disk to open.
    if (IsAtOrBelow(known, path)) return known;
    if (!exists) continue;
    // Walking up from the known folder finds a path that is another name for one of its parents.
    // If D:\Link leads to C:\Users, the names never match, but the walk from C:\Users\me\Documents
    // reaches C:\Users, whose identity equals the target's.
    for (STRING f = known; f.NotNull(); f = Parent(f)) {
      IDENTITY id;
      if (GetIdentity(f, id) && id == target) return known;
    }
  }
  return STRING();
}

STRINGARRAY Items(const STRING& list) { return STRINGARRAY(list.NotNull() ? list : STRING(""), "|"); }

// Clears the read-only attribute that would stop a deletion; true when it was
// set. A link's own attributes are left alone: changing them could reach its target.
bool ClearReadOnly(const char* path, DWORD attributes)
{
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  DWORD rest = attributes & ~FILE_ATTRIBUTE_READONLY;
  // With read-only as the sole attribute rest is 0, and FILE_ATTRIBUTE_NORMAL is the value that
  // stands for no attributes. Read-only plus archive, 0x21, becomes 0x20.
  SetFileAttributesA(path, rest ? rest : FILE_ATTRIBUTE_NORMAL);
  return true;
}

// The link's path in folder: name and extension, when it stays inside.
void RemoveLink(const char* folder, const STRING& name, const char* extension)
{
  // The || between STRINGs joins text here: "Help" and ".LNK" give "Help.LNK". The extension is
  // added before the check, so PathBelow tests the name that is really deleted.
  STRING path = REMOVAL::PathBelow(folder, name || extension);
  if (path.NotNull()) REMOVAL::RemoveFile(path);
}

STRING ValueOrEmpty(REGISTRY& key, const char* name)
{
  STRING value = key.ReadString(name);
  value.MakeNotNull();
  return value;
}

} // namespace

REMOVAL::REMOVAL(const char* key, const char* folder, int everything)
    : Key(key), Folder(folder), Everything(everything)
{
  // Null becomes empty so that the later checks refuse it: NormalPath rejects an empty folder and
  // RemoveKey an empty name.
  Key.MakeNotNull();
  Folder.MakeNotNull();
}

STRING REMOVAL::NormalPath(const char* path)
{
  if (!path) return STRING();
  // Forms such as "C:file" or "\file" are turned down because they depend on the current drive or
  // folder. The tests stop at the first mismatch, so a shorter string is not read past its
  // terminator.
  bool drive = isalpha((unsigned char)path[0]) && path[1] == ':' && IsSeparator(path[2]);
  bool unc = IsSeparator(path[0]) && IsSeparator(path[1]);
  if (!drive && !unc) return STRING();
  std::vector<char> full(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(path, (DWORD)full.size(), full.data(), nullptr);
  // When the buffer is too small the return value is the size needed; on success it is the length
  // without the terminator. Hence n >= size means a second try, and the same test after it means
  // failure.
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameA(path, (DWORD)full.size(), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return STRING();
  STRING result(full.data());
  // Short names become long ones where the path exists.
  DWORD m = GetLongPathNameA(result, nullptr, 0);
  // The call fails for a path that does not exist, and the result then keeps the names as given.
  if (m > 0) {
    std::vector<char> longer(m + 1);
    if (GetLongPathNameA(result, longer.data(), m + 1) > 0) result = longer.data();
  }
  int root = RootLength(result);
  while (result.Length() > root && result[result.Length() - 1] == '\\') result.DeleteRight(1);
  return result;
}

bool REMOVAL::IsDeletableTree(const char* folder, bool anydepth)
{
  // The tests build on each other: the root and depth tests need a path that is not null, and the
  // disk is searched for known folders last. Without anydepth "C:\Demo" is refused at one level,
  // while "C:\Apps\Demo" goes on to the known-folder test.
  STRING path = NormalPath(folder);
  const char* reason = nullptr;
  STRING known;
  if (!path.NotNull())
    reason = "not an absolute path";
  else if (path.Length() <= RootLength(path))
    reason = "a drive root";
  else if (!anydepth && Levels(path) < 2)
    reason = "fewer than two levels deep";
  else if ((known = KnownFolderAtOrBelow(path)).NotNull())
    reason = "a system folder or one that holds it";
  if (!reason) return true;
  LogPrintf("REMOVAL::IsDeletableTree refused %s: %s%s%s\n", NullGuard(folder, "folder"), reason,
            known.NotNull() ? " " : "", known.NotNull() ? (const char*)known : "");
  return false;
}

bool REMOVAL::IsDeletableDataFolder(const char* folder)
{
  // Only the location is judged here. The depth and known-folder tests follow in RemoveTree, so a
  // caller has to delete through that method.
  STRING path = NormalPath(folder);
  if (path.NotNull()) {
    for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA}) {
      STRING base = ShellFolder(csidl);
      if (!base.NotNull() || !IsStrictlyBelow(path, base)) continue;
      // A link below the data folder would carry the deletion elsewhere.
      for (int i = base.Length() + 1; i < path.Length(); i++) {
        // The path is tested at each separator behind base: for base\Maker\Demo the step is
        // base\Maker. The last component is not among the steps; RemoveTree looks at that one
        // itself before listing it.
        if (path[i] != '\\') continue;
        STRING step = path.Left(i);
        if (IsReparsePoint(step)) {
          LogPrintf("REMOVAL::IsDeletableDataFolder refused %s: %s is a link\n", (const char*)folder,
                    (const char*)step);
          return false;
        }
      }
      return true;
    }
  }
  LogPrintf("REMOVAL::IsDeletableDataFolder refused %s: not below AppData or LocalAppData\n",
            NullGuard(folder, "folder"));
  return false;
}

STRING REMOVAL::PathBelow(const char* folder, const char* relative)
{
  // The normal form serves only to prove that folder is absolute; the path returned is built from
  // folder as given.
  if (!NormalPath(folder).NotNull()) {
    LogPrintf("REMOVAL::PathBelow skipped %s: folder %s is not absolute\n", NullGuard(relative, "name"),
              NullGuard(folder, "folder"));
    return STRING();
  }
  if (!IsSafeRelativePath(relative)) {
    LogPrintf("REMOVAL::PathBelow skipped %s: it would leave %s\n", NullGuard(relative, "name"), folder);
    return STRING();
  }
  STRING path = JoinPath(folder, relative);
  // The walk begins where relative begins, so links in folder's own path are accepted. For
  // "C:\Demo" and "bin\a.dll" the length is 17 and start is 8; the separator at 11 makes
  // "C:\Demo\bin" the step tested. This relies on JoinPath leaving relative unchanged at the end.
  int start = path.Length() - (int)strlen(relative);
  // The bound leaves out a trailing separator, so the folder named by an entry like "bin\" is not
  // tested here; RemoveEmptyFolder refuses it if it is a link.
  for (int i = start; i < path.Length() - 1; i++) {
    if (!IsSeparator(path[i])) continue;
    STRING step = path.Left(i);
    if (IsReparsePoint(step)) {
      LogPrintf("REMOVAL::PathBelow skipped %s: %s is a link\n", relative, (const char*)step);
      return STRING();
    }
  }
  return path;
}

bool REMOVAL::IsProtected(STRINGARRAY& protect, const char* entry)
{
  if (!entry) return false;
  STRING whole(entry);
  whole.Replace("/", "\\");
  STRING name = FILENAME(entry).Name();
  for (int i = 0; i < protect.Count(); i++) {
    STRING item = *protect.Get(i);
    if (item.Length() == 0) continue;
    item.Replace("/", "\\");
    if (item.Pos("\\") >= 0 ? item == whole : item == name) return true;
  }
  return false;
}

bool REMOVAL::RemoveFile(const char* path)
{
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    // A missing file counts as removed, so the second RemoveFiles pass of an unattended removal,
    // or a link tried under two extensions, logs nothing for it.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    LogPrintf("REMOVAL::RemoveFile %s stays: %s\n", path, (const char*)OSYS::GetErrorText((int)error));
    return false;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    LogPrintf("REMOVAL::RemoveFile %s stays: a folder\n", path);
    return false;
  }
  bool readonly = ClearReadOnly(path, a);
  if (::DeleteFileA(path)) return true;
  // The error is fetched before the attributes are put back, since that call could overwrite it.
  DWORD error = GetLastError();
  if (readonly) SetFileAttributesA(path, a);
  LogPrintf("REMOVAL::RemoveFile %s stays: %s\n", path, (const char*)OSYS::GetErrorText((int)error));
  return false;
}

bool REMOVAL::RemoveTree(const char* folder, bool anydepth)
{
  if (!IsDeletableTree(folder, anydepth)) return false;
  if (!FileExists(folder)) return true;
  STRINGARRAY items;
  if (!IsReparsePoint(folder)) ListFiles(folder, "*", &items, 1);
  items.Add(STRING(folder));
  // Read-only files and folders would stay; links are listed but never entered.
  for (int i = 0; i < items.Count(); i++) {
    const char* item = *items.Get(i);
    ClearReadOnly(item, GetFileAttributesA(item));
  }
  ::DeleteTree(folder, "*", 1);
  if (!FileExists(folder)) return true;
  STRINGARRAY left;
  if (!IsReparsePoint(folder)) ListFiles(folder, "*", &left, 1);
  // Files first, then the folders, the deepest first: the order the restart keeps.
  std::vector<STRING> files, folders;
  for (int i = 0; i < left.Count(); i++) {
    const STRING& item = *left.Get(i);
    LogPrintf("REMOVAL::RemoveTree %s stays\n", (const char*)item);
    (IsDirectory(item) ? folders : files).push_back(item);
  }
  LogPrintf("REMOVAL::RemoveTree %s stays\n", folder);
  std::stable_sort(folders.begin(), folders.end(),
                   [](const STRING& a, const STRING& b) { return a.Length() > b.Length(); });
  folders.push_back(STRING(folder));
  bool later = true;
  for (const STRING& file : files) later = !HeldByOwnRun(file) && DeleteAtRestart(file) && later;
  for (const STRING& f : folders)
    if (later && !IsReparsePoint(f)) later = DeleteAtRestart(f);
  return false;
}

bool REMOVAL::RemoveFileOrLater(const char* path)
{
  if (RemoveFile(path)) return true;
  DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && !HeldByOwnRun(path)) DeleteAtRestart(path);
  return false;
}

bool REMOVAL::RemoveEmptyFolderOrLater(const char* folder)
{
  if (RemoveEmptyFolder(folder)) return true;
  if (IsReparsePoint(folder) || !IsDirectory(folder)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(JoinPath(folder, "*"), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool waiting = true;
  do {
    if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
    waiting = DeletedAtRestart(JoinPath(folder, found.cFileName));
  } while (waiting && FindNextFileA(search, &found));
  FindClose(search);
  if (waiting) DeleteAtRestart(folder);
  return false;
}

bool REMOVAL::RemoveEmptyFolder(const char* folder)
{
  DWORD a = GetFileAttributesA(folder);
  if (a == INVALID_FILE_ATTRIBUTES) return true;
  const char* reason = nullptr;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY))
    reason = "not a folder";
  else if (a & FILE_ATTRIBUTE_REPARSE_POINT)
    reason = "a link";
  if (reason) {
    LogPrintf("REMOVAL::RemoveEmptyFolder %s stays: %s\n", folder, reason);
    return false;
  }
  bool readonly = ClearReadOnly(folder, a);
  // Emptiness is not tested beforehand: the system refuses to remove a folder that still holds
  // something, and that refusal is logged as the reason.
  if (RemoveDirectoryA(folder)) return true;
  DWORD error = GetLastError();
  if (readonly) SetFileAttributesA(folder, a);
  LogPrintf("REMOVAL::RemoveEmptyFolder %s stays: %s\n", folder, (const char*)OSYS::GetErrorText((int)error));
  return false;
}

bool REMOVAL::RemoveKey(const char* base, const char* name, int root)
{
  STRING key(name);
  // The length test comes first, which keeps the first and last character lookups in range for an
  // empty name.
  bool plain = key.Length() > 0 && key[0] != '\\' && key[key.Length() - 1] != '\\' && key.Pos("\\\\") < 0;
  if (!plain) {
    LogPrintf("REMOVAL::RemoveKey refused %s below %s: not a key name\n", NullGuard(name, "name"), base);
    return false;
  }
  REGISTRY parent(nullptr, base, root);
  return parent.DeleteKey(name);
}

void REMOVAL::ReadEntry()
{
  REGISTRY entry(Key, UninstallBase, Scope.Root());
  Files = ValueOrEmpty(entry, "UninstallFiles");
  Startmenu = ValueOrEmpty(entry, "UninstallStartmenu");
  StartmenuFiles = ValueOrEmpty(entry, "UninstallStartmenuFiles");
  DesktopFiles = ValueOrEmpty(entry, "UninstallDesktopFiles");
  Protect = ValueOrEmpty(entry, "UninstallProtect");
  FolderCreated = entry.ReadString("UninstallFolderCreated");
  FoldersMade = entry.ReadString("UninstallFolders");
}

void REMOVAL::Remove()
{
  RemoveFiles();
  RemoveStartmenu();
  RemoveDesktopLinks();
  if (Everything) RemoveUserData();
  // Registration goes last: UninstallMain needs the entry to find the folder, so a run that breaks
  // off earlier can be started again. The lists are in memory by now, so RemoveFiles can still be
  // repeated afterwards.
  RemoveRegistration();
}

void REMOVAL::RemoveFiles()
{
  // Protection keeps the user's data; removing everything takes it too.
  STRINGARRAY protect = Items(Everything ? STRING("") : Protect);
  STRINGARRAY files = Items(Files);
  // The folders that go when the files are gone and nothing else is left in
  // them: those the listed entries lie in (a folder entry's own included),
  // and those the installations made, which an upgrade's list may no longer need.
  std::set<std::string> seen;
  std::vector<STRING> folders;
  auto candidate = [&](const STRING& relative) {
    std::string name(relative.Buffer, relative.Length());
    for (char& c : name) c = IsSeparator(c) ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (name.empty() || !seen.insert(name).second) return;
    STRING path = PathBelow(Folder, relative);
    if (path.NotNull()) folders.push_back(path);
  };
  for (int i = 0; i < files.Count(); i++) {
    const STRING& entry = *files.Get(i);
    if (entry.Length() == 0) continue;
    for (int j = 1; j < entry.Length(); j++)
      if (IsSeparator(entry[j])) candidate(entry.Left(j));
    if (IsSeparator(entry[entry.Length() - 1]) || IsProtected(protect, entry)) continue;
    STRING path = PathBelow(Folder, entry);
    if (path.NotNull()) RemoveFileOrLater(path);
  }
  STRINGARRAY made = Items(FoldersMade);
  for (int i = 0; i < made.Count(); i++) candidate(*made.Get(i));
  // Below a folder that no tree deletion may take, no folder goes either: a
  // shell or system folder could be among them.
  if (!IsDeletableTree(Folder, true)) return;
  // The deepest first, so that a parent emptied by its children follows them.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const STRING& a, const STRING& b) { return a.Length() > b.Length(); });
  for (const STRING& folder : folders) RemoveEmptyFolderOrLater(folder);
  // Whoever made it, a product folder left empty goes as well.
  RemoveEmptyFolderOrLater(Folder);
}

void REMOVAL::RemoveStartmenu()
{
  if (!IsDirectory(Startmenu)) return;
  STRINGARRAY names = Items(StartmenuFiles);
  for (int i = 0; i < names.Count(); i++) {
    const STRING& name = *names.Get(i);
    if (name.Length() == 0) continue;
    // The list holds names without extension and does not say which kind a link is, so both are
    // tried.
    RemoveLink(Startmenu, name, ".LNK");
    RemoveLink(Startmenu, name, ".URL");
  }
  // Only an empty folder goes, and never a shell folder.
  if (IsDeletableTree(Startmenu) && !RemoveDirectoryA(Startmenu))
    LogPrintf("REMOVAL::RemoveStartmenu %s stays: %s\n", (const char*)Startmenu,
              (const char*)OSYS::GetErrorText(OSYS_LASTERROR));
}

void REMOVAL::RemoveDesktopLinks()
{
  STRING desktop = GetWin32SystemPath(8);
  if (!desktop.NotNull()) return;
  STRINGARRAY names = Items(DesktopFiles);
  for (int i = 0; i < names.Count(); i++)
    if (names.Get(i)->Length() > 0) RemoveLink(desktop, *names.Get(i), ".LNK");
}

void REMOVAL::RemoveProductFolder()
{
  if (!FolderCreated.NotNull()) {
    RemoveTree(Folder); // an entry from before the record: a shallow folder may be one the user chose
  } else if (FolderCreated == "1") {
    RemoveTree(Folder, true);
  } else {
    LogPrintf("REMOVAL::RemoveProductFolder %s was there before the installation: only the product's files and "
              "folders went, and the folder itself when they left it empty\n",
              (const char*)Folder);
  }
}

void REMOVAL::RemoveUserData()
{
  RemoveProductFolder();
  REGISTRY settings(Key, "Software\\Ovalo\\", REGROOT_CURRENTUSER);
  STRING data = settings.ReadString("ApplicationDataDir");
  settings.Close();
  if (data.Length() > 0 && IsDeletableDataFolder(data)) RemoveTree(data);
  STRING maker = _strnicmp(Key, "Mirelock", 8) == 0 ? "Software\\Fendra" : "Software\\Ovalo";
  RemoveKey(maker, Key, REGROOT_CURRENTUSER);
  // A per-user installation has nothing below HKEY_LOCAL_MACHINE.
  if (!Scope.PerUser) RemoveKey(maker, Key, REGROOT_LOCALMACHINE);
}

void REMOVAL::RemoveRegistration()
{
  RemoveKey(UninstallBase, Key, Scope.Root());
  SetAutostart(Key, nullptr);
}
