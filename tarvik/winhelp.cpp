/*
 * Keeps the list of topics a help file provides and turns a request for help into a call of the
 * Windows help system. Load must come first: it stores the file name and collects the topic
 * numbers from a list file beside it. Show passes on a topic found in that list, through the
 * HelpSystemCall pointer, and ShowFor repeats Show up a chain of parent windows.
 */
#include "winhelp.h"
#include "ovalo.h"
#include "windows.h"
#include <cstdlib>

HELPSYSTEMCALL HelpSystemCall = WinHelpA;
HELP Help;

namespace {

bool FileExists(const char* name)
{
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void HELP::Clear()
{
  Owner = nullptr;
  HelpFile.Free();
  DefaultTopic = -1;
  HelpIds.clear();
  NumHelpIds = 0;
}

void HELP::Load(const char* helpfile)
{
  if (!helpfile) return;
  HelpFile = helpfile;

  // order.hlp lists its topics in order.ids, or else in its contents file order.cnt.
  STRING stem = HelpFile.Left(HelpFile.Length() >= 3 ? HelpFile.Length() - 3 : 0);
  // The || joins strings here: for order.hlp the stem is the first 9 - 3 = 6 characters, "order.",
  // with its dot.
  STRING listfile = stem || "ids";
  if (!FileExists(listfile)) listfile = stem || "cnt";

  STRING content;
  int loaded = content.Load(listfile, "r");
  const char* fhelpcnt = loaded ? (const char*)content : nullptr;
  ASSERTINFO(fhelpcnt!=NULL, listfile);
  if (!fhelpcnt) return;

  // Every line with "=" gives the decimal number after its first "=".
  const char* line = content;
  const char* end = line + content.Length();
  while (line < end) {
    const char* next = line;
    while (next < end && *next != '\n') next++;
    for (const char* p = line; p < next; p++) {
      if (*p == '=') {
        // Numbers are added to those already held; Clear empties the list. atol stops at the first
        // character that is no digit, so "x=12=3" gives 12.
        HelpIds.push_back((int)atol(p + 1));
        NumHelpIds = (int)HelpIds.size();
        break;
      }
    }
    line = next + 1;
  }
}

int HELP::IsAvailable() const { return HelpFile.NotNull() && HelpFile.Length() > 0 ? 1 : 0; }

int HELP::Show(int topic)
{
  if (!IsAvailable()) return 0;
  for (int listed : HelpIds) {
    if (listed == topic) {
      HelpSystemCall(Owner, HelpFile, HELP_CONTEXT, (ULONG_PTR)topic);
      return 1;
    }
  }
  return 0;
}

int HELP::ShowFor(const WINDOW& window)
{
  // Works on a copy, as the climb overwrites it; a parent without a handle ends the loop.
  WINDOW current(window);
  while (current.hWnd) {
    if (Show(current.Id)) return 1;
    current = current.GetParent();
  }
  return 0;
}
