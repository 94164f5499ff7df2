// The product's uninstall entry, written by the copy worker once the files are in place.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/journal.h"
#include "install/uninstallentry.h"
#include "installscope.h"
#include "osysfile.h"
#include "ovalo.h"
#include "setuptable.h"
#include "stringarray.h"

const char* const PublisherName = "Ovalo Software";
const char* const PublisherUrl = "http://www.ovalo.example/";

STRING UninstallCommand(const char* folder, const char* productkey)
{
  STRING command("\"");
  command.Append(folder).Append("\\Setup.exe\" -remove \"").Append(productkey).Append("\"");
  // A per-user entry is looked for below HKEY_CURRENT_USER only.
  return command.Append(Scope.RemoveSwitch());
}

void RemoveEmptyUninstallEntry(const char* productkey)
{
  if (!productkey || !*productkey) return; // would name the list of all products
  STRING path(UninstallBase);
  path.Append(productkey);
  HKEY key;
  if (RegOpenKeyExA(Scope.RootKey(), path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
  RegCloseKey(key);
  if (empty && RegDeleteKeyA(Scope.RootKey(), path) == ERROR_SUCCESS)
    LogPrintf("RemoveEmptyUninstallEntry the empty key of %s is gone\n", productkey);
}

namespace {

// "1" when the installation made its folder, "0" when the folder was there before.
const char* const FolderCreatedValue = "UninstallFolderCreated";
// The folders below the installation folder that the installations there made,
// relative, "|" between them: a removal takes them when they are empty, also
// those that the archives hold files in without listing them.
const char* const FoldersMadeValue = "UninstallFolders";

// The earlier record with the folders this copy made added, each once.
STRING FoldersMade(const STRING& earlier, const std::vector<STRING>& made)
{
  STRINGARRAY items = ListItems(earlier);
  for (const STRING& folder : made) {
    bool known = false;
    for (int i = 0; i < items.Count() && !known; i++) known = *items.Get(i) == folder;
    if (!known) items.Add(folder);
  }
  STRING list("");
  for (int i = 0; i < items.Count(); i++) list.Append(i ? "|" : "").Append(*items.Get(i));
  return list;
}

// The form in which the system compares two names: upper case, "\\" between levels.
std::string NameKey(const char* name)
{
  std::string key = name ? name : "";
  std::replace(key.begin(), key.end(), '/', '\\');
  if (!key.empty()) CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

} // namespace

void INSTALLEDSIZE::Add(const char* name, unsigned long long bytes, bool known)
{
  if (!name || !*name || name[strlen(name) - 1] == '/' || name[strlen(name) - 1] == '\\') return; // a folder
  Files[NameKey(name)] = ITEM{name, bytes, known};
}

void INSTALLEDSIZE::Written(const char* name, unsigned long long bytes) { Add(name, bytes, true); }
void INSTALLEDSIZE::Unknown(const char* name) { Add(name, 0, false); }

DWORD INSTALLEDSIZE::KiB(const char* folder) const
{
  unsigned long long bytes = 0;
  for (const auto& file : Files) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (file.second.known)
      bytes += file.second.bytes;
    else if (GetFileAttributesExA(JoinPath(folder, file.second.name.c_str()), GetFileExInfoStandard, &data) &&
             !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  unsigned long long kib = (bytes + 1023) / 1024;
  return kib > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : static_cast<DWORD>(kib);
}

void WriteUninstallEntry(const STRING& installedfiles, const INSTALLEDSIZE* sizes)
{
  STRING key = SetupValue("IniKey");
  // An empty key would name the list of all products itself.
  if (key.Length() == 0) {
    LogPrintf("WriteUninstallEntry no IniKey: no uninstall entry\n");
    return;
  }
  REGISTRY entry(key, UninstallBase, Scope.Root());
  // Whether the installation made its folder decides whether removing
  // everything may delete the folder as a whole. An upgrade into the earlier
  // installation's folder keeps that installation's record (an entry written
  // without one keeps none).
  STRING made(CopyJournal.Created(InstallFolder) ? "1" : "0");
  STRING earlier = entry.ReadString("UninstallPath");
  bool upgrade = earlier.NotNull() && earlier == InstallFolder;
  if (made == "0" && upgrade) made = entry.ReadString(FolderCreatedValue);
  // Likewise the folders made below it: an upgrade adds to the earlier
  // installation's record, and an entry without one keeps none.
  STRING folders = upgrade ? entry.ReadString(FoldersMadeValue) : STRING("");
  if (folders.NotNull()) folders = FoldersMade(folders, CopyJournal.CreatedBelow(InstallFolder));
  entry.Write("DisplayName", SetupValue("StartmenuName"));
  entry.Write("DisplayVersion", SetupValue("AppVersion"));
  entry.Write("DisplayIcon", InstallFolder || "\\" || SetupValue("UninstallIcon", ""));
  entry.Write("Publisher", PublisherName);
  entry.Write("URLInfoAbout", PublisherUrl);
  entry.Write("AppName", SetupValue("AppName"));
  entry.Write("Version", SetupValue("AppVersion"));
  entry.Write("UninstallString", UninstallCommand(InstallFolder, key));
  entry.Write("UninstallFiles", installedfiles);
  entry.Write("UninstallPath", InstallFolder);
  entry.Write("UninstallProtect", SetupValue("ProtectedFiles"));
  if (SetupTable.Exists("UninstallEmail") && SetupValue("UninstallEmail").Pos(";") >= 0)
    entry.Write("UninstallEmail", SetupValue("UninstallEmail"));
  if (made.NotNull()) entry.Write(FolderCreatedValue, made);
  if (folders.NotNull()) entry.Write(FoldersMadeValue, folders);
  // What the system's software list and deployment tools read besides.
  entry.Write("InstallLocation", InstallFolder);
  entry.Write("QuietUninstallString", UninstallCommand(InstallFolder, key) || " /SILENT");
  INSTALLEDSIZE measured;
  if (!sizes) {
    STRINGARRAY items = ListItems(installedfiles);
    for (int i = 0; i < items.Count(); i++) measured.Unknown(*items.Get(i));
    sizes = &measured;
  }
  entry.WriteNumber("EstimatedSize", sizes->KiB(InstallFolder));
  entry.WriteNumber("NoModify", 1);
  entry.WriteNumber("NoRepair", 1);
  SYSTEMTIME now;
  GetLocalTime(&now);
  STRING date;
  date.Format("%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  entry.Write("InstallDate", date);
}
