#pragma once
// The uninstall entry of the product (WriteUninstallEntry is declared in install.h).

#include <windows.h>

#include <map>
#include <string>

#include "strings.h"

// The bytes of the installed files, for the software list's size. The bytes of
// a file the copy wrote are known; the others (left as they were by rule,
// copied, named without a size) are measured on the disk when asked, by name,
// which costs the system a path lookup each. Names are relative to the
// installation folder, "/" or "\" between levels, compared as the system does
// (without regard to case); the last word on a name counts.
class INSTALLEDSIZE {
public:
  void Written(const char* name, unsigned long long bytes);
  void Unknown(const char* name);
  // KiB of all of them, the unknown ones as they lie below folder now (folders count nothing).
  DWORD KiB(const char* folder) const;

private:
  struct ITEM {
    std::string name;
    unsigned long long bytes;
    bool known;
  };
  std::map<std::string, ITEM> Files; // by key of the name
  void Add(const char* name, unsigned long long bytes, bool known);
};

// The publisher's name and web address, written as Publisher and URLInfoAbout.
extern const char* const PublisherName;
extern const char* const PublisherUrl;

// "folder\Setup.exe" -remove "productkey", quotes included, and the scope's switch.
STRING UninstallCommand(const char* folder, const char* productkey);

// Deletes the uninstall entry of productkey when it holds no value and no
// subkey: opening an entry makes its key, and a key that names no
// installation is not left behind.
void RemoveEmptyUninstallEntry(const char* productkey);
