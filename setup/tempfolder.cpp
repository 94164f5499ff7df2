/*
 * Finds TEMP and makes new folders, relying on CreateDirectoryA to fail for a name that exists.
 */
#include "tempfolder.h"

#include <windows.h>

#include <vector>

#include "osys.h"
#include "osysfile.h"

STRING TempFolder()
{
  // Asks for the size first; 0 means the variable is not set.
  DWORD n = GetEnvironmentVariableA("TEMP", nullptr, 0);
  if (n == 0) return STRING();
  std::vector<char> value(n + 1);
  GetEnvironmentVariableA("TEMP", value.data(), n + 1);
  return STRING(value.data());
}

STRING MakeFreshFolder(const char* parent, const char* prefix)
{
  if (!parent || !IsDirectory(parent)) return STRING();
  // A name taken by anything else is passed over.
  unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    STRING name;
    // The step is odd, so the 100 attempts give 100 different names.
    name.Format("%s%08x", prefix, seed + attempt * 0x9E3779B9u);
    STRING folder = JoinPath(parent, name);
    if (CreateDirectoryA(folder, nullptr)) return folder;
    // Only a taken name is worth another try.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  LogPrintf("MakeFreshFolder no folder below %s: %s\n", parent, (const char*)OSYS::GetErrorText(OSYS_LASTERROR));
  return STRING();
}
