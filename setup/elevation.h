#pragma once
// Administrator rights for the runs that need them. setup.exe asks for none
// when it starts (asInvoker); a run for every user that lacks them starts the
// program once more with the system's elevation prompt and waits for it.

#include <windows.h>

#include "strings.h"

// The switch that a run started elevated by setup.exe carries: it never asks again.
extern const char* const ElevatedSwitch;

// The process's view of its rights and the way it starts itself elevated;
// tests put a recorder in its place.
class ELEVATOR {
public:
  // Results of Relaunch besides an exit code.
  enum : int { REFUSED = -1, FAILED = -2 };
  virtual ~ELEVATOR() = default;
  virtual bool Elevated();
  // Starts program elevated with arguments in folder and waits for it: its exit
  // code, REFUSED when the user declined the prompt, FAILED otherwise.
  virtual int Relaunch(const char* program, const char* arguments, const char* folder);
};

// What a run does about its rights.
struct ELEVATIONRESULT {
  bool GoOn;    // this process does the work
  int ExitCode; // otherwise: the elevated run's exit code, or the code of a refusal
  bool Refused; // the rights were not granted: the caller says so
};
// A run for every user (machine) that is not elevated starts program again
// elevated, with arguments and ElevatedSwitch, in folder, and waits for it; a
// per-user run, an elevated one and one started elevated by this program go
// on as they are. refusedcode is the exit code of a refusal.
ELEVATIONRESULT ElevateIfNeeded(bool machine, ELEVATOR& elevator, const char* program, const char* arguments,
                                const char* folder, int refusedcode);

// This process's command line after the program's own name.
STRING CommandTail();

// ElevateIfNeeded for a run for every user of this process: its file, its
// arguments with extra appended, its current folder. -1 when this process goes
// on, else the exit code; a refusal is logged and, when somebody can read it,
// shown in a box of caption and text.
int ElevateThisRun(const char* extra, const char* caption, const char* refusedtext, int refusedcode);
