// Pictures of every dialog of every language library, as the program shows
// them: each install, removal and order page inside the wizard frame with its
// header texts and what the program fills in at run time (texts, lists, spin
// buttons, progress bars), and the mail window on its own.
//   lang_screens DISTDIR OUTDIR      writes OUTDIR\<language>-<dialog>.bmp

#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <string>
#include "capture.h"
#include "lang/order_ids.h"
#include "res/setupres.h"

namespace {

using screens::Pump;
using screens::Save;

// The resource modules every helper reads from: Lang is the language library of the current round
// in main, with the dialogs and strings, and Exe is setup.exe, with the icons, bitmaps and licence
// texts. Both have to be set before Page or Mail is called, as no helper checks them.
HMODULE Lang = nullptr;
HMODULE Exe = nullptr;
const std::wstring Product = L"Sample Product";
const std::wstring Title = L"Sample Product 10.00";
const std::wstring Currency = L"EUR";

// Texts are handled in UTF-16 so that every language shows as it does on a
// system whose ANSI code page is the language's own.
std::wstring Load(int id)
{
  // The buffer starts empty, so an id without a string gives an empty text. Texts beyond 1023
  // characters are cut.
  wchar_t buffer[1024] = L"";
  LoadStringW(Lang, id, buffer, 1024);
  return buffer;
}

// Code page 1252 has one byte for each character, so the result never needs more room than the
// input. The second resize sets the length really converted, which is 0 for empty input.
std::wstring Wide(const std::string& text)
{
  std::wstring out(text.size(), L'\0');
  out.resize(MultiByteToWideChar(1252, 0, text.data(), (int)text.size(), &out[0], (int)out.size()));
  return out;
}

// Replaces each occurrence of a text that must not be empty, since an empty one would be found at
// every position and the loop would not end.
std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with)
{
  // The search goes on behind the inserted text. With "\n" to "\r\n" in "a\nb", the match at 1 is
  // replaced and the search resumes at 3; resuming at 1 would find the same line feed again and
  // never end.
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Field n of a "|"-separated text.
std::wstring Field(const std::wstring& text, int n)
{
  // Moves start behind the n-th bar. For "a|b|c" and n = 1, start becomes 2, the next bar is at 3,
  // and the result is "b". Without enough bars start turns npos and the field is empty.
  size_t start = 0;
  for (int i = 0; i < n && start != std::wstring::npos; i++) {
    start = text.find(L'|', start);
    if (start != std::wstring::npos) start++;
  }
  if (start == std::wstring::npos) return L"";
  // In the last field no bar follows, so the length becomes a huge number, which substr cuts to
  // the end of the text.
  return text.substr(start, text.find(L'|', start) - start);
}

std::wstring TextOf(HWND w)
{
  wchar_t text[1024] = L"";
  GetWindowTextW(w, text, 1024);
  return text;
}

// Returns TRUE for WM_INITDIALOG, which lets Windows set the default focus, and FALSE for the
// rest, which leaves it to the default dialog handling.
INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// White header texts, as the frame paints them.
INT_PTR CALLBACK FrameProc(HWND, UINT message, WPARAM wparam, LPARAM lparam)
{
  // This message is an exception among dialog messages: the brush is handed back as the return
  // value itself. The background colour covers the area behind the letters, the brush the rest of
  // the control. A stock brush needs no deleting.
  if (message == WM_CTLCOLORSTATIC) {
    int id = GetDlgCtrlID((HWND)lparam);
    if (id == IDC_HEADER_TITLE || id == IDC_HEADER_TEXT || id == IDC_HEADER_ICON) {
      SetBkColor((HDC)wparam, RGB(255, 255, 255));
      return (INT_PTR)GetStockObject(WHITE_BRUSH);
    }
  }
  return message == WM_INITDIALOG;
}

// Gives the child's rectangle in the parent's client coordinates, which is what creating and
// moving child windows takes.
RECT ChildRect(HWND parent, HWND child)
{
  RECT r;
  GetWindowRect(child, &r);
  // A null source window means screen coordinates. The RECT is passed as two points, its top left
  // and bottom right corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Puts a progress bar where the dialog template has another control. The rectangle has to be read
// before the old control is destroyed, and the bar takes over its id, so GetDlgItem finds the bar
// from then on.
HWND ProgressInPlaceOf(HWND page, int id, int position)
{
  HWND old = GetDlgItem(page, id);
  RECT r = ChildRect(page, old);
  DestroyWindow(old);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, page, (HMENU)(INT_PTR)id, nullptr, nullptr);
  // No range is set, so the bar keeps its default of 0 to 100 and the position reads as a
  // percentage.
  SendMessageA(bar, PBM_SETPOS, position, 0);
  return bar;
}

std::wstring Licence()
{
  // String 2984 of the language library decides: 49 picks the German text, any other value the
  // English one. A missing or non-numeric string counts as 0 and so gives English.
  int id = _wtoi(Load(2984).c_str()) == 49 ? IDR_LICENCE_GERMAN : IDR_LICENCE_ENGLISH;
  HRSRC r = FindResourceA(Exe, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
  // Resource data has no terminating zero, so the length comes from SizeofResource. The memory
  // belongs to the module and is not freed here.
  std::string text((const char*)LockResource(LoadResource(Exe, r)), SizeofResource(Exe, r));
  // Line ends are first reduced to "\n" and then all widened to "\r\n", which the edit control
  // needs. Widening at once would turn an existing "\r\n" into "\r\r\n".
  return Replace(Replace(Replace(Wide(text), L"$PROGRAM", Title), L"\r\n", L"\n"), L"\n", L"\r\n");
}

// The caller owns the font. A control given it by WM_SETFONT doesn't take it over, so it must not
// be deleted while the control still uses it.
HFONT Font(const wchar_t* face, int points, bool bold)
{
  // A negative height asks for the character height without the internal leading. Points are
  // converted at a fixed 96 dots per inch: 12 points give -16, 9 points give -12.
  return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                     0, face);
}
// Attaches a spin button to an edit field. It is created without a size because UDS_ALIGNRIGHT
// places it at the right edge of its buddy.
void Spin(HWND page, int edit, int position)
{
  HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                              WS_CHILD | WS_VISIBLE | UDS_NOTHOUSANDS | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                              0, 0, 0, 0, page, (HMENU)(INT_PTR)(65000 + edit), nullptr, nullptr);
  // The order matters: UDS_SETBUDDYINT writes the position into the buddy, so the buddy has to be
  // known first, and the position is limited to the range in force when it is set.
  SendMessageW(spin, UDM_SETBUDDY, (WPARAM)GetDlgItem(page, edit), 0);
  SendMessageW(spin, UDM_SETRANGE32, 0, 999);
  SendMessageW(spin, UDM_SETPOS32, 0, position);
}

