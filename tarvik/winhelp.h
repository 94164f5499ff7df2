#pragma once
// Context help: the one process-wide HELP object names a Windows help file and
// the topic numbers it provides; F1 and Help buttons of toolkit windows ask it
// for the topic of the focused control or of its dialog.

#include <windows.h>
#include <vector>
#include "strings.h"

class WINDOW;

// The help system entry; tests replace it to see the requests.
typedef BOOL(WINAPI* HELPSYSTEMCALL)(HWND owner, LPCSTR helpfile, UINT command, ULONG_PTR data);
extern HELPSYSTEMCALL HelpSystemCall;

class HELP {
public:
  HWND Owner = nullptr;
  STRING HelpFile; // null or "" until Load
  int DefaultTopic = -1;
  std::vector<int> HelpIds; // topic numbers from the ".ids" or ".cnt" list
  int NumHelpIds = 0;

  // Stores the name and reads the topic list beside it; null does nothing.
  void Load(const char* helpfile);
  int IsAvailable() const;
  void SetDefault(int topic) { DefaultTopic = topic; }
  int GetDefault() const { return DefaultTopic; }
  // 1 when topic is listed and was requested from the help system.
  int Show(int topic);
  // Tries the window's Id, then those of its parents; 1 when a topic was shown.
  int ShowFor(const WINDOW& window);
  // Back to the state before any Load.
  void Clear();
};

extern HELP Help;
