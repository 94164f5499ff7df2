/*
 * Turns method calls into window messages sent to the wrapped handle, so the state of a check,
 * list or spin button stays in the control itself. List methods choose between the LB_ and CB_
 * message families by IsListbox, which is settled at construction. Changing a check or a selection
 * also sends the parent a WM_COMMAND, so its handler has run before the call returns. The progress
 * bar takes positions by two routes, posted and sent, which meet in one subclass procedure on the
 * bar's own thread and keep their order there.
 */
#include "wincontrols.h"
#include "ovalo.h"
#include <commctrl.h>
#include <cstdlib>
#include <vector>

// --- CONTROL ------------------------------------------------------------------

CONTROL::CONTROL(const char* classname, DWORD style, const char* text, int x, int y, int width,
                 int height, HWND parent, int id, DWORD exstyle)
{
  // The base part was built by WINDOW's default constructor, which leaves Id -1 and AutoDestroy 0.
  // Setting AutoDestroy here makes the WINDOW destructor destroy the control.
  Id = id;
  AutoDestroy = 1;
  LogPrintf("CONTROL::CONTROL %08x, %d, %s, %s, %x, %x\n", (unsigned)(UINT_PTR)parent, id,
            classname ? classname : "", text ? text : "", (unsigned)style, (unsigned)exstyle);
  LogPrintf("CONTROL::CONTROL %d\n", IsWindow(parent) ? 1 : 0);
  hWnd = CreateWindowExA(exstyle, classname, text, style | WS_CHILD, x, y, width, height, parent,
                         (HMENU)(INT_PTR)id, nullptr, nullptr);
  ASSERT(this->hWnd);
}

// Goes through WINDOW(HWND), so AutoDestroy stays 0 and the dialog keeps its control. A null
// dialog gives a null hWnd.
CONTROL::CONTROL(HWND dialog, int item)
  : WINDOW(item == -1 ? dialog : (dialog ? GetDlgItem(dialog, item) : nullptr))
{
}

// --- buttons ------------------------------------------------------------------

// The check changes, then the parent hears what a click would have told it.
static LRESULT SetButtonCheck(const WINDOW& button, int state)
{
  // BM_SETCHECK alone tells the parent nothing, hence the WM_COMMAND after it: control number in
  // the low word, BN_CLICKED in the high word.
  LRESULT result = SendMessageA(button.hWnd, BM_SETCHECK, (WPARAM)state, 0);
  if (button.hWnd)
    SendMessageA(GetParent(button.hWnd), WM_COMMAND, MAKEWPARAM(button.Id, BN_CLICKED),
                 (LPARAM)button.hWnd);
  return result;
}

LRESULT CHECKBOX::SetCheck(int state) { return SetButtonCheck(*this, state); }
int CHECKBOX::GetCheck() const { return (int)SendMessageA(hWnd, BM_GETCHECK, 0, 0); }
LRESULT RADIOBUTTON::SetCheck(int state) { return SetButtonCheck(*this, state); }
int RADIOBUTTON::GetCheck() const { return (int)SendMessageA(hWnd, BM_GETCHECK, 0, 0); }

// --- LISTCONTROL --------------------------------------------------------------

LISTCONTROL::LISTCONTROL(HWND dialog, int item, int islistbox) : CONTROL(dialog, item)
{
  // Needs hWnd, which the base constructor has set by now. The class comparison ignores case; a
  // null handle matches no class and gives 0.
  IsListbox = islistbox == -1 ? (IsClass("Listbox") ? 1 : 0) : islistbox;
}

