#pragma once
// The install flow: its own state, the seven pages and the pieces
// the copy worker and the shortcuts page share.

#include "setupdialog.h"
#include "strings.h"

class PROGRESSBAR;

// "0" new, "1" same version again, "2" over an older version.
extern STRING InstallMode;
// Full path of the product's start-menu folder, set on the shortcuts page.
extern STRING StartmenuFolder;

// Caption of the install flow's boxes: the wizard's title with the product name.
STRING BoxCaption();

// The exit code of an unattended run (unattended.h); SetupMain makes it 0 otherwise.
int InstallMain();

// For whom the product is installed, when setup.cfg lets the user choose.
int ScopePage(SETUPDIALOG& frame, DATADIALOG& page);
int WelcomePage(SETUPDIALOG& frame, DATADIALOG& page);
int LicencePage(SETUPDIALOG& frame, DATADIALOG& page);
int DestinationPage(SETUPDIALOG& frame, DATADIALOG& page);
int CopyPage(SETUPDIALOG& frame, DATADIALOG& page);
int ShortcutsPage(SETUPDIALOG& frame, DATADIALOG& page);
int AdvertisementPage(SETUPDIALOG& frame, DATADIALOG& page);
int FinishPage(SETUPDIALOG& frame, DATADIALOG& page);

// The copy worker's work without its page: hook code 6, the archives, the
// CopyToDest files, the uninstall entry and hook code 7; bar (may be null)
// shows the progress. False when an extraction failed and was given up.
bool CopyProduct(HWND frame, PROGRESSBAR* bar);

// The install flow without pages, once the setup table is loaded and
// InstallFolder holds the default destination: the mode the welcome page
// would preselect, /DIR:, the copy with its progress window, the shortcuts.
// copied tells whether the copy ran. Returns an exit code.
int SilentInstall(const STRING& earlierfolder, const STRING& installedversion, bool& copied);

// Writes the uninstall entry of IniKey with the installed-files list ("|" separated);
// sizes, when given, holds what is known of their bytes (otherwise each listed file is measured).
class INSTALLEDSIZE;
void WriteUninstallEntry(const STRING& installedfiles, const INSTALLEDSIZE* sizes = nullptr);
