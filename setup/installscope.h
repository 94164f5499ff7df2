#pragma once
// Whom an installation is for: every user of the computer (the uninstall entry
// below HKEY_LOCAL_MACHINE, the program-files folder, administrator rights) or
// the current user alone (everything below HKEY_CURRENT_USER and the user's
// profile, no rights needed). setup.cfg's InstallScope says which a product
// allows; the command line and the installation found choose among them.

#include <windows.h>

#include "strings.h"

// InstallScope of setup.cfg.
enum : int { SCOPESETTING_MACHINE = 0, SCOPESETTING_USER = 1, SCOPESETTING_BOTH = 2, SCOPESETTING_UNKNOWN = -1 };
// "machine" (also a missing or empty value), "user" or "both", case ignored.
int ParseScopeSetting(const char* value);

// What decides the scope of a run.
struct SCOPEREQUEST {
  int Setting = SCOPESETTING_MACHINE;
  bool CurrentUser = false;      // /CURRENTUSER
  bool AllUsers = false;         // /ALLUSERS
  bool Unattended = false;       // nobody to ask
  bool MachineInstalled = false; // an installation registered for every user
  bool UserInstalled = false;    // an installation registered for this user
};

enum : int {
  SCOPE_MACHINE,     // for every user
  SCOPE_USER,        // for the current user
  SCOPE_ASK,         // the wizard asks
  SCOPE_NOTALLOWED,  // /CURRENTUSER for a product that installs only for every user
  SCOPE_MACHINEONLY, // installed for every user, asked for the current user
  SCOPE_USERONLY     // installed for the current user, asked for every user
};
// The scope of an installation. An installation that is there keeps its
// scope: an upgrade or reinstallation never makes a second copy in the other.
int DecideScope(const SCOPEREQUEST& request);

// The scope of this run, fixed before the registry or the disk is written.
class INSTALLSCOPE {
public:
  bool PerUser = false;

  // REGROOT_LOCALMACHINE or REGROOT_CURRENTUSER (osysfile.h).
  int Root() const;
  HKEY RootKey() const;
  // What a removal command of this scope carries after the product key: "" or " /CURRENTUSER".
  const char* RemoveSwitch() const;
  // The folder that per-user installations go into: LocalAppData\Programs.
  static STRING UserProgramsFolder();
};

extern INSTALLSCOPE Scope;

// True when the uninstall entry of productkey below root names a folder.
bool IsRegistered(HKEY root, const char* productkey);
// True when the key of the uninstall entry of productkey exists below root.
bool EntryExists(HKEY root, const char* productkey);