bool LISTCONTROL::IsMultiSelect() const
{
  // IsListbox must be tested first, because the same style bits mean other things in a combo box.
  return IsListbox && (GetWindowLongA(hWnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
}

int LISTCONTROL::ResetContent()
{
  return (int)SendMessageA(hWnd, IsListbox ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
}

int LISTCONTROL::AddString(const char* text)
{
  return (int)SendMessageA(hWnd, IsListbox ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM)(text ? text : ""));
}

int LISTCONTROL::InsertString(const char* text, int index)
{
  return (int)SendMessageA(hWnd, IsListbox ? LB_INSERTSTRING : CB_INSERTSTRING, (WPARAM)index,
                           (LPARAM)(text ? text : ""));
}

int LISTCONTROL::FindString(const char* text) const
{
  // The search starts after the entry given in wparam, so -1 covers the list from its first entry.
  return (int)SendMessageA(hWnd, IsListbox ? LB_FINDSTRING : CB_FINDSTRING, (WPARAM)-1,
                           (LPARAM)(text ? text : ""));
}

// With three entries selected in a multiple-selection list, n = 2 gives the index of the third and
// n = 3 gives -1. Any other list has at most one selected entry, so only n = 0 can succeed there.
int LISTCONTROL::GetSelected(int n) const
{
  if (n < 0) return -1;
  if (IsMultiSelect()) {
    // As many indexes as are selected: no fixed ceiling on the list.
    int count = (int)SendMessageA(hWnd, LB_GETSELCOUNT, 0, 0);
    if (count == LB_ERR || n >= count) return -1;
    std::vector<int> selected(count, 0);
    int got = (int)SendMessageA(hWnd, LB_GETSELITEMS, (WPARAM)count, (LPARAM)selected.data());
    if (got == LB_ERR || n >= got) return -1;
    return selected[n];
  }
  if (n != 0) return -1;
  // LB_ERR and CB_ERR are both -1, so "nothing selected" passes through as the method's own
  // failure value.
  return (int)SendMessageA(hWnd, IsListbox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
}

STRING LISTCONTROL::GetItemText(int index) const
{
  STRING text("");
  if (index == -1) index = GetSelected(0);
  if (index == -1) return text;
  int length = (int)SendMessageA(hWnd, IsListbox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, (WPARAM)index, 0);
  if (length <= 0) return text; // -1 is the error result; 0 an empty entry
  std::vector<char> buffer(length + 1, 0);
  int got = (int)SendMessageA(hWnd, IsListbox ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)index,
                              (LPARAM)buffer.data());
  // The length asked for beforehand may exceed the real text, so the count actually copied
  // decides, capped at length.
  if (got > 0) text.Make(got < length ? got : length, buffer.data());
  return text;
}

void LISTCONTROL::Select(int index, int select)
{
  // A multiple-selection list sets or clears just the given entry. Elsewhere select 0 clears the
  // whole selection, whatever index says.
  if (IsMultiSelect())
    SendMessageA(hWnd, LB_SETSEL, (WPARAM)(select ? TRUE : FALSE), (LPARAM)index);
  else
    SendMessageA(hWnd, IsListbox ? LB_SETCURSEL : CB_SETCURSEL, (WPARAM)(select ? index : -1), 0);
  // Neither list nor combo box reports a selection set by message. LBN_SELCHANGE and CBN_SELCHANGE
  // are both 1, so one notification serves both.
  if (hWnd)
    SendMessageA(::GetParent(hWnd), WM_COMMAND, MAKEWPARAM(Id, 1) /* LBN_ and CBN_SELCHANGE */,
                 (LPARAM)hWnd);
}

// --- SPINBUTTON ---------------------------------------------------------------

LRESULT SPINBUTTON::SetPos(int position)
{
  // The message carries 16 bits: -5 travels as 0xFFFB, and GetPos turns it back into -5 through
  // its cast to short.
  return SendMessageA(hWnd, UDM_SETPOS, 0, MAKELPARAM(position & 0xFFFF, 0));
}

LRESULT SPINBUTTON::SetRange(int lower, int upper)
{
  int upr = upper, lwr = lower;
  ASSERT(upr<=32767);
  ASSERT(lwr>=-32767);
  // Counts decimal digits by repeated division: for upper = 100, rest runs 10, 1, 0 and digits
  // ends at 3.
  int digits = 1;
  for (long rest = labs((long)upr) / 10; rest > 0; rest /= 10) digits++;
  HWND buddy = (HWND)SendMessageA(hWnd, UDM_GETBUDDY, 0, 0);
  if (buddy) SendMessageA(buddy, EM_LIMITTEXT, (WPARAM)digits, 0);
  // The upper limit belongs in the low word and the lower in the high word, the reverse of the
  // parameter order.
  return SendMessageA(hWnd, UDM_SETRANGE, 0, MAKELPARAM(upr & 0xFFFF, lwr & 0xFFFF));
}

int SPINBUTTON::GetPos() const
{
  LRESULT result = SendMessageA(hWnd, UDM_GETPOS, 0, 0);
  return (short)LOWORD(result);
}

// --- PROGRESSBAR --------------------------------------------------------------

// Private messages of the bar, taken by its subclass before the control sees them.
enum : UINT {
  WMU_PUBLISHED = WM_USER + 68,  // posted; wparam: the position
  WMU_SETPOSITION = WM_USER + 69 // sent; wparam: the position
};

PROGRESSBAR::PROGRESSBAR(HWND parent, int id)
  : CONTROL("msctls_progress32", WS_CHILD, "", 0, 0, 10, 10, parent, id, 0)
{
  // The creation style lacks WS_VISIBLE, so the bar must be shown explicitly.
  ShowWindow(hWnd, SW_SHOWNORMAL);
  SetRange(100);
  if (hWnd) SetWindowSubclass(hWnd, TakePositions, 0, 0);
}

// The WINDOW destructor destroys the bar.
PROGRESSBAR::~PROGRESSBAR()
{
  // Runs before the WINDOW destructor, while the window still exists. Subclassing is tied to the
  // window's thread, so the object must be destroyed on the thread that created it.
  if (hWnd) RemoveWindowSubclass(hWnd, TakePositions, 0);
}

LRESULT PROGRESSBAR::SetRange(int maximum)
{
  return SendMessageA(hWnd, PBM_SETRANGE, 0, MAKELPARAM(0, maximum));
}

// Sends the private message instead of PBM_SETPOS, so that TakePositions can first empty the queue
// of published positions.
LRESULT PROGRESSBAR::SetPos(int position) { return SendMessageA(hWnd, WMU_SETPOSITION, (WPARAM)position, 0); }

void PROGRESSBAR::Publish(int position)
{
  // Without the check, a null handle would turn this into a message to the calling thread itself.
  if (hWnd) PostMessageA(hWnd, WMU_PUBLISHED, (WPARAM)position, 0);
}

// The control paints at once when its position changes; a published position
// is taken without that paint (which costs milliseconds under some displays)
// and the bar repaints once its thread has nothing else to do.
static void TakeQuietly(HWND bar, WPARAM position)
{
  // Redrawing must be off before the position changes and on again before the invalidation, which
  // leaves a single WM_PAINT pending however many positions are taken.
  SendMessageA(bar, WM_SETREDRAW, FALSE, 0);
  SendMessageA(bar, PBM_SETPOS, position, 0);
  SendMessageA(bar, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(bar, nullptr, FALSE);
}

LRESULT CALLBACK PROGRESSBAR::TakePositions(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR)
{
  if (message == WMU_PUBLISHED) {
    TakeQuietly(hwnd, wparam);
    return 0;
  }
  // After Publish(10) and Publish(20), SetPos(30) makes the bar take 10, 20 and then 30. Without
  // the loop, 10 and 20 would be taken after 30 and move the bar back.
  if (message == WMU_SETPOSITION) {
    // A sent message overtakes posted ones: the positions still queued come first.
    MSG queued;
    while (PeekMessageA(&queued, hwnd, WMU_PUBLISHED, WMU_PUBLISHED, PM_REMOVE)) TakeQuietly(hwnd, queued.wParam);
    return SendMessageA(hwnd, PBM_SETPOS, wparam, 0);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}
