// The install wizard's own pages: welcome (installation mode), licence,
// destination, advertisement and finish.

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

#include "install/install.h"
#include "filesinuse.h"
#include "install/installrules.h"
#include "installscope.h"
#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"
#include "setuptable.h"
#include "shipment.h"
#include "textprint.h"
#include "winmisc.h"

namespace {

const int IdNext = 10781;
const int IdHeaderTitle = 10782;
const int IdHeaderText = 10783;
const int IdHeaderIcon = 10793;

void ReplaceInText(HWND control, const char* placeholder, const char* value)
{
  STRING text = WINDOW(control).GetText();
  text.Replace(placeholder, value ? value : "");
  SetWindowTextA(control, text);
}

STRING TextOr(const STRING& text, const char* otherwise) { return text.NotNull() ? text : STRING(otherwise); }

// Push action of the licence page's Print button.
STRING PrintText(int, HWND dialog, STRING working)
{
  PrintPlainText(dialog, working, 0);
  return working;
}

// Next follows the acceptance box.
LRESULT LicenceHook(HWND page, UINT message, WPARAM, LPARAM)
{
  // Each command from the page re-reads box 241 instead of sorting out its sender, so Next, which
  // belongs to the parent frame, goes off again when the box is unchecked.
  if (message == WM_COMMAND)
    EnableWindow(GetDlgItem(GetParent(page), IdNext), IsDlgButtonChecked(page, 241) == BST_CHECKED);
  return 0;
}

} // namespace

int WelcomePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  STRING warning = SetupValue("WelcomeWarning");
  if (warning.Length() > 0) ShowInfo(page.Hwnd(), SetupValue("AppName"), warning);

  long icon = atol(TextOr(SetupValue("IdIcon"), ""));
  // MAKEINTRESOURCEA keeps 16 bits: 70000 would otherwise ask for icon 4464. A missing IdIcon
  // gives 0 and the header keeps its icon.
  if (icon > 0 && icon <= 0xFFFF) {
    if (HICON h = LoadIconA(ProgramInstance, MAKEINTRESOURCEA(icon)))
      SendDlgItemMessageA(frame.Hwnd(), IdHeaderIcon, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
  }

  MODECHOICE choice;
  {
    // Scope must be settled by now, as it picks the registry root. The block destroys entry before
    // the page runs; choice carries the result on.
    REGISTRY entry(SetupValue("IniKey"), UninstallBase, Scope.Root());
    choice = ChooseMode(entry.ReadString("UninstallPath"), entry.ReadString("DisplayVersion"), SetupValue("AppVersion"));
  }
  // Mode is null when there is no earlier installation or a later version is installed;
  // InstallMode then keeps its value, "0" at the start.
  if (choice.Mode) InstallMode = choice.Mode;
  EnableWindow(GetDlgItem(page.Hwnd(), 222), choice.RepairEnabled);
  EnableWindow(GetDlgItem(page.Hwnd(), 223), choice.UpdateEnabled);

  HWND title = GetDlgItem(frame.Hwnd(), IdHeaderTitle);
  // The overloaded || appends text here and tests nothing: the control's own words are followed by
  // ProductTitle.
  SetWindowTextA(title, WINDOW(title).GetText() || ProductTitle);
  SetDlgItemTextA(frame.Hwnd(), IdHeaderText, FirstLine(SetupValue("WelcomeMsg")));

  // The three items share InstallMode's address, so the chosen button is there as "0", "1" or "2"
  // once RunPage is done; the licence and destination pages act on it.
  page.AddItem(new RADIOITEM(221, &InstallMode, 0));
  page.AddItem(new RADIOITEM(222, &InstallMode, 1));
  page.AddItem(new RADIOITEM(223, &InstallMode, 2));
  EnableWindow(GetDlgItem(frame.Hwnd(), IdNext), TRUE);
  return frame.RunPage();
}

int LicencePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  if (InstallMode == "1") return PAGE_SKIP;

  STRING text = LicenceText();
  page.AddItem(new PUSHITEM(101, &text, PrintText, 0));
  HWND edit = GetDlgItem(page.Hwnd(), 201);
  SendMessageA(edit, EM_LIMITTEXT, 0, 0); // a licence file of any length
  SetWindowTextA(edit, text);
  SendMessageA(edit, EM_SETSEL, 0, 1);

  page.Hook = LicenceHook;
  HWND next = GetDlgItem(frame.Hwnd(), IdNext);
  SendMessageA(next, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  // Next stays off until LicenceHook finds box 241 checked, so the hook has to be in place before
  // RunPage.
  EnableWindow(next, FALSE);
  return frame.RunPage();
}

int DestinationPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  STRING pickertitle = OSYS::GetStringFromResource(2902);
  // Room for any folder the system can name, not only the 64 characters of old.
  page.AddItem(new EDITITEM(201, &InstallFolder, MAX_PATH));
  page.AddItem(new PUSHITEM(101, &pickertitle, BrowseFolder, 201));
  if (atol(TextOr(InstallMode, "0")) > 0) {
    EnableWindow(GetDlgItem(page.Hwnd(), 201), FALSE);
    EnableWindow(GetDlgItem(page.Hwnd(), 101), FALSE);
  }
  // After a failed copy the user comes back here to choose another folder.
  EnableWindow(GetDlgItem(frame.Hwnd(), IdNext), TRUE);

  // A refused folder brings up a message and then the page again. Outcomes other than Next leave
  // the loop without the folder being judged.
  for (;;) {
    int outcome = frame.RunPage();
    int n = InstallFolder.Length();
    // "C:\Tools\" becomes "C:\Tools", while "C:\" becomes "C:", which the check below rejects for
    // want of a root.
    if (n > 0 && InstallFolder[n - 1] == '\\') InstallFolder.DeleteRight(1);
    // A relative, empty or root folder never reaches the copy.
    if (outcome != IdNext || IsUsableInstallFolder(InstallFolder)) return outcome;
    STRING message = OSYS::GetStringFromResource(2925);
    message.Replace("%s", InstallFolder);
    ShowError(page.Hwnd(), frame.GetText(), message);
  }
}

int AdvertisementPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  STRING file = SetupValue("Advertise", "");
  HASH advert;
  // With no advertisement named, or its table not loadable, the wizard moves on as if Next had
  // been pressed.
  if (file.Length() == 0 || !Shipment.LoadTable(advert, file)) return IdNext;
  ApplyLanguageKeys(advert);
  STRING url = TextOr(TableValue(advert, "Url"), "");
  STRING teaser1 = TableValue(advert, "Teaser1");
  STRING teaser2 = TableValue(advert, "Teaser2");
  STRING product = TableValue(advert, "Product", "");
  STRING description = TextOr(TableValue(advert, "Description"), "");
  STRING appname = SetupValue("AppName", "");

  ReplaceInText(GetDlgItem(frame.Hwnd(), IdHeaderTitle), "$PROG", appname);
  ReplaceInText(GetDlgItem(frame.Hwnd(), IdHeaderText), "$PROG", product);

  struct {
    int id;
    HFONT font;
    HFONT old;
  } texts[] = {
      {280, WINDOW::CreateFont("Arial", 12, 1, 0), nullptr},
      {281, WINDOW::CreateFont("Arial", 9, 1, 0), nullptr},
      {201, WINDOW::CreateFont("Arial", 8, 0, 0), nullptr},
  };
  for (auto& t : texts) {
    HWND control = GetDlgItem(page.Hwnd(), t.id);
    t.old = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(t.font), TRUE);
  }
  HWND headline1 = GetDlgItem(page.Hwnd(), 280);
  HWND headline2 = GetDlgItem(page.Hwnd(), 281);
  // A teaser replaces the whole headline; without one the control's own text stays and only its
  // $PROG is filled in.
  if (teaser1.Length() > 0)
    SetWindowTextA(headline1, teaser1);
  else
    ReplaceInText(headline1, "$PROG", appname);
  if (teaser2.Length() > 0)
    SetWindowTextA(headline2, teaser2);
  else
    ReplaceInText(headline2, "$PROG", product);
  SetDlgItemTextA(page.Hwnd(), 201, description);
  SetDlgItemTextA(page.Hwnd(), 101, url);
  page.AddItem(new PUSHITEM(101, &url, OpenWithShell, 0));

  int outcome = frame.RunPage();

  // WM_SETFONT leaves ownership of the fonts here. The old font goes back first, since a control
  // must not be left with a deleted one.
  for (auto& t : texts) {
    SendMessageA(GetDlgItem(page.Hwnd(), t.id), WM_SETFONT, reinterpret_cast<WPARAM>(t.old), FALSE);
    DeleteObject(t.font);
  }
  return outcome;
}

int FinishPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Pure red in the bitmap is mapped to the dialog's face colour, so those areas blend into the
  // page.
  COLORMAP red = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
  HBITMAP bitmap = CreateMappedBitmap(ProgramInstance, 2070, 0, &red, 1);
  HWND picture = GetDlgItem(page.Hwnd(), 2070);
  LONG style = GetWindowLongA(picture, GWL_STYLE);
  // The static type is a number in the low bits, not a set of flags: SS_ICON (3) or'ed with
  // SS_BITMAP (14) would give 15, another type. STM_SETIMAGE needs SS_BITMAP to take the picture.
  SetWindowLongA(picture, GWL_STYLE, (style & ~SS_TYPEMASK) | SS_BITMAP);
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));

  ReplaceInText(GetDlgItem(frame.Hwnd(), IdHeaderText), "$PROG", SetupValue("AppName", ""));
  // Without FinishMsg the page keeps its own closing text.
  STRING finish = SetupValue("FinishMsg");
  if (finish.NotNull()) SetDlgItemTextA(page.Hwnd(), 281, finish);
  // Has to follow FinishMsg, since it appends to the text in the control; the other way round
  // FinishMsg would wipe out the restart notice.
  if (RestartPending()) {
    HWND text = GetDlgItem(page.Hwnd(), 281);
    SetWindowTextA(text, WINDOW(text).GetText() || "\n\n" || OSYS::GetStringFromResource(3014));
  }

  int outcome = frame.RunPage();

  // The control lets go of the bitmap before it is deleted.
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
  if (bitmap) DeleteObject(bitmap);
  return outcome;
}
