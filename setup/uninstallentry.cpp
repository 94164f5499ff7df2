// The product's uninstall entry, written by the copy worker once the files are in place.
#include "install.h"
#include "main.h"
#include "osysfile.h"
#include "ovalo.h"
#include "uninstallentry.h"

const char* const PublisherUrl = "http://www.ovalo.example/";

// Folder C:\App and key Foo give "C:\App\Setup.exe" -remove "Foo", quotes included, so that blanks
// in the folder or key do not split an argument.
STRING UninstallCommand(const char* folder, const char* productkey)
{
  STRING command("\"");
  command.Append(folder).Append("\\Setup.exe\" -remove \"").Append(productkey).Append("\"");
  return command;
}

// Records under the product's key what a later removal needs; SendUninstallMail, for one, reads
// Version and UninstallEmail back from it.
void WriteUninstallEntry(const STRING& installedfiles)
{
  STRING key = SetupValue("IniKey");
  // An empty key would name the list of all products itself.
  if (key.Length() == 0) {
    LogPrintf("WriteUninstallEntry no IniKey: no uninstall entry\n");
    return;
  }
  REGISTRY entry(key, UninstallBase, REGROOT_LOCALMACHINE);
  entry.Write("DisplayName", SetupValue("StartmenuName"));
  entry.Write("DisplayVersion", SetupValue("AppVersion"));
  entry.Write("DisplayIcon", InstallFolder || "\\" || SetupValue("UninstallIcon", ""));
  entry.Write("Publisher", "Ovalo Software");
  entry.Write("URLInfoAbout", PublisherUrl);
  entry.Write("AppName", SetupValue("AppName"));
  entry.Write("Version", SetupValue("AppVersion"));
  entry.Write("UninstallString", UninstallCommand(InstallFolder, key));
  entry.Write("UninstallFiles", installedfiles);
  entry.Write("UninstallPath", InstallFolder);
  entry.Write("UninstallProtect", SetupValue("ProtectedFiles"));
  // Only a value with a semicolon is written, since SplitMailTarget needs both recipient and host.
  // Where the entry has no such value, SendUninstallMail falls back on its built-in target.
  if (SetupTable.Exists("UninstallEmail") && SetupValue("UninstallEmail").Pos(";") >= 0)
    entry.Write("UninstallEmail", SetupValue("UninstallEmail"));
}
