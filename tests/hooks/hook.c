/* A product hook library for the tests: every call, with all its arguments,
   is appended as one line to hookcalls.txt beside the library (or to the
   file the environment variable HOOKCALLS names), and so are its loading and
   unloading. Which entry points it exports is chosen by the .def file it is
   linked with.
   HOOKHOLD="CODE PATH" holds the caller of NewSetupHook with that code (after
   recording the call) until the file PATH exists, at most two minutes: a test
   keeps a worker busy that long. */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static char RecordPath[MAX_PATH + 32];

static void Record(const char* format, ...)
{
  va_list args;
  FILE* f = fopen(RecordPath, "a");
  if (!f) return;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char* slash;
    DWORD n = GetEnvironmentVariableA("HOOKCALLS", RecordPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
      n = GetModuleFileNameA(instance, RecordPath, MAX_PATH);
      if (n == 0 || n >= MAX_PATH) return FALSE;
      slash = strrchr(RecordPath, '\\');
      strcpy(slash ? slash + 1 : RecordPath, "hookcalls.txt");
    }
    Record("load");
  } else if (reason == DLL_PROCESS_DETACH) {
    Record("unload");
  }
  return TRUE;
}

int WINAPI SetupHook(int code, const char* text)
{
  Record("SetupHook %d %s", code, text ? text : "(null)");
  return 1;
}

static void Hold(int code)
{
  char hold[MAX_PATH + 16];
  char* path;
  int i;
  DWORD n = GetEnvironmentVariableA("HOOKHOLD", hold, sizeof hold);
  if (n == 0 || n >= sizeof hold || strtol(hold, &path, 10) != code || *path != ' ') return;
  for (i = 0; i < 2400 && GetFileAttributesA(path + 1) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
}

int WINAPI NewSetupHook(int code, int number, HWND window1, HWND window2, INT_PTR reference, INT_PTR value)
{
  Record("NewSetupHook %d %d %08lx %08lx %08lx %08lx", code, number, (unsigned long)(UINT_PTR)window1,
         (unsigned long)(UINT_PTR)window2, (unsigned long)reference, (unsigned long)value);
  Hold(code);
  return 1;
}
