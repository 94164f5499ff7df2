// Pictures of every dialog of every language library, as the program shows
// them: each page inside the wizard frame with its header texts and the texts
// the program fills in at run time, and the mail window on its own.
//   lang_screens DISTDIR OUTDIR      writes OUTDIR\<language>-<dialog>.bmp

#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <string>
#include "lang/langids.h"
#include "res/setupres.h"

namespace {

HMODULE Lang = nullptr;
HMODULE Exe = nullptr;
const std::wstring Product = L"Sample Product";
const std::wstring Title = L"Sample Product 10.00";

// Texts are handled in UTF-16 so that every language shows as it does on a
// system whose ANSI code page is the language's own.
std::wstring Load(int id)
{
  wchar_t buffer[1024] = L"";
  LoadStringW(Lang, id, buffer, 1024);
  return buffer;
}

std::wstring Wide(const std::string& text)
{
  std::wstring out(text.size(), L'\0');
  out.resize(MultiByteToWideChar(1252, 0, text.data(), (int)text.size(), &out[0], (int)out.size()));
  return out;
}

template <class S> S Replace(S text, const S& what, const S& with)
{
  for (size_t at = text.find(what); at != S::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM)
{
  if (message == WM_CTLCOLORSTATIC) return 0;
  return message == WM_INITDIALOG;
}

// White header texts, as the frame paints them.
INT_PTR CALLBACK FrameProc(HWND, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_CTLCOLORSTATIC) {
    int id = GetDlgCtrlID((HWND)lparam);
    if (id == IDC_HEADER_TITLE || id == IDC_HEADER_TEXT || id == IDC_HEADER_ICON) {
      SetBkColor((HDC)wparam, RGB(255, 255, 255));
      return (INT_PTR)GetStockObject(WHITE_BRUSH);
    }
  }
  return message == WM_INITDIALOG;
}

void Pump()
{
  for (int i = 0; i < 20; i++) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
}

// Copies the window from the screen into a 24-bit BMP file.
void Save(HWND window, const std::string& file)
{
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Pump();
  RECT r;
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr), dc = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  int stride = (w * 3 + 3) & ~3;
  BITMAPFILEHEADER header = {0x4d42, (DWORD)(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * h), 0, 0,
                             sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  if (FILE* f = fopen(file.c_str(), "wb")) {
    fwrite(&header, sizeof header, 1, f);
    fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
    fwrite(bits, stride, h, f);
    fclose(f);
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

RECT ChildRect(HWND parent, HWND child)
{
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HWND ProgressInPlaceOf(HWND page, int id, int position)
{
  HWND old = GetDlgItem(page, id);
  RECT r = ChildRect(page, old);
  DestroyWindow(old);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, page, (HMENU)(INT_PTR)id, nullptr, nullptr);
  SendMessageA(bar, PBM_SETPOS, position, 0);
  return bar;
}

std::wstring Licence()
{
  int id = _wtoi(Load(2984).c_str()) == 49 ? IDR_LICENCE_GERMAN : IDR_LICENCE_ENGLISH;
  HRSRC r = FindResourceA(Exe, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
  std::string text((const char*)LockResource(LoadResource(Exe, r)), SizeofResource(Exe, r));
  std::wstring wide = Replace(Replace(Wide(text), std::wstring(L"$PROGRAM"), Title), std::wstring(L"\r\n"), std::wstring(L"\n"));
  return Replace(wide, std::wstring(L"\n"), std::wstring(L"\r\n"));
}

HFONT Arial(int points, bool bold)
{
  return CreateFontA(-MulDiv(points, 96, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                     "Arial");
}

// Fills a page with what the program puts there at run time.
void Prepare(HWND frame, HWND page, int dialog)
{
  switch (dialog) {
  case IDD_WELCOME:
    CheckDlgButton(page, IDC_MODE_NEW, BST_CHECKED);
    EnableWindow(GetDlgItem(page, IDC_MODE_REPAIR), FALSE);
    EnableWindow(GetDlgItem(page, IDC_MODE_UPDATE), FALSE);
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
    SendDlgItemMessageA(page, IDC_AD_TEASER1, WM_SETFONT, (WPARAM)Arial(12, true), 0);
    SendDlgItemMessageA(page, IDC_AD_TEASER2, WM_SETFONT, (WPARAM)Arial(9, true), 0);
    SendDlgItemMessageA(page, IDC_AD_DESCRIPTION, WM_SETFONT, (WPARAM)Arial(8, false), 0);
    GetDlgItemTextW(page, IDC_AD_TEASER1, text, 512);
    SetDlgItemTextW(page, IDC_AD_TEASER1, Replace(std::wstring(text), std::wstring(L"$PROG"), Product).c_str());
    GetDlgItemTextW(page, IDC_AD_TEASER2, text, 512);
    SetDlgItemTextW(page, IDC_AD_TEASER2, Replace(std::wstring(text), std::wstring(L"$PROG"), std::wstring(L"Sample Companion")).c_str());
    SetDlgItemTextW(page, IDC_AD_DESCRIPTION,
                    L"Sample Companion keeps the documents of Sample Product in order and finds any of them in a "
                    "moment. Try it free for thirty days.");
    SetDlgItemTextW(page, IDC_AD_URL, L"https://www.example.com/companion");
    SetDlgItemTextW(frame, IDC_HEADER_TITLE, Replace(std::wstring(Load(2914)), std::wstring(L"$PROG"), Product).c_str());
    SetDlgItemTextW(frame, IDC_HEADER_TEXT, Replace(std::wstring(Load(2915)), std::wstring(L"$PROG"), std::wstring(L"Sample Companion")).c_str());
    break;
  }
  case IDD_FINISH: {
    COLORMAP map = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
    HBITMAP bitmap = CreateMappedBitmap(Exe, IDB_FINISH, 0, &map, 1);
    HWND picture = GetDlgItem(page, IDC_FINISH_PICTURE);
    SetWindowLongA(picture, GWL_STYLE, (GetWindowLongA(picture, GWL_STYLE) & ~SS_TYPEMASK) | SS_BITMAP);
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
    SetDlgItemTextW(page, IDC_FINISH_TEXT, L"Sample Product is now ready. You find it in the Start menu.");
    SetDlgItemTextW(frame, IDC_HEADER_TEXT, Replace(std::wstring(Load(2919)), std::wstring(L"$PROG"), Product).c_str());
    break;
  }
  case IDD_CHOICE:
    SetDlgItemTextW(page, IDC_CHOICE_TEXT, Replace(std::wstring(Load(2985) + Load(2986)), std::wstring(L"$PROGRAM"), Product).c_str());
    CheckDlgButton(page, IDC_CHOICE_KEEP, BST_CHECKED);
    break;
  case IDD_REMOVAL:
    ProgressInPlaceOf(page, IDC_PROGRESS, 60);
    EnableWindow(GetDlgItem(frame, IDCANCEL), FALSE);
    break;
  }
}

void Separator(HWND frame, int y, int width)
{
  CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, y, width, 2, frame, nullptr, nullptr,
                  nullptr);
}

void Page(const std::string& out, int dialog, int title, int text, bool removal, bool first, bool last)
{
  HWND frame = CreateDialogParamW(Lang, MAKEINTRESOURCEW(IDD_FRAME), nullptr, FrameProc, 0);
  SetWindowPos(frame, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE);
  SetWindowTextW(frame, Replace(std::wstring(Load(removal ? 2901 : 2900)), std::wstring(L"Ovalo"), Product).c_str());
  HFONT bold = Arial(9, true);
  SendDlgItemMessageA(frame, IDC_HEADER_TITLE, WM_SETFONT, (WPARAM)bold, 0);
  SetDlgItemTextW(frame, IDC_HEADER_TITLE, Load(title).c_str());
  SetDlgItemTextW(frame, IDC_HEADER_TEXT, Load(text).c_str());
  HICON icon = (HICON)LoadImageA(Exe, MAKEINTRESOURCEA(removal ? IDI_UNINSTALL : IDI_SETUP), IMAGE_ICON, 32, 32, 0);
  SendDlgItemMessageA(frame, IDC_HEADER_ICON, STM_SETICON, (WPARAM)icon, 0);
  ShowWindow(GetDlgItem(frame, IDC_FRAME_MAKER), SW_HIDE);
  RECT header = ChildRect(frame, GetDlgItem(frame, IDC_HEADER_AREA));
  RECT area = ChildRect(frame, GetDlgItem(frame, IDC_PAGE_AREA));
  RECT back = ChildRect(frame, GetDlgItem(frame, IDC_BACK));
  Separator(frame, header.bottom - 1, header.right);
  Separator(frame, area.bottom + (back.top - area.bottom) / 4, header.right);

  HWND page = CreateDialogParamW(Lang, MAKEINTRESOURCEW(dialog), frame, Proc, 0);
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
  Prepare(frame, page, dialog);
  ShowWindow(frame, SW_SHOW);
  Save(frame, out + "-" + std::to_string(dialog) + ".bmp");
  DestroyWindow(frame);
  DeleteObject(bold);
}

void Mail(const std::string& out)
{
  HWND mail = CreateDialogParamW(Lang, MAKEINTRESOURCEW(IDD_MAIL), nullptr, Proc, 0);
  SetWindowPos(mail, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE);
  std::wstring caption = Load(2995);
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
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  std::string dist = argv[1], out = argv[2];
  Exe = LoadLibraryExA((dist + "\\setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  for (const char* language : {"english", "german", "french", "hungarian"}) {
    Lang = LoadLibraryA((dist + "\\setup" + language + ".dll").c_str());
    if (!Lang || !Exe) {
      fprintf(stderr, "cannot load the %s library or setup.exe\n", language);
      return 1;
    }
    std::string base = out + "\\" + language;
    struct Step {
      int dialog, title, text;
      bool removal, first, last;
    };
    const Step steps[] = {
        {IDD_WELCOME, 2912, 2913, false, true, false},     {IDD_LICENCE, 2904, 2905, false, false, false},
        {IDD_DESTINATION, 2902, 2903, false, false, false}, {IDD_COPY, 2906, 2907, false, false, false},
        {IDD_SHORTCUTS, 2916, 2917, false, false, false},   {IDD_ADVERTISEMENT, 2914, 2915, false, false, false},
        {IDD_FINISH, 2918, 2919, false, false, true},       {IDD_FEEDBACK, 2932, 2933, true, true, false},
        {IDD_CHOICE, 2934, 2935, true, false, false},       {IDD_REMOVAL, 2936, 2937, true, false, true},
    };
    for (const Step& s : steps) Page(base, s.dialog, s.title, s.text, s.removal, s.first, s.last);
    Mail(base);
    FreeLibrary(Lang);
  }
  return 0;
}
