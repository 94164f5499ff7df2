#pragma once
// The install flow's decisions that depend only on texts: the default
// folder, the installation mode from an earlier installation, which
// destination may be used, the licence text and the closing message.

#include "strings.h"

// InstallPath of the setup table: "*" and an absolute path, or a folder
// below the program-files folder.
STRING DefaultInstallFolder();
// A per-user installation's folder: programs (LocalAppData\Programs) and the
// last folder of installpath ("*D:\Tools\Product" and "Maker\Product" give
// programs\Product), or AppName when installpath names none.
STRING UserInstallFolder(const STRING& installpath, const STRING& programs);

// What the welcome page offers for an earlier installation.
struct MODECHOICE {
  const char* Mode;   // "1" or "2", or null: the mode stays as it was
  bool RepairEnabled; // radio 222 (same version again)
  bool UpdateEnabled; // radio 223 (over an older version)
};
// uninstallpath and installedversion come from the uninstall entry (null when
// absent). Versions are compared as texts, without regard to case.
MODECHOICE ChooseMode(const STRING& uninstallpath, const STRING& installedversion, const STRING& newversion);

// A destination the copy may use: an absolute path with a drive or a UNC
// share that is not the root of either.
bool IsUsableInstallFolder(const char* folder);

// The licence agreement for the language: LIZENZ.TXT, LICENSEFR.TXT or
// LICENSE.TXT of the current folder, else the built-in text of setup.exe;
// "$PROGRAM" replaced by the product title, line ends CR LF.
STRING LicenceText();

// The first line of a text (up to the first CR or LF); "" for a null text.
STRING FirstLine(const STRING& text);
