#include "installscope.h"

#include <shlobj.h>

#include "osysfile.h"
#include "setupstate.h"

INSTALLSCOPE Scope;

int ParseScopeSetting(const char* value)
{
  if (!value || !*value || _stricmp(value, "machine") == 0) return SCOPESETTING_MACHINE;
  if (_stricmp(value, "user") == 0) return SCOPESETTING_USER;
  if (_stricmp(value, "both") == 0) return SCOPESETTING_BOTH;
  return SCOPESETTING_UNKNOWN;
}

int DecideScope(const SCOPEREQUEST& r)
{
  if (r.Setting == SCOPESETTING_USER) return r.MachineInstalled && !r.UserInstalled ? SCOPE_MACHINEONLY : SCOPE_USER;
  if (r.Setting != SCOPESETTING_BOTH) {
    if (r.CurrentUser) return SCOPE_NOTALLOWED;
    return r.UserInstalled && !r.MachineInstalled ? SCOPE_USERONLY : SCOPE_MACHINE;
  }
  // Both allowed: a switch chooses, else the installation there, else the user or the machine.
  if (r.CurrentUser) return r.MachineInstalled && !r.UserInstalled ? SCOPE_MACHINEONLY : SCOPE_USER;
  if (r.AllUsers) return r.UserInstalled && !r.MachineInstalled ? SCOPE_USERONLY : SCOPE_MACHINE;
  if (r.MachineInstalled) return SCOPE_MACHINE;
  if (r.UserInstalled) return SCOPE_USER;
  return r.Unattended ? SCOPE_MACHINE : SCOPE_ASK;
}

int INSTALLSCOPE::Root() const { return PerUser ? REGROOT_CURRENTUSER : REGROOT_LOCALMACHINE; }

HKEY INSTALLSCOPE::RootKey() const { return PerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const char* INSTALLSCOPE::RemoveSwitch() const { return PerUser ? " /CURRENTUSER" : ""; }

STRING INSTALLSCOPE::UserProgramsFolder()
{
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || !*path)
    return STRING();
  return JoinPath(path, "Programs");
}

namespace {

HKEY OpenEntry(HKEY root, const char* productkey)
{
  if (!productkey || !*productkey) return nullptr; // would name the list of all products
  STRING path = STRING(UninstallBase) || productkey;
  HKEY key;
  return RegOpenKeyExA(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

} // namespace

bool EntryExists(HKEY root, const char* productkey)
{
  HKEY key = OpenEntry(root, productkey);
  if (key) RegCloseKey(key);
  return key != nullptr;
}

bool IsRegistered(HKEY root, const char* productkey)
{
  HKEY key = OpenEntry(root, productkey);
  if (!key) return false;
  DWORD type = 0, size = 0;
  bool found = RegQueryValueExA(key, "UninstallPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
               (type == REG_SZ || type == REG_EXPAND_SZ) && size > 1;
  RegCloseKey(key);
  return found;
}
