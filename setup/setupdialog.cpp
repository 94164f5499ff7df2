#include "setupdialog.h"

#include "lang/langids.h"
#include "osys.h"
#include "ovalo.h"
#include "winmisc.h"

namespace {

// Shared by every frame: made on the first header repaint, deleted with a frame window.
HBRUSH WhiteBrush = nullptr;

// The frame's pre-filter: a white background for the header's texts and icon.
LRESULT FrameHook(HWND, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_CTLCOLORSTATIC) {
    int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
    if (id != IDC_HEADER_TITLE && id != IDC_HEADER_TEXT && id != IDC_HEADER_ICON) return 0;
    if (!WhiteBrush) WhiteBrush = CreateSolidBrush(RGB(255, 255, 255));
    SetBkColor(reinterpret_cast<HDC>(wparam), RGB(255, 255, 255)); // the text's own background
    return reinterpret_cast<LRESULT>(WhiteBrush);
  }
  if (message == WM_DESTROY && WhiteBrush) {
    DeleteObject(WhiteBrush);
    WhiteBrush = nullptr;
  }
  return 0;
}

int ButtonType(HWND hwnd)
{
  char name[16] = "";
  if (!GetClassNameA(hwnd, name, sizeof name) || lstrcmpiA(name, "Button") != 0) return -1;
  return static_cast<int>(GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK);
}

// A selected radio button or a ticked check box.
bool IsSelected(HWND hwnd)
{
  switch (ButtonType(hwnd)) {
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_3STATE:
  case BS_AUTO3STATE:
  case BS_RADIOBUTTON:
  case BS_AUTORADIOBUTTON:
    return SendMessageA(hwnd, BM_GETCHECK, 0, 0) != BST_UNCHECKED;
  default:
    return false;
  }
}

} // namespace

// --- SEPARATOR ------------------------------------------------------------------

SEPARATOR::SEPARATOR(HWND parent, int id, int x, int y, int width)
  : WINDOW(WS_CHILD | WS_VISIBLE, "", x, y, width, 2, parent, id)
{
}

LRESULT SEPARATOR::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message != WM_PAINT) return WINDOW::WindowProc(message, wparam, lparam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hWnd, &ps);
  RECT client;
  ::GetClientRect(hWnd, &client);
  RECT shadow = {0, 0, client.right, 1};
  RECT highlight = {0, 1, client.right, 2};
  FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
  FillRect(dc, &highlight, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  EndPaint(hWnd, &ps);
  return 0;
}

// --- SETUPDIALOG ----------------------------------------------------------------

SETUPDIALOG::SETUPDIALOG(const char* title, const char* cancelquestion, int, int descriptionsize)
  : DATADIALOG(IDD_FRAME, nullptr, nullptr)
{
  DescriptionSize = descriptionsize;
  CancelQuestion = cancelquestion;
  if (!hWnd) return; // the template is missing; DIALOG has reported it
  Hook = FrameHook;
  SetWindowTextA(hWnd, title ? title : "");
  CancelLabel = GetItem(IDCANCEL).GetText();

  WINDOW description = GetItem(IDC_HEADER_TEXT);
  RECT d = description.GetRect();
  description.Move(d.left, d.top + 1, -1, -1);
  ShowWindow(GetDlgItem(hWnd, IDC_FRAME_MAKER), SW_HIDE);

  RECT header = GetItem(IDC_HEADER_AREA).GetRect();
  RECT area = GetItem(IDC_PAGE_AREA).GetRect();
  RECT back = GetItem(IDC_BACK).GetRect();
  Lines[0] = new SEPARATOR(hWnd, 100, 0, header.bottom - 1, header.right);
  Lines[1] = new SEPARATOR(hWnd, 101, 0, area.bottom + (back.top - area.bottom) / 4, header.right);
}

