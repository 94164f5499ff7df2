#pragma once
// PRINTJOB: plain text on a Windows printer, the way a line printer prints it:
// one font, margins in millimetres, backspace, tab, line feed, carriage return
// and form feed interpreted, no wrapping.

#include <windows.h>

class PRINTJOB {
public:
  int Left = 0;        // left margin in device pixels: x of every new line
  int Top = 0;         // baseline of the first line of a page
  int RightLimit = 0;  // page width minus the right margin
  int BottomLimit = 0; // page height minus the bottom margin; a baseline reaching it ends the page
  HFONT hFont = nullptr;
  SIZE CharSize = {0, 0}; // extent of "X": tab/backspace step and line step
  POINT Position = {0, 0};
  HDC hDC = nullptr;
  int NoPageYet = 0;    // the first NewPage ends no page
  int LineFeedOnly = 0; // a line feed keeps x

  PRINTJOB() = default;
  PRINTJOB(const PRINTJOB&) = delete;
  PRINTJOB& operator=(const PRINTJOB&) = delete;
  ~PRINTJOB();

  // Runs the print dialog (or takes the default printer without one). 1 when a
  // printer device context was obtained, 0 when cancelled or there is no printer.
  int Setup(HWND owner, int* firstpage, int* lastpage, int current, int* copies, int usedefault);
  void SetFont(const char* face, int points, int bold, int italic);
  void CreateFont(const LOGFONTA& font);
  void SetMargins(int left, int top, int right, int bottom);
  void StartDocument(const char* name, int linefeedonly);
  void NewPage();
  void Print(const char* text, int length = -1);
  void EndDocument();
};
