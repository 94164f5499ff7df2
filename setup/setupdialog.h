#pragma once
// SETUPDIALOG: the wizard frame of every flow. A step table names a page
// template and a handler per step; the frame creates one page at a time,
// lets its handler run it and moves back, forward or stays on the outcome.

#include <windows.h>

#include "datadialogs.h"
#include "main.h"
#include "windows.h"

class SETUPDIALOG;

// Page outcomes besides 10780 (Back), 10781 (Next) and 0 (cancel or finish).
const int PAGE_SKIP = -1;
// Asks the frame to focus its control wparam (sent by workers).
const UINT WMU_FOCUSCONTROL = WM_USER + 9;

// Page handler: prepares the page, calls frame.RunPage() and returns the outcome.
typedef int (*PAGEHANDLER)(SETUPDIALOG& frame, DATADIALOG& page);

// One row of a step table; the table ends with a row whose idstep is 0.
struct SETUPSTEP {
  int idstep;
  int idtitle;
  int idsubtitle;
  int iddialog;
  HMODULE module; // null: ResourceModule
  PAGEHANDLER handler;
  INT_PTR extra;  // handed to the page hook with code 4
};

// Etched line, 2 pixels high.
class SEPARATOR : public WINDOW {
public:
  SEPARATOR(HWND parent, int id, int x, int y, int width);
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
};

class SETUPDIALOG : public DATADIALOG {
public:
  HFONT TitleFont = nullptr;
  HFONT DescriptionFont = nullptr;
  DATADIALOG* pSubDlg = nullptr;
  int DescriptionSize = -1;
  STRING CancelQuestion;
  NEWSETUPHOOKPROC PageHook = nullptr;
  SEPARATOR* Lines[2] = {nullptr, nullptr};

  SETUPDIALOG(const char* title, const char* cancelquestion, int unused, int descriptionsize);
  ~SETUPDIALOG() override;

  // 1 when the final page ended with the finishing button, 0 when cancelled.
  int RunSteps(const SETUPSTEP* steps, int finalstep);
  // Runs the current page modally; its outcome.
  int RunPage();
  // Ends the walk after the current page, as a closed frame does: RunSteps returns 0
  // without the cancel question (the run goes on in another process).
  void End() { Ended = true; }

  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
  STRING CancelLabel; // control 2's own text, put back after the final row
  bool Ended = false; // the thread is quitting or the frame window is gone

  bool CreatePage(const SETUPSTEP& row);
  void SetButtons(bool first, bool last);
  void FocusFirstControl();
};
