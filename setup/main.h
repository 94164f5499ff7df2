#pragma once
// The installer's main routine and the hook entry points.

#include <windows.h>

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
