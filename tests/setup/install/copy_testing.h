#pragma once
// What the copy, shortcuts and journal tests share: the English language
// library as the resource module, a setup table filled per test, and the
// product's uninstall entry read back and removed.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "install/install.h"
#include "ovalo.h"
#include "setuptable.h"
#include "testing.h"

namespace copy_testing {

// Loads the English language library from dist/ as ResourceModule.
inline bool UseEnglish()
{
  LanguageId = 9;
  return testing_util::UseEnglishLibrary() != nullptr;
}

// The uninstall entry's key below HKEY_LOCAL_MACHINE.
inline std::string EntryKey(const std::string& productkey) { return std::string(UninstallBase) + productkey; }

// A string value of the entry, "<missing>" when it has none.
inline std::string EntryValue(const std::string& productkey, const char* name)
{
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "<missing>";
  DWORD type = 0, size = 0;
  std::string value = "<missing>";
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::string data(size, '\0');
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    value = data.substr(0, data.find('\0'));
  }
  RegCloseKey(key);
  return value;
}

// The entry's value names in the order the registry keeps them.
inline std::vector<std::string> EntryNames(const std::string& productkey)
{
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; i++) {
    char name[512];
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

inline void DeleteEntry(const std::string& productkey)
{
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, EntryKey(productkey).c_str());
}

// Replaces the setup table by these keys (and the install folder).
inline void SetTable(const std::vector<std::pair<const char*, const char*>>& keys)
{
  SetupTable.Clear();
  for (const auto& kv : keys) SetupTable[kv.first] = kv.second;
}

} // namespace copy_testing