SETUPDIALOG::~SETUPDIALOG()
{
  ASSERT(!this->pSubDlg);
  delete pSubDlg;
  pSubDlg = nullptr;
  for (SEPARATOR*& line : Lines) {
    delete line;
    line = nullptr;
  }
  // The window goes before the fonts that its controls still hold.
  if (hWnd) DestroyWindow(hWnd);
  if (TitleFont) DeleteObject(TitleFont);
  if (DescriptionFont) DeleteObject(DescriptionFont);
  TitleFont = DescriptionFont = nullptr;
}

INT_PTR SETUPDIALOG::DialogProc(UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WMU_FOCUSCONTROL) {
    if (HWND control = GetDlgItem(hWnd, static_cast<int>(wparam))) SetFocus(control);
    return 1;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    int id = LOWORD(wparam);
    HWND control = reinterpret_cast<HWND>(lparam);
    if (id == IDOK) { // Enter without a default button
      id = IDC_NEXT;
      control = GetDlgItem(hWnd, IDC_NEXT);
      wparam = MAKEWPARAM(IDC_NEXT, BN_CLICKED);
      lparam = reinterpret_cast<LPARAM>(control);
    }
    if (control && ::GetParent(control) != hWnd) {
      // The dialog manager sends Enter on a page's button to the frame; it belongs to the page.
      return SendMessageA(::GetParent(control), WM_COMMAND, wparam, lparam);
    }
    if (id == IDC_BACK || id == IDC_NEXT || id == IDCANCEL) {
      // Keys (Enter, Escape) and posted commands count only where a click could land.
      HWND button = GetDlgItem(hWnd, id);
      if (!button || !(GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) || !IsWindowEnabled(button)) return 1;
    }
  }
  return DATADIALOG::DialogProc(message, wparam, lparam);
}

