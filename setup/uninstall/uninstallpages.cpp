// The three pages of the removal wizard and the removal worker.
#include "uninstall/uninstall.h"

#include "filesinuse.h"
#include "osys.h"
#include "osysfile.h"
#include "setupdialog.h"
#include "uninstall/removal.h"
#include "wincontrols.h"
#include "winmisc.h"

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

STRING WithProgram(int id)
{
  STRING text = Text(id);
  text.Replace("$PROGRAM", UninstallName);
  return text;
}

void EnableFrameControl(HWND frame, int id, BOOL enable) { EnableWindow(GetDlgItem(frame, id), enable); }

} // namespace

int FeedbackPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  if (HICON icon = LoadIconA(ProgramInstance, MAKEINTRESOURCEA(2)))
    SendDlgItemMessageA(frame.hWnd, 10793, STM_SETICON, (WPARAM)icon, 0);
  // The texts live only as long as the page.
  STRING feedback("");
  STRING unused;
  page.AddItem(new EDITITEM(202, &feedback, 1024));
  page.AddItem(new PUSHITEM(110, &unused, SendUninstallMailAction, 202));
  page.AddDisableRule(110, 202, RULE_UNSET);
  // A multi-line field reports no change when its text is set, only when typed in.
  page.EvaluateRules(202, GetDlgItem(page.hWnd, 202));
  SetFocus(GetDlgItem(page.hWnd, 202));
  return frame.RunPage();
}

int ChoicePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  UninstallEverything = "0";
  SetDlgItemTextA(page.hWnd, 201, WithProgram(2985) || WithProgram(2986));
  page.AddItem(new RADIOITEM(221, &UninstallEverything, 0));
  page.AddItem(new RADIOITEM(222, &UninstallEverything, 1));
  STRING caption = Text(2901);
  for (;;) {
    int outcome = frame.RunPage();
    if (outcome == 0 || (int)UninstallEverything == 0) return outcome;
    // Asked for Back as well as for Next.
    if (!AskYesNo(frame.hWnd, caption, WithProgram(2999))) continue;
    if ((int)UninstallNoticeOffered == 0 && AskYesNo(frame.hWnd, caption, WithProgram(3004)) &&
        AskYesNo(frame.hWnd, caption, Text(3001)))
      SendUninstallMail("");
    return outcome;
  }
}

int RemovalPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Cancelled because programs hold the files: back to the choice, nothing removed.
  if (!FILESINUSE::Settle(frame.hWnd, UninstallFolder, UninstallKey, true)) return 10780;
  WINDOW placeholder(GetDlgItem(page.hWnd, 901));
  RECT rect = placeholder.GetRect();
  placeholder.Destroy();
  PROGRESSBAR bar(page.hWnd, 901);
  bar.MoveTo(rect);

  SetFocus(GetDlgItem(frame.hWnd, 2));
  for (int id : {10780, 10781, 2}) EnableFrameControl(frame.hWnd, id, FALSE);
  REMOVALWORK work{frame, page, bar};
  HANDLE worker = OSYS::CreateThread(UninstallWorker, &work);
  // Without a thread the removal runs here; the page then shows its end at once.
  if (!worker) UninstallWorker(&work);
  // The page is not left while the worker runs: the worker talks to the page
  // through messages that only this loop serves, and the removal must not run
  // twice. Once it has ended, the page can only finish the wizard.
  frame.RunPage();
  while (worker && !OSYS::WaitThread(worker, 0)) frame.RunPage();
  SetFocus(frame.hWnd);
  return 0;
}

void RemoveProduct(REMOVAL& removal, HWND frame, HWND bar)
{
  if (fpNewSetupHook) fpNewSetupHook(8, 0, frame, bar, 0, removal.Everything);
  removal.ReadEntry();
  if (fpSetupHook) fpSetupHook(2, UninstallFolder);
  removal.Remove();
  if (fpSetupHook) fpSetupHook(3, nullptr);
  if (fpNewSetupHook) fpNewSetupHook(9, 0, frame, bar, 0, 0);
}

DWORD WINAPI UninstallWorker(void* parameter)
{
  REMOVALWORK& work = *static_cast<REMOVALWORK*>(parameter);
  HWND frame = work.Frame.hWnd;
  HWND bar = work.Progress.hWnd;
  int everything = (int)UninstallEverything;
  REMOVAL removal(UninstallKey, UninstallFolder, everything);
  RemoveProduct(removal, frame, bar);

  // The closing movement; the page shows each position from its own thread.
  for (int position = 0; position <= 100; position += 5) {
    work.Progress.Publish(position);
    OSYS::Sleep(50);
  }
  work.Progress.SetPos(100); // shown before the end is announced
  SetDlgItemTextA(frame, 10782, Text(2938));
  SetDlgItemTextA(frame, 10783, "");
  if (everything) {
    HWND page = work.Page.hWnd;
    // A product folder that the tree deletion refused, or that still holds a
    // file in use, stays: the page must not say that everything went.
    STRING done = Text(2939);
    if (RestartPending()) {
      done.Append("\n\n").Append(Text(3015));
    } else if (IsDirectory(UninstallFolder)) {
      LogPrintf("UninstallWorker the product folder %s stays\n", UninstallFolder.Buffer);
      done = Text(2971);
      done.Replace("%s", UninstallFolder); // the one "%s" (checked for every language)
    }
    SetDlgItemTextA(page, 202, done);
    ShowWindow(GetDlgItem(page, 202), SW_SHOW);
    ShowWindow(GetDlgItem(page, 201), SW_HIDE);
  } else if (RestartPending()) {
    HWND text = GetDlgItem(work.Page.hWnd, 201);
    SetWindowTextA(text, WINDOW(text).GetText() || "\n\n" || Text(3015));
  }
  // Enabled first: a disabled button cannot take the focus.
  EnableFrameControl(frame, 10780, TRUE);
  EnableFrameControl(frame, 2, TRUE);
  SendMessageA(frame, WMU_FOCUSCONTROL, 2, 0);
  return 0;
}
