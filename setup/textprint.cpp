/*
 * Prints a text through one PRINTJOB, with font and margins set before the document starts; when
 * Setup fails, nothing is printed.
 */
#include "textprint.h"

#include "winprint.h"

int PrintPlainText(HWND owner, const STRING& text, int usedefault)
{
  PRINTJOB job;
  if (!job.Setup(owner, nullptr, nullptr, -1, nullptr, usedefault)) return 0;
  job.SetFont("Courier New", 12, 0, 0);
  job.SetMargins(25, 25, 15, 20);
  job.StartDocument("ORDER", 0);
  job.NewPage();
  job.Print(text, text.Length());
  job.EndDocument();
  return 1;
}