// A short order text in the order form's layout, for the preview page.
std::wstring OrderText()
{
  wchar_t line[256];
  std::wstring h = Load(IDS_ORDER_HEADINGS), amounts = Load(IDS_ORDER_AMOUNTS);
  // Headings are cut at 45 characters, so translations of different length end in the same column
  // as long as the tail is long enough to fill up. With a field of 7 characters, 4 + 7 are taken
  // and 34 of the tail remain.
  auto heading = [&](int n, const std::wstring& tail) { return (L"--- " + Field(h, n) + tail).substr(0, 45) + L"\r\n"; };
  std::wstring t = heading(0, L" --------------------------------------") + L"  \r\n";
  t += L"  Sample Distribution Ltd\r\n  1 Sample Street\r\n  Sampletown\r\n";
  t += L" \r\n \r\n \r\n" + heading(1, L" --------------------------------------") + L" \r\n";
  t += L"  Anna Example\r\n  2 Example Road\r\n  \r\n  Exampleton\r\n  Examplia\r\n \r\n  +44 1234 5678\r\n  \r\n  anna@example.com\r\n";
  t += L" \r\n \r\n \r\n" + heading(2, L" [" + Product + L" 10.00] ------------------------") + L" \r\n";
  // The name is cut to 29 characters in a field of 30, so a space always follows it. The widths
  // add up to 2 + 4 + 30 + 1 + 6 = 43, and the formats below reach the same column 43, which keeps
  // the amounts flush right.
  swprintf(line, 256, L"  %-4ls%-30.29ls %6.2lf\r\n", L"2x", L"Sample Product", 98.0);
  t += line;
  swprintf(line, 256, L"  %-28ls %12ls\r\n", L"", L"----------");
  t += line;
  // Currency and amount share one field of 16, giving 6 + 20 + 1 + 16 = 43 again. The amounts are
  // padded to seven characters, so the currency stands in the same column here and in the total.
  swprintf(line, 256, L"      %-20ls %16ls\r\n", Field(amounts, 0).c_str(), (Currency + L"  98.00").c_str());
  t += line;
  swprintf(line, 256, L"      %-30ls %6ls\r\n", Field(amounts, 1).c_str(), L"  5.00");
  t += line;
  swprintf(line, 256, L"  %-28ls %12ls\r\n", L"", L"==========");
  t += line;
  swprintf(line, 256, L"      %-20ls %16ls\r\n", Field(amounts, 2).c_str(), (Currency + L" 103.00").c_str());
  t += line;
  t += L"  \r\n       (" + Load(IDS_ORDER_PRICE_BASIS) + L" " + Currency + L")\r\n  \r\n";
  t += L" \r\n \r\n \r\n" + heading(3, L" ---------------------------------------") + L" \r\n";
  t += L"  " + Field(Load(IDS_ORDER_METHODS), 0) + L": 0000-0000-0000-0000   00/00\r\n";
  return t;
}

