#pragma once
// The installer's main routine, the hook entry points and the setup table
// (setup.cfg) that every flow reads.

#include <windows.h>

#include "stringarray.h"
#include "strings.h"

// The hook library's two entry points (stdcall: the library's exports are stored here).
typedef int(WINAPI* SETUPHOOKPROC)(int code, const char* text);
typedef int(WINAPI* NEWSETUPHOOKPROC)(int code, int number, HWND window1, HWND window2,
                                      INT_PTR reference, INT_PTR value);

// Null means no hook: every call site tests for null.
extern SETUPHOOKPROC fpSetupHook;
extern NEWSETUPHOOKPROC fpNewSetupHook;

namespace SETUP {
int WINAPI SetupHookDummy(int code, const char* text);
int WINAPI NewSetupHookDummy(int code, int number, HWND window1, HWND window2, INT_PTR reference,
                             INT_PTR value);
} // namespace SETUP

// Called once by APP::WinMain with the command line words; returns the exit code.
int SetupMain(int argc, char** argv);

// The setup table: setup.cfg of the current directory, loaded once by the install flow.
extern HASH SetupTable;

// The value of key in table; an absent key is created with defaultvalue (which may be null).
STRING& TableValue(HASH& table, const char* key, const char* defaultvalue = nullptr);
// The same for the setup table.
STRING& SetupValue(const char* key, const char* defaultvalue = nullptr);

// A key ending in "." and the language suffix (string 2980) overrides the plain
// key; every key holding "." is removed.
void ApplyLanguageKeys(HASH& table);

// The non-empty items of a "|" list.
STRINGARRAY ListItems(const STRING& list);
// Field n of an item (fields separated by ";"); a null STRING when absent.
STRING ItemField(const STRING& item, int n);
