// A three-page wizard on the installer's frame, for the driver's end-to-end
// test: a form page, a page whose button shows a message box, a final page.
// Uses setupenglish.dll beside it; writes wizard.txt (the walk's result and
// the form's values) to the current folder and exits with the walk's result.

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "ovalo.h"
#include "setupdialog.h"
#include "winmisc.h"

namespace {

const char* const kTitle = "Driver Wizard";
STRING Name;
STRING Option("0");
STRING Shown;

int FormPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  page.AddItem(new EDITITEM(201, &Name, 64));
  page.AddItem(new RADIOITEM(241, &Option, 1));
  return frame.RunPage();
}

STRING ShowMessage(int, HWND dialog, STRING working)
{
  ShowInfo(dialog, kTitle, "Hello from page two");
  return working;
}

int MessagePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  page.AddItem(new PUSHITEM(110, &Shown, ShowMessage, 0));
  return frame.RunPage();
}

int FinalPage(SETUPDIALOG& frame, DATADIALOG&) { return frame.RunPage(); }

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  ProgramInstance = instance;
  std::string library(MAX_PATH, '\0');
  library.resize(GetModuleFileNameA(instance, &library[0], MAX_PATH));
  library = library.substr(0, library.find_last_of('\\') + 1) + "setupenglish.dll";
  ResourceModule = LoadLibraryA(library.c_str());
  if (!ResourceModule) {
    MessageBoxA(nullptr, library.c_str(), "Cannot load the language library", MB_OK);
    return 99;
  }

  const SETUPSTEP steps[] = {
      {1, 2904, 2905, 600, instance, FormPage, 0},
      {2, 2906, 2903, 601, instance, MessagePage, 0},
      {3, 2904, 2903, 602, instance, FinalPage, 0},
      {0, 0, 0, 0, nullptr, nullptr, 0},
  };
  int result;
  {
    SETUPDIALOG frame(kTitle, "Do you want to continue the demonstration?", 0, -1);
    result = frame.RunSteps(steps, 3);
  }
  if (FILE* f = fopen("wizard.txt", "w")) {
    fprintf(f, "result=%d\nname=%s\noption=%s\n", result, NullGuard(Name, "name"),
            NullGuard(Option, "option"));
    fclose(f);
  }
  return result;
}