// Fills a page with what the program puts there at run time.
void Prepare(HWND frame, HWND page, int dialog)
{
  // Pages without a case, such as IDD_FEEDBACK, are pictured as their template and Page leave
  // them.
  switch (dialog) {
  case IDD_WELCOME:
    CheckDlgButton(page, IDC_MODE_NEW, BST_CHECKED);
    EnableWindow(GetDlgItem(page, IDC_MODE_REPAIR), FALSE);
    EnableWindow(GetDlgItem(page, IDC_MODE_UPDATE), FALSE);
    // Replaces the title set by Page, since this string is only the beginning and needs the
    // product and version behind it.
    SetDlgItemTextW(frame, IDC_HEADER_TITLE, (Load(2912) + Title).c_str());
    break;
  case IDD_LICENCE:
    SetDlgItemTextW(page, IDC_LICENCE_TEXT, Licence().c_str());
    EnableWindow(GetDlgItem(frame, IDC_NEXT), FALSE);
    break;
  case IDD_DESTINATION:
    SetDlgItemTextW(page, IDC_DEST_FOLDER, L"C:\\Program Files (x86)\\Sample Product");
    break;
  case IDD_COPY:
    SetDlgItemTextW(page, IDC_COPY_STATUS, Load(2909).c_str());
    ProgressInPlaceOf(page, IDC_PROGRESS, 40);
    // The buttons belong to the frame, not the page; all three are greyed while the copy is shown
    // running.
    EnableWindow(GetDlgItem(frame, IDC_BACK), FALSE);
    EnableWindow(GetDlgItem(frame, IDC_NEXT), FALSE);
    EnableWindow(GetDlgItem(frame, IDCANCEL), FALSE);
    break;
  case IDD_SHORTCUTS:
    CheckDlgButton(page, IDC_LINKS_USER, BST_CHECKED);
    CheckDlgButton(page, IDC_LINKS_DESKTOP, BST_CHECKED);
    break;
  case IDD_ADVERTISEMENT: {
    wchar_t text[512];
    SendDlgItemMessageA(page, IDC_AD_TEASER1, WM_SETFONT, (WPARAM)Font(L"Arial", 12, true), 0);
    SendDlgItemMessageA(page, IDC_AD_TEASER2, WM_SETFONT, (WPARAM)Font(L"Arial", 9, true), 0);
    SendDlgItemMessageA(page, IDC_AD_DESCRIPTION, WM_SETFONT, (WPARAM)Font(L"Arial", 8, false), 0);
    // The template texts carry the $PROG placeholder, so they are read back, filled in and set
    // again. The first teaser names the installed product, the second the advertised one.
    GetDlgItemTextW(page, IDC_AD_TEASER1, text, 512);
    SetDlgItemTextW(page, IDC_AD_TEASER1, Replace(text, L"$PROG", Product).c_str());
    GetDlgItemTextW(page, IDC_AD_TEASER2, text, 512);
    SetDlgItemTextW(page, IDC_AD_TEASER2, Replace(text, L"$PROG", L"Sample Companion").c_str());
    // The second literal has no L, but next to a wide literal it is joined to it as wide text.
    SetDlgItemTextW(page, IDC_AD_DESCRIPTION,
                    L"Sample Companion keeps the documents of Sample Product in order and finds any of them in a "
                    "moment. Try it free for thirty days.");
    SetDlgItemTextW(page, IDC_AD_URL, L"https://www.example.com/companion");
    // Page has already put these two strings into the header with their placeholders unfilled;
    // here they are set again with the names.
    SetDlgItemTextW(frame, IDC_HEADER_TITLE, Replace(Load(2914), L"$PROG", Product).c_str());
    SetDlgItemTextW(frame, IDC_HEADER_TEXT, Replace(Load(2915), L"$PROG", L"Sample Companion").c_str());
    break;
  }
  case IDD_FINISH: {
    // Pure red in the bitmap is swapped for the dialog's face colour while loading, so those parts
    // blend into the page.
    COLORMAP map = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
    HBITMAP bitmap = CreateMappedBitmap(Exe, IDB_FINISH, 0, &map, 1);
    HWND picture = GetDlgItem(page, IDC_FINISH_PICTURE);
    // The control's type bits are cleared before SS_BITMAP is added, because the types are values
    // in a shared field and not separate flags. STM_SETIMAGE shows a bitmap only in a control of
    // that type.
    SetWindowLongA(picture, GWL_STYLE, (GetWindowLongA(picture, GWL_STYLE) & ~SS_TYPEMASK) | SS_BITMAP);
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
    SetDlgItemTextW(page, IDC_FINISH_TEXT, L"Sample Product is now ready. You find it in the Start menu.");
    SetDlgItemTextW(frame, IDC_HEADER_TEXT, Replace(Load(2919), L"$PROG", Product).c_str());
    break;
  }
  case IDD_CHOICE:
    // The text is stored in two strings; they are joined first so that one replacement covers
    // both.
    SetDlgItemTextW(page, IDC_CHOICE_TEXT, Replace(Load(2985) + Load(2986), L"$PROGRAM", Product).c_str());
    CheckDlgButton(page, IDC_CHOICE_KEEP, BST_CHECKED);
    break;
  case IDD_REMOVAL:
    ProgressInPlaceOf(page, IDC_PROGRESS, 60);
    EnableWindow(GetDlgItem(frame, IDCANCEL), FALSE);
    break;
  case IDD_ORDER_WELCOME: {
    SetDlgItemTextW(frame, IDC_HEADER_TITLE, (Load(IDS_ORDER_WELCOME_TITLE) + Product).c_str());
    SetDlgItemTextW(frame, IDC_HEADER_TEXT, L"Order your licence of Sample Product here.");
    // The two paragraphs use different placeholders. Replacing $PROG in the second would also
    // match the start of $PROGRAM and leave "RAM" behind the product name.
    SetDlgItemTextW(page, IDC_ORDER_INTRO, (Replace(Load(IDS_ORDER_INTRO), L"$PROG", Product) + L"\r\n\r\n" +
                                            Replace(Load(IDS_ORDER_INTRO2), L"$PROGRAM", Product))
                                               .c_str());
    HWND note = GetDlgItem(page, IDC_ORDER_NOTE);
    SendMessageW(note, WM_SETFONT, (WPARAM)Font(L"Arial", 8, true), 0);
    // The two strings continue the text that the template already holds in this control, so it is
    // read before it is set.
    SetWindowTextW(note, (TextOf(note) + Load(IDS_ORDER_NOTE) + Load(IDS_ORDER_NOTE2)).c_str());
    break;
  }
  case IDD_ORDER_CHOICE: {
    HWND list = GetDlgItem(page, IDC_ORDER_DISTRIBUTORS);
    for (const wchar_t* name : {L"Sample Distribution Ltd (United Kingdom)", L"Beispiel Vertrieb GmbH (Deutschland)",
                                L"Exemple Diffusion SARL (France)"})
      SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)name);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    break;
  }
  case IDD_ORDER_DISTRIBUTOR:
    SetDlgItemTextW(page, IDC_ORDER_ADDRESS,
                    L"Sample Distribution Ltd\r\n1 Sample Street\r\nSampletown SA1 2BC\r\nUnited Kingdom\r\n\r\n"
                    L"Phone +44 1234 567890\r\norders@example.com");
    break;
  case IDD_ORDER_PRODUCTS: {
    HWND heading = GetDlgItem(page, IDC_ORDER_PRICE_HEADING);
    // The currency is added to the translated heading of the template, giving an ending such as "
    // (EUR)".
    SetWindowTextW(heading, (TextOf(heading) + L" (" + Currency + L")").c_str());
    const wchar_t* names[] = {L"Sample Product", L"Sample Product Professional", L"Sample Product Upgrade",
                              L"Sample Companion"};
    const wchar_t* prices[] = {L"49.00", L"129.00", L"29.00", L"19.90"};
    // The controls of a row have ids that count up with k. The first four rows are filled, and the
    // rows beyond them are hidden control by control. Only the first has a quantity, 2, which at
    // 49.00 makes the 98.00 on the totals page and in OrderText.
    for (int k = 0; k < IDC_ORDER_PRODUCTS; k++) {
      if (k < 4) {
        SetDlgItemTextW(page, IDC_ORDER_NAME0 + k, names[k]);
        SetDlgItemTextW(page, IDC_ORDER_PRICE0 + k, prices[k]);
        Spin(page, IDC_ORDER_QUANTITY0 + k, k == 0 ? 2 : 0);
      } else {
        for (int id : {IDC_ORDER_NAME0 + k, IDC_ORDER_PRICE0 + k, IDC_ORDER_QUANTITY0 + k})
          ShowWindow(GetDlgItem(page, id), SW_HIDE);
      }
    }
    break;
  }
  case IDD_ORDER_TOTALS:
    // These figures have to agree with the products page and OrderText: 98.00 and 5.00 make
    // 103.00.
    SetDlgItemTextW(page, IDC_ORDER_SUBTOTAL, (L"  98.00 " + Currency).c_str());
    SetDlgItemTextW(page, IDC_ORDER_SHIPPING, (L"  5.00 " + Currency).c_str());
    SetDlgItemTextW(page, IDC_ORDER_TOTAL, (L" 103.00 " + Currency).c_str());
    SetDlgItemTextW(page, IDC_ORDER_REFERENCE, L"SP-2003-04711");
    break;
  case IDD_ORDER_CUSTOMER: {
    const wchar_t* values[] = {L"Anna Example", L"2 Example Road", L"", L"Exampleton EX1 2YZ", L"United Kingdom",
                               L"+44 1234 5678", L"", L"anna@example.com"};
    // The eight edit fields have consecutive ids from 201, so the order of the values is the order
    // of the fields; the third and seventh stay empty.
    for (int i = 0; i < 8; i++) SetDlgItemTextW(page, 201 + i, values[i]);
    break;
  }
  case IDD_ORDER_PAYMENT:
    CheckDlgButton(page, IDC_ORDER_METHOD0, BST_CHECKED);
    SetDlgItemTextW(page, IDC_ORDER_CARD, L"0000-0000-0000-0000");
    SetDlgItemTextW(page, IDC_ORDER_CARD_EXPIRY, L"00/00");
    SetDlgItemTextW(page, IDC_ORDER_BANK, L"000 000 00 - xxxxxxxxxxx");
    SetDlgItemTextW(page, IDC_ORDER_SELLER_BANK, L"Sample Bank plc\r\nIBAN GB00 SAMP 0000 0000 0000 00\r\nBIC SAMPGB2L");
    break;
  case IDD_ORDER_COMMENT:
    SetDlgItemTextW(page, IDC_ORDER_TEXT, L"Please send the invoice to our accounts department.\r\nThank you!");
    break;
  case IDD_ORDER_PREVIEW:
    SetDlgItemTextW(page, IDC_ORDER_TEXT, OrderText().c_str());
    break;
  case IDD_ORDER_OUTPUT: {
    HWND warning = GetDlgItem(page, IDC_ORDER_EXPIRED);
    SendMessageW(warning, WM_SETFONT, (WPARAM)Font(L"MS Sans Serif", 8, true), 0);
    // The warning's text comes from the template with its placeholder, and the page is pictured
    // with the warning showing.
    SetWindowTextW(warning, Replace(TextOf(warning), L"$PROG", Product).c_str());
    ShowWindow(warning, SW_SHOW);
    break;
  }
  case IDD_ORDER_FINAL: {
    COLORMAP map = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
    // The same picture and colour swap as on the install wizard's last page.
    HBITMAP bitmap = CreateMappedBitmap(Exe, IDB_FINISH, 0, &map, 1);
    SendDlgItemMessageW(page, IDC_ORDER_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
    break;
  }
  }
}

