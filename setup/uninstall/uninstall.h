#pragma once
// The remove flow: the first stage copies the program into a folder of its
// own below TEMP and restarts from there; the final stage runs the wizard.

#include <windows.h>

#include "strings.h"

class DATADIALOG;
class PROGRESSBAR;
class SETUPDIALOG;
class REMOVAL;

// programpath: the executable's full file name. Returns the exit code of an
// unattended run (unattended.h); SetupMain makes it 0 otherwise.
int UninstallMain(const char* programpath);

// State of the flow, written before the removal worker starts and only read after.
extern STRING UninstallKey;           // the value of REMOVE
extern STRING UninstallFolder;        // UninstallPath of the entry
extern STRING UninstallName;          // AppName of the entry, or the key
extern STRING UninstallEverything;    // "1": remove everything, "0": keep the user's data
extern STRING UninstallNoticeOffered; // "1" once the notice mail has been offered

int FeedbackPage(SETUPDIALOG& frame, DATADIALOG& page);
int ChoicePage(SETUPDIALOG& frame, DATADIALOG& page);
int RemovalPage(SETUPDIALOG& frame, DATADIALOG& page);

// What the removal worker reports to.
struct REMOVALWORK {
  SETUPDIALOG& Frame;
  DATADIALOG& Page;
  PROGRESSBAR& Progress;
};
// The removal worker's work without its page, hooks 8, 2, 3 and 9 included;
// frame and bar may be null.
void RemoveProduct(REMOVAL& removal, HWND frame, HWND bar);
// Thread procedure; parameter: a REMOVALWORK.
DWORD WINAPI UninstallWorker(void* parameter);

// Mail target when the uninstall entry names none: recipient, ";", SMTP host.
extern const char* const UninstallMailTarget;
// Recipient and SMTP host of a target "recipient;host"; true when the
// recipient holds "@" and the host a ".".
bool SplitMailTarget(const char* target, STRING& recipient, STRING& host);
// Offers the notice to the maker in the mail dialog; nothing is sent unless
// the user sends it there.
void SendUninstallMail(const char* text);
// Push action of the feedback page's send button: the notice is the text of
// control id in dialog.
STRING SendUninstallMailAction(int id, HWND dialog, STRING working);
