/*
 * Removes the product whose key the REMOVE switch gives. UninstallMain fills the globals from the
 * registry entry, asks the user, and tries to go on in a copy below TEMP; if that fails, or with
 * FINAL, it runs the wizard here. The globals must be filled before RunWizard, which passes
 * UninstallKey to the hook.
 */
#include "uninstall.h"

#include "app.h"
#include "install.h"
#include "osys.h"
#include "osysfile.h"
#include "setupdialog.h"
#include "uninstallcopy.h"
#include "winmisc.h"

STRING UninstallKey("");
STRING UninstallFolder("");
STRING UninstallName("");
STRING UninstallEverything("0");
STRING UninstallNoticeOffered("0");

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

void RunWizard(const char* caption)
{
  static const SETUPSTEP steps[] = {
      {11, 2932, 2933, 2013, nullptr, FeedbackPage, 0},
      {12, 2934, 2935, 2014, nullptr, ChoicePage, 0},
      {7, 2936, 2937, 2015, nullptr, RemovalPage, 0},
      {0, 0, 0, 0, nullptr, nullptr, 0},
  };
  SETUPDIALOG frame(caption, Text(2997), 0, -1);
  // The hook is optional. It is called with 2 once the frame's window exists and with 3 after the
  // steps.
  if (fpNewSetupHook) fpNewSetupHook(2, 0, frame.hWnd, nullptr, 0, (INT_PTR)(const char*)UninstallKey);
  frame.PageHook = fpNewSetupHook;
  frame.RunSteps(steps, 7);
  if (fpNewSetupHook) fpNewSetupHook(3, 0, nullptr, nullptr, 0, 0);
}

} // namespace

int UninstallMain(const char* programpath)
{
  UninstallKey = GetArgValue("REMOVE", 0);
  UninstallKey.MakeNotNull();
  if (UninstallKey.Length() > 0) {
    REGISTRY entry(UninstallKey, UninstallBase, REGROOT_LOCALMACHINE);
    UninstallFolder = entry.ReadString("UninstallPath");
    UninstallName = entry.ReadString("AppName");
  }
  UninstallFolder.MakeNotNull();
  UninstallName.MakeNotNull();
  // Without an AppName the key serves as the name in the caption and the question.
  if (UninstallName.Length() == 0) UninstallName = UninstallKey;

  STRING caption = Text(2901);
  caption.Replace("Ovalo", UninstallName);
  // An entry without UninstallPath ends here too, before anything is asked or copied.
  if (UninstallFolder.Length() == 0 || UninstallKey.Length() == 0) {
    ShowError(nullptr, "Ovalo Uninstall", "Files missing or this software has already been uninstalled!");
    return 0;
  }
  STRING question = Text(2989);
  question.Replace("$PROGRAM", UninstallName);

  STRING temp(getenv("TEMP"));
  TEMPCOPY::RemoveStale(temp, TEMPCOPY::OwnFolder(programpath));
  // FINAL skips both the question and the copying. When Start succeeds, this process ends without
  // showing the wizard.
  if (!TestArg("FINAL")) {
    if (!AskYesNo(nullptr, caption, question)) return 0;
    if (TEMPCOPY::Start(programpath, UninstallFolder, UninstallKey)) return 0;
    ShowInfo(nullptr, "Uninst", "Cannot copy to temp.  Local uninstall.");
  }
  RunWizard(caption);
  TEMPCOPY::RemoveOwnFolder(programpath);
  return 0;
}