// Draws an etched line across the frame as a static control two pixels high. It is a child of the
// frame and goes when the frame is destroyed.
void Separator(HWND frame, int y, int width)
{
  CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, y, width, 2, frame, nullptr, nullptr,
                  nullptr);
}

// The three wizards that share the frame; each has its own caption and icon.
enum Wizard { kInstall, kRemoval, kOrder };

// Builds one wizard page in a frame of its own and saves its picture. The frame gets its general
// texts, icon and lines first, then the page is fitted in, and Prepare comes last. Title and text
// are string ids in Lang; first and last choose which buttons stay.
void Page(const std::string& out, Wizard wizard, int dialog, int title, int text, bool first, bool last)
{
  HWND frame = CreateDialogParamW(Lang, MAKEINTRESOURCEW(IDD_FRAME), nullptr, FrameProc, 0);
  // Save copies from the screen, so a window lying above would end up in the picture. The frame is
  // therefore brought to the top at a fixed place; SWP_NOSIZE makes the two zero sizes ignored.
  SetWindowPos(frame, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE);
  // The order form's caption is a prefix with the product added, while the two others contain a
  // name that is replaced.
  std::wstring caption = wizard == kOrder ? Load(IDS_ORDER_TITLE) + Product
                                          : Replace(Load(wizard == kRemoval ? 2901 : 2900), L"Ovalo", Product);
  SetWindowTextW(frame, caption.c_str());
  HFONT bold = Font(L"Arial", 9, true);
  SendDlgItemMessageA(frame, IDC_HEADER_TITLE, WM_SETFONT, (WPARAM)bold, 0);
  SetDlgItemTextW(frame, IDC_HEADER_TITLE, Load(title).c_str());
  SetDlgItemTextW(frame, IDC_HEADER_TEXT, Load(text).c_str());
  int iconid = wizard == kOrder ? IDI_ORDER : wizard == kRemoval ? IDI_UNINSTALL : IDI_SETUP;
  HICON icon = (HICON)LoadImageA(Exe, MAKEINTRESOURCEA(iconid), IMAGE_ICON, 32, 32, 0);
  SendDlgItemMessageA(frame, IDC_HEADER_ICON, STM_SETICON, (WPARAM)icon, 0);
  ShowWindow(GetDlgItem(frame, IDC_FRAME_MAKER), SW_HIDE);
  RECT header = ChildRect(frame, GetDlgItem(frame, IDC_HEADER_AREA));
  RECT area = ChildRect(frame, GetDlgItem(frame, IDC_PAGE_AREA));
  RECT back = ChildRect(frame, GetDlgItem(frame, IDC_BACK));
  Separator(frame, header.bottom - 1, header.right);
  // The lower line lies a quarter of the way from the page area to the buttons: with the area
  // ending at 240 and the buttons starting at 256, it is drawn at 244.
  Separator(frame, area.bottom + (back.top - area.bottom) / 4, header.right);

  HWND page = CreateDialogParamW(Lang, MAKEINTRESOURCEW(dialog), frame, Proc, 0);
  // Border and dialog frame together make up the caption, so removing them leaves a bare page. The
  // change shows only after SWP_FRAMECHANGED in the next call makes Windows work out the frame
  // again.
  SetWindowLongA(page, GWL_STYLE, GetWindowLongA(page, GWL_STYLE) & ~(WS_BORDER | WS_DLGFRAME));
  SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(page, SW_SHOW);
  if (first) ShowWindow(GetDlgItem(frame, IDC_BACK), SW_HIDE);
  if (last) {
    ShowWindow(GetDlgItem(frame, IDC_BACK), SW_HIDE);
    ShowWindow(GetDlgItem(frame, IDC_NEXT), SW_HIDE);
    SetDlgItemTextW(frame, IDCANCEL, Load(3000).c_str());
  }
  // Runs after the general titles and button states so that what a page sets for itself wins, and
  // before the frame is shown.
  Prepare(frame, page, dialog);
  ShowWindow(frame, SW_SHOW);
  Save(frame, out + "-" + std::to_string(dialog) + ".bmp");
  // Destroying the frame takes the page and all controls with it. The title uses the bold font
  // until then, so the font is deleted afterwards.
  DestroyWindow(frame);
  DeleteObject(bold);
}

