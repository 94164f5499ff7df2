#pragma once
// Ground floor of the class library: logging, assertions and the start-up
// state that every floor above reads. Nothing here uses STRING.

#include <windows.h>

// Start-up state, written on the main thread before any other thread exists.
extern int LanguageId;            // 7 German, 9 English, 12 French, 14 Hungarian; other values act as English
extern HINSTANCE ProgramInstance; // the executable: icons, bitmaps, its own file name
extern HMODULE ResourceModule;    // where dialog templates and strings come from
extern const char* ApplicationTitle; // "Ovalo Application" until the language library completes it

// One log line (prefix, message; a final LF becomes CR LF). Returns 1 when written.
int LogPrintf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// The same, filtered by detail level (bits 0-3) and category bits (4 and up).
int LogPrintfLevel(unsigned level, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
// Interprets one logging switch; 1 when the text was one.
int LogSwitch(const char* text);
// Assertions reported to the logs only, never in a box (what "/NOASSERT" toggles).
void SetQuietAssertions(int quiet);
// Key switches for logging while running: Ctrl+Shift+F5/F6/F8 in a list view.
void LogHotkey(UINT message, WPARAM wparam, LPARAM lparam);

// Reports a failed precondition; returns 1 to go on, 0 when the user chose not to.
int AssertCheck(int condition, const char* conditiontext, const char* sourcefile, int line,
                const char* info, int quiet);

// The source text of the condition travels with the report.
#define ASSERT(cond) AssertCheck((cond) ? 1 : 0, #cond, __FILE__, __LINE__, nullptr, 0)
#define ASSERTINFO(cond, info) AssertCheck((cond) ? 1 : 0, #cond, __FILE__, __LINE__, (info), 0)
#define ASSERTQUIET(cond, info) AssertCheck((cond) ? 1 : 0, #cond, __FILE__, __LINE__, (info), 1)
