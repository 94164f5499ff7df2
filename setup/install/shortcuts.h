#pragma once
// Shortcut files of the installed product: shell links and Internet shortcuts
// saved through COM, and the shortcuts page's work after Next, which the page
// runs with the choices its controls hold.

#include "strings.h"

// The target without its leading "*" (also on the desktop) and "#" (the
// desktop copy) markers.
STRING StripMarkers(const char* target);
// True when the target, markers removed, starts with "http://" or "https://" (any case).
bool IsWebAddress(const char* target);

// Results of saving a shortcut: the file written, the object made but the
// file not written, no object (an assertion was reported).
enum : int { SHORTCUT_SAVED = 1, SHORTCUT_NOTSAVED = 0, SHORTCUT_NOOBJECT = -1 };

// Saves a shell link; iconfile null keeps the target's own icon. The calling
// thread's COM must be started.
int SaveShellLink(const char* path, const char* description, const char* target,
                   const char* arguments, const char* workfolder, const char* iconfile, int iconindex);
// Saves an Internet shortcut to url (a missing protocol is guessed).
int SaveInternetShortcut(const char* path, const char* url);

// The desktop item of a StartmenuOpts list: from the last item whose target
// starts with "*", "name;#target;arguments"; a null STRING when there is none.
STRING DesktopItem(const STRING& options);

// Creates the start-menu folder (when wanted) and the shortcuts of
// StartmenuOpts, the uninstall link and the desktop item (when wanted), and
// adds the lists of what was created to the uninstall entry.
void MakeShortcuts(int startmenuwanted, int desktopwanted, const STRING& startmenufolder,
                   const STRING& desktopfolder, const STRING& desktopitem);

// The shortcuts an unattended installation makes: what the page preselects,
// the start-menu folder below the programs folder of all users when asked.
void MakeDefaultShortcuts(bool allusers, bool nostartmenu, bool nodesktop);