void Mail(const std::string& out)
{
  HWND mail = CreateDialogParamW(Lang, MAKEINTRESOURCEW(IDD_MAIL), nullptr, Proc, 0);
  SetWindowPos(mail, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE);
  std::wstring caption = Load(2995);
  // Only the part before the first bar is the caption. Without a bar, find gives npos and the
  // whole string is used.
  SetWindowTextW(mail, caption.substr(0, caption.find(L'|')).c_str());
  SetDlgItemTextW(mail, IDC_MAIL_TO, L"feedback@example.com");
  SendDlgItemMessageA(mail, IDC_MAIL_TO, EM_SETREADONLY, TRUE, 0);
  SetDlgItemTextW(mail, IDC_MAIL_SUBJECT, L"Sample Product V10.00 uninstall");
  SetDlgItemTextW(mail, IDC_MAIL_BODY, L"The program does everything I need, but I am moving to another computer.");
  SetDlgItemTextW(mail, IDC_MAIL_STATUS, L"Sending mail ...");
  ShowWindow(mail, SW_SHOW);
  Save(mail, out + "-2090.bmp");
  DestroyWindow(mail);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: lang_screens DISTDIR OUTDIR\n");
    return 2;
  }
  // The progress and spin button classes have to be registered before a page creates such a
  // control, or its creation fails.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  std::string dist = argv[1], out = argv[2];
  // Loaded once for all languages, as data only. A failure is reported in the first round of the
  // loop, together with a missing language library.
  Exe = LoadLibraryExA((dist + "\\setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  for (const char* language : {"english", "german", "french", "hungarian"}) {
    Lang = LoadLibraryA((dist + "\\setup" + language + ".dll").c_str());
    if (!Lang || !Exe) {
      fprintf(stderr, "cannot load the %s library or setup.exe\n", language);
      return 1;
    }
    // The common start of the file names; Page and Mail add a hyphen, a number and ".bmp".
    std::string base = out + "\\" + language;
    struct Step {
      Wizard wizard;
      int dialog, title, text;
      bool first, last;
    };
    // The 21 pages of the three wizards. The first flag is set on the opening page of each wizard
    // and the last flag on its closing page. With the mail window that makes 22 pictures a
    // language and 88 in a full run.
    const Step steps[] = {
        {kInstall, IDD_WELCOME, 2912, 2913, true, false},
        {kInstall, IDD_LICENCE, 2904, 2905, false, false},
        {kInstall, IDD_DESTINATION, 2902, 2903, false, false},
        {kInstall, IDD_COPY, 2906, 2907, false, false},
        {kInstall, IDD_SHORTCUTS, 2916, 2917, false, false},
        {kInstall, IDD_ADVERTISEMENT, 2914, 2915, false, false},
        {kInstall, IDD_FINISH, 2918, 2919, false, true},
        {kRemoval, IDD_FEEDBACK, 2932, 2933, true, false},
        {kRemoval, IDD_CHOICE, 2934, 2935, false, false},
        {kRemoval, IDD_REMOVAL, 2936, 2937, false, true},
        {kOrder, IDD_ORDER_WELCOME, 3119, 3120, true, false},
        {kOrder, IDD_ORDER_CHOICE, 3109, 3110, false, false},
        {kOrder, IDD_ORDER_DISTRIBUTOR, 3111, 3112, false, false},
        {kOrder, IDD_ORDER_PRODUCTS, 3103, 3104, false, false},
        {kOrder, IDD_ORDER_TOTALS, 3105, 3106, false, false},
        {kOrder, IDD_ORDER_CUSTOMER, 3101, 3102, false, false},
        {kOrder, IDD_ORDER_PAYMENT, 3107, 3108, false, false},
        {kOrder, IDD_ORDER_COMMENT, 3121, 3122, false, false},
        {kOrder, IDD_ORDER_PREVIEW, 3115, 3116, false, false},
        {kOrder, IDD_ORDER_OUTPUT, 3113, 3114, false, false},
        {kOrder, IDD_ORDER_FINAL, 3117, 3118, false, true},
    };
    for (const Step& s : steps) Page(base, s.wizard, s.dialog, s.title, s.text, s.first, s.last);
    Mail(base);
    // Freed only now that all windows made from its templates are destroyed; the next round loads
    // another library into Lang.
    FreeLibrary(Lang);
  }
  return 0;
}
