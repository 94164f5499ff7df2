// Temporary stand-in until logging and assertions are written: keeps the library linkable.
#include "ovalo.h"
#include <cstdio>
#include <cstdarg>

int LanguageId = 0;
HINSTANCE ProgramInstance = nullptr;
HMODULE ResourceModule = nullptr;
const char* ApplicationTitle = "Ovalo Application";

int LogPrintf(const char*, ...) { return 0; }
int LogPrintfLevel(unsigned, const char*, ...) { return 0; }
int LogSwitch(const char*) { return 0; }
void LogHotkey(UINT, WPARAM, LPARAM) {}
int AssertCheck(int condition, const char* text, const char* file, int line, const char* info, int)
{
  if (!condition) fprintf(stderr, "ASSERTION %s at %s:%d (%s)\n", text, file, line, info ? info : "<null>");
  return 1;
}