bool SETUPDIALOG::CreatePage(const SETUPSTEP& row)
{
  SetDlgItemTextA(hWnd, IDC_HEADER_TITLE, OSYS::GetStringFromResource(row.idtitle));
  SetDlgItemTextA(hWnd, IDC_HEADER_TEXT, OSYS::GetStringFromResource(row.idsubtitle));
  if (!TitleFont) {
    TitleFont = CreateFont("Arial", 9, 1, 0);
    SendDlgItemMessageA(hWnd, IDC_HEADER_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(TitleFont), TRUE);
  }
  if (!DescriptionFont && DescriptionSize != -1) {
    DescriptionFont = CreateFont("Arial", DescriptionSize, 1, 0);
    SendDlgItemMessageA(hWnd, IDC_HEADER_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(DescriptionFont), TRUE);
  }

  WINDOW area = GetItem(IDC_PAGE_AREA);
  ShowWindow(area, SW_SHOW);
  RECT place = area.GetRect();
  ShowWindow(area, SW_HIDE);

  pSubDlg = new DATADIALOG(row.iddialog, hWnd, row.module);
  if (!pSubDlg->hWnd) { // reported by DIALOG; no page to run
    delete pSubDlg;
    pSubDlg = nullptr;
  }
  ASSERT(this->pSubDlg);
  if (!pSubDlg) return false;

  HWND page = pSubDlg->hWnd;
  SetWindowLongA(page, GWL_STYLE, GetWindowLongA(page, GWL_STYLE) & ~(WS_CAPTION | WS_BORDER | WS_THICKFRAME));
  SetWindowLongA(page, GWL_EXSTYLE, GetWindowLongA(page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  pSubDlg->MoveTo(place);
  ShowWindow(page, SW_SHOW);
  return true;
}

void SETUPDIALOG::SetButtons(bool first, bool last)
{
  HWND back = GetDlgItem(hWnd, IDC_BACK);
  HWND next = GetDlgItem(hWnd, IDC_NEXT);
  HWND cancel = GetDlgItem(hWnd, IDCANCEL);
  int defaultid = last ? IDCANCEL : IDC_NEXT;
  ShowWindow(back, last || first ? SW_HIDE : SW_SHOW);
  ShowWindow(next, last ? SW_HIDE : SW_SHOW);
  SetWindowTextA(cancel, last ? OSYS::GetStringFromResource(3000) : CancelLabel);
  // The style shows the default, DM_SETDEFID makes Enter press it.
  for (HWND button : {back, next, cancel})
    SendMessageA(button, BM_SETSTYLE, GetDlgCtrlID(button) == defaultid ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageA(hWnd, DM_SETDEFID, defaultid, 0);
  SetFocus(last ? cancel : next);
}

void SETUPDIALOG::FocusFirstControl()
{
  for (HWND child = GetWindow(pSubDlg->hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    bool tabstop = (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP) != 0;
    bool autoradio = ButtonType(child) == BS_AUTORADIOBUTTON;
    if ((tabstop && IsWindowEnabled(child) && !autoradio) || IsSelected(child)) {
      SetFocus(child);
      return;
    }
  }
}

int SETUPDIALOG::RunPage()
{
  ASSERT(this->pSubDlg);
  if (!pSubDlg || !hWnd || Ended) return 0;
  pSubDlg->ToControls();
  if (!IsWindowVisible(hWnd)) {
    ShowWindow(hWnd, SW_SHOWNORMAL);
    SetForegroundWindow(hWnd);
  }
  FocusFirstControl();

  HWND frame = hWnd;
  int outcome = 0;
  for (;;) {
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam)); // the outer loop must see it too
      Ended = true;
      break;
    }
    if (got == -1) {
      Ended = true;
      break;
    }
    if (msg.message != WMU_ENDDIALOG && IsDialogMessageA(frame, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (msg.message == WMU_ENDDIALOG && msg.hwnd == frame) {
      outcome = static_cast<int>(msg.wParam);
      break;
    }
    if (!IsWindow(frame)) { // destroyed while running: nothing left to end the page
      Ended = true;
      break;
    }
  }
  if (pSubDlg) pSubDlg->FromControls();
  return outcome;
}

int SETUPDIALOG::RunSteps(const SETUPSTEP* steps, int finalstep)
{
  ASSERT(steps);
  if (!steps || !hWnd) return 0;
  int step = 0;
  int previous = IDC_NEXT; // a skip before any move goes forward
  while (!Ended) {
    const SETUPSTEP& row = steps[step];
    ASSERT(steps[step].idstep!=0);
    if (row.idstep == 0) return 0;
    bool finalrow = row.idstep == finalstep;
    if (!CreatePage(row)) return 0; // the walk cannot go on without its page

    SetButtons(step == 0, finalrow);
    HWND page = pSubDlg->hWnd;
    INT_PTR handler = reinterpret_cast<INT_PTR>(row.handler);
    if (PageHook) PageHook(4, row.idstep, hWnd, page, handler, row.extra);
    // A row without a handler just shows its page.
    int outcome = row.handler ? row.handler(*this, *pSubDlg) : RunPage();
    if (PageHook) PageHook(5, row.idstep, hWnd, page, handler, outcome);
    delete pSubDlg;
    pSubDlg = nullptr;
    if (Ended) return 0;

    bool skipped = outcome == PAGE_SKIP;
    if (skipped) outcome = previous;
    if (outcome == IDC_BACK) {
      if (step == 0) {
        ASSERT(FALSE);
        // A first row that skips itself backwards would come back for ever: turn forward.
        if (skipped) {
          outcome = IDC_NEXT;
          step++;
        }
      } else {
        step--;
      }
    } else if (outcome == IDC_NEXT) {
      step++;
    } else if (outcome == 0) {
      if (finalrow) return 1;
      // The question asks whether to continue: No leaves, Yes runs the row again.
      if (!AskYesNo(hWnd, GetText(), CancelQuestion)) return 0;
    }
    previous = outcome;
  }
  return 0;
}
