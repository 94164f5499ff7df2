#pragma once
// System dialogs and shell actions: message boxes, the save-file dialog, the
// folder picker and the shell's "open". The last two are push actions of
// data-bound dialogs.

#include <windows.h>

#include "strings.h"

// System message boxes brought to the foreground; a null caption is language string 10001.
void ShowInfo(HWND owner, const char* caption, const char* text);
void ShowError(HWND owner, const char* caption, const char* text);
// 1 when the user answered Yes, 0 otherwise.
int AskYesNo(HWND owner, const char* caption, const char* text);
// IDYES, IDNO or IDCANCEL (also when the box is closed).
int AskYesNoCancel(HWND owner, const char* caption, const char* text);

// The save-file dialog. Filter lines are separated by LF, each "description|pattern";
// the first line is not offered when it begins with "." or has no description. Returns
// the chosen path (a process-wide buffer that keeps it until the next call), or null
// when the user cancelled.
const char* AskSaveFile(HWND owner, const char* title, const char* defaultpath,
                        const char* filter = nullptr);

// Push action: the folder picker (title = field 0 of the working text) for the edit
// field `editid` of the dialog, started at the folder the field names. The chosen
// folder goes into the field without a trailing backslash.
STRING BrowseFolder(int editid, HWND dialog, STRING working);
// Push action: opens the working text (a web address or a file) with the shell.
STRING OpenWithShell(int unused, HWND dialog, STRING working);
