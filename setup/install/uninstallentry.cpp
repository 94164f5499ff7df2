// The product's uninstall entry, written by the copy worker once the files are in place.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "install/install.h"
#include "install/journal.h"
#include "install/uninstallentry.h"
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
  return command;
}

void RemoveEmptyUninstallEntry(const char* productkey)
{
  if (!productkey || !*productkey) return; // would name the list of all products
  STRING path(UninstallBase);
  path.Append(productkey);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
  RegCloseKey(key);
  if (empty && RegDeleteKeyA(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS)
    LogPrintf("RemoveEmptyUninstallEntry the empty key of %s is gone\n", productkey);
}

namespace {

// "1" when the installation made its folder, "0" when the folder was there before.
const char* const FolderCreatedValue = "UninstallFolderCreated";

// The form in which the system compares two names: upper case.
std::string NameKey(const std::string& name)
{
  std::string key = name;
  if (!key.empty()) CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

// KiB of the listed files as they lie in the installation folder now, each
// counted once. Every folder is read once: asking for each file by name costs
// the system a path lookup per file, many times more.
DWORD EstimatedSize(const STRING& installedfiles)
{
  struct FOLDER {
    std::string path;            // below the installation folder, "" for itself
    std::set<std::string> names; // keys of the listed files in it
  };
  std::map<std::string, FOLDER> folders; // by key of the path
  STRINGARRAY items = ListItems(installedfiles);
  for (int i = 0; i < items.Count(); i++) {
    std::string item = items.Get(i)->Buffer;
    std::replace(item.begin(), item.end(), '/', '\\');
    if (item.empty() || item.back() == '\\') continue; // a folder entry
    size_t cut = item.rfind('\\');
    std::string folder = cut == std::string::npos ? std::string() : item.substr(0, cut);
    FOLDER& listed = folders[NameKey(folder)];
    listed.path = folder;
    listed.names.insert(NameKey(item.substr(cut == std::string::npos ? 0 : cut + 1)));
  }
  unsigned long long bytes = 0;
  for (const auto& folder : folders) {
    STRING pattern(InstallFolder);
    if (!folder.second.path.empty()) pattern.Append("\\").Append(folder.second.path.c_str());
    pattern.Append("\\*");
    STRING name;
    FINDFILE find(pattern, &name);
    for (bool more = find.hFind != INVALID_HANDLE_VALUE; more; more = find.Next()) {
      const WIN32_FIND_DATAA& found = *find.pResult;
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && folder.second.names.count(NameKey(found.cFileName)))
        bytes += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  }
  unsigned long long kib = (bytes + 1023) / 1024;
  return kib > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : static_cast<DWORD>(kib);
}

} // namespace

void WriteUninstallEntry(const STRING& installedfiles)
{
  STRING key = SetupValue("IniKey");
  // An empty key would name the list of all products itself.
  if (key.Length() == 0) {
    LogPrintf("WriteUninstallEntry no IniKey: no uninstall entry\n");
    return;
  }
  REGISTRY entry(key, UninstallBase, REGROOT_LOCALMACHINE);
  // Whether the installation made its folder decides whether removing
  // everything may delete the folder as a whole. An upgrade into the earlier
  // installation's folder keeps that installation's record (an entry written
  // without one keeps none).
  STRING made(CopyJournal.Created(InstallFolder) ? "1" : "0");
  STRING earlier = entry.ReadString("UninstallPath");
  if (made == "0" && earlier.NotNull() && earlier == InstallFolder) made = entry.ReadString(FolderCreatedValue);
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
  // What the system's software list and deployment tools read besides.
  entry.Write("InstallLocation", InstallFolder);
  entry.Write("QuietUninstallString", UninstallCommand(InstallFolder, key) || " /SILENT");
  entry.WriteNumber("EstimatedSize", EstimatedSize(installedfiles));
  entry.WriteNumber("NoModify", 1);
  entry.WriteNumber("NoRepair", 1);
  SYSTEMTIME now;
  GetLocalTime(&now);
  STRING date;
  date.Format("%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  entry.Write("InstallDate", date);
}
