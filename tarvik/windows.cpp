/*
 * Ties window handles to C++ objects and runs dialogs modally. Creation passes the object's
 * address to the window or dialog procedure, which stores it in the user-data slot; later messages
 * are looked up there, shown to Hook and passed to the virtual WindowProc or DialogProc. Handlers
 * get their creation message a second time through a posted WMU_CREATED, since virtual calls
 * during construction can't reach a derived class. DIALOG::Run pumps messages until the one posted
 * by End arrives or the dialog is gone. WM_NCDESTROY cuts the link in both directions, so a dead
 * handle isn't used through the object.
 */
#include "windows.h"
#include "ovalo.h"
#include "winhelp.h"
#include <cstdio>
#include <cstdlib>

namespace {

int ClassCounter = 0; // for generated class names; main thread only

HINSTANCE ToolkitInstance()
{
  return ResourceModule ? ResourceModule : GetModuleHandleA(nullptr);
}

// Resource numbers are 16-bit; anything else names no resource.
bool IsResourceNumber(int id) { return id > 0 && id <= 0xFFFF; }

// Tries the numbered icon of the resource module, then icon 1 of the program, then icon 1 of the
// resource module, and last the system's application icon.
HICON LoadClassIcon(int id)
{
  HICON icon = nullptr;
  if (ResourceModule && IsResourceNumber(id)) icon = LoadIconA(ResourceModule, MAKEINTRESOURCEA(id));
  if (!icon && ProgramInstance) icon = LoadIconA(ProgramInstance, MAKEINTRESOURCEA(1));
  if (!icon && ResourceModule) icon = LoadIconA(ResourceModule, MAKEINTRESOURCEA(1));
  if (!icon) icon = LoadIconA(nullptr, IDI_APPLICATION);
  return icon;
}

// Gives the type held in the low four style bits, or -1 for a null handle or another window class.
// No BS_ type equals -1, so callers can compare without a separate check.
int ButtonType(HWND hwnd)
{
  char name[64];
  if (!hwnd || !GetClassNameA(hwnd, name, sizeof name) || lstrcmpiA(name, "Button") != 0) return -1;
  return (int)(GetWindowLongA(hwnd, GWL_STYLE) & 0x0F);
}

} // namespace

// --- WINDOW -------------------------------------------------------------------

WINDOW::WINDOW(DWORD style, const char* title, int x, int y, int width, int height, HWND parent,
               int id, const char* classname, HCURSOR cursor)
  : Id(id), AutoDestroy(1)
{
  // classname may point into this buffer, so it has to live until the window is created.
  char generated[32];
  if (!classname) {
    snprintf(generated, sizeof generated, "AppWindow%d", ClassCounter++);
    classname = generated;
  }
  HINSTANCE instance = ToolkitInstance();
  WNDCLASSA wc = {};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = AppWindowProc;
  wc.cbWndExtra = 4;
  wc.hInstance = instance;
  // Icon and cursor belong to the class: when a given class name is registered already, the values
  // set here have no effect.
  wc.hIcon = LoadClassIcon(id);
  wc.hCursor = cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
  wc.lpszClassName = classname;
  RegisterClassA(&wc); // fails harmlessly when a given class name is registered already

  // For a child window the menu argument is its control number; a top-level
  // window gets the menu resource of the same number when there is one.
  HMENU menu = nullptr;
  if (style & WS_CHILD)
    menu = (HMENU)(INT_PTR)id;
  else if (ResourceModule && IsResourceNumber(id))
    menu = LoadMenuA(ResourceModule, MAKEINTRESOURCEA(id));
  // Passing this lets AppWindowProc set hWnd at WM_CREATE, before the call returns, so code
  // running during creation can already use it.
  HWND created = CreateWindowExA(0, classname, title, style, x, y, width, height, parent, menu,
                                 instance, this);
  hWnd = created;
}

WINDOW::WINDOW(HWND hwnd) : hWnd(hwnd)
{
  if (!hwnd) {
    Id = -1;
    return;
  }
  // GWL_ID holds the menu of a top-level window, not a number.
  Id = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) ? (int)GetWindowLongA(hwnd, GWL_ID) : 0;
  // Zero means a top-level window or a child numbered 0, so the window itself is asked. One that
  // doesn't answer WMU_GETID leaves asked at 0.
  if (Id == 0) {
    // Only windows of this process can be handed a pointer into it.
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId()) {
      int asked = 0;
      SendMessageA(hwnd, WMU_GETID, (WPARAM)&asked, 0);
      Id = asked;
    }
  }
}

// AutoDestroy and Hook are left to their member defaults, 0 and null, which makes the copy a mere
// wrapper.
WINDOW::WINDOW(const WINDOW& other) : hWnd(other.hWnd), Id(other.Id) {}

WINDOW& WINDOW::operator=(const WINDOW& other)
{
  // Without this test, assigning an owning object to itself would destroy its window.
  if (this == &other) return *this;
  if (AutoDestroy) Destroy();
  hWnd = other.hWnd;
  Id = other.Id;
  AutoDestroy = 0;
  Hook = nullptr;
  return *this;
}

WINDOW::~WINDOW()
{
  // The derived part is already gone here, so messages raised by DestroyWindow end in
  // WINDOW::WindowProc, not in an override.
  if (AutoDestroy && hWnd) {
    STRING text = GetText();
    LogPrintf("WINDOW::~WINDOW auto-destroying %s %d\n", (const char*)text, Id);
    DestroyWindow(hWnd);
  }
  hWnd = nullptr;
}

int WINDOW::Destroy()
{
  int result = 0;
  if (hWnd) result = DestroyWindow(hWnd);
  // For a toolkit window WM_NCDESTROY has cleared hWnd already; this line covers wrappers of other
  // windows.
  hWnd = nullptr;
  return result;
}

STRING WINDOW::GetText() const
{
  STRING text("");
  int length = GetWindowTextLengthA(hWnd);
  if (length <= 0) return text;
  char* txt = (char*)malloc(length + 1);
  ASSERT(txt);
  if (!txt) return text;
  // The length from GetWindowTextLengthA can be larger than the text, so the string is made from
  // the count really copied.
  int got = GetWindowTextA(hWnd, txt, length + 1);
  if (got > 0) text.Make(got, txt);
  free(txt);
  return text;
}

STRING WINDOW::GetClassName() const
{
  char name[128] = "";
  ::GetClassNameA(hWnd, name, sizeof name);
  return STRING(name);
}

bool WINDOW::IsClass(const char* name) const
{
  char own[64] = "";
  if (!::GetClassNameA(hWnd, own, sizeof own)) return false;
  return lstrcmpiA(own, name ? name : "") == 0;
}

// Owner-drawn buttons, check boxes and radio buttons don't count. DialogProc relies on this to
// decide which clicks end a dialog.
bool WINDOW::IsPushButton(HWND hwnd)
{
  int type = ButtonType(hwnd);
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON;
}

bool WINDOW::IsRadioButton(HWND hwnd)
{
  int type = ButtonType(hwnd);
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Gives a child's rectangle in its parent's client coordinates and a top-level window's in screen
// coordinates. These are the coordinates MoveWindow expects, so Move and MoveTo can use the result
// directly.
RECT WINDOW::GetRect() const
{
  RECT r = {};
  if (!hWnd) {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
  }
  GetWindowRect(hWnd, &r);
  // GetParent names the owner of a top-level window: only a real parent
  // (one that is not the owner) has client coordinates to convert into.
  HWND parent = ::GetParent(hWnd);
  if (parent && parent != GetWindow(hWnd, GW_OWNER)) MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&r, 2);
  return r;
}

RECT WINDOW::GetClientRect() const
{
  RECT r = {};
  ASSERT(this->hWnd!=HWND_DESKTOP);
  if (hWnd) ::GetClientRect(hWnd, &r);
  return r;
}

void WINDOW::Move(int x, int y, int width, int height)
{
  if (width == -1 || height == -1) {
    RECT r = GetRect();
    if (width == -1) width = r.right - r.left;
    if (height == -1) height = r.bottom - r.top;
  }
  MoveWindow(hWnd, x, y, width, height, TRUE);
}

int WINDOW::MoveTo(const RECT& rect)
{
  return MoveWindow(hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// The result is a non-owning wrapper. For a top-level window it may name the owner, and with no
// parent its hWnd is null, which GetRect treats as the work area.
WINDOW WINDOW::GetParent() const { return WINDOW(::GetParent(hWnd)); }

WINDOW WINDOW::GetOwner() const { return WINDOW(hWnd ? GetWindow(hWnd, GW_OWNER) : nullptr); }

WINDOW WINDOW::GetItem(int number) const { return WINDOW(hWnd ? GetDlgItem(hWnd, number) : nullptr); }

void WINDOW::Center(const WINDOW& reference)
{
  RECT work = WINDOW(nullptr).GetRect();
  WINDOW ref(reference);
  // A missing or hidden reference is replaced by the work area.
  if (!ref.hWnd || !IsWindowVisible(ref.hWnd)) ref = WINDOW(nullptr);
  int is_child = ref.hWnd && hWnd && IsChild(hWnd, ref.hWnd);
  ASSERT(!is_child);

  RECT r = ref.GetRect();
  RECT m = GetRect();
  int w = m.right - m.left, h = m.bottom - m.top;
  // For a reference from 100 to 500 and a width of 200, x is (400 - 200) / 2 + 100 = 200.
  int x = (r.right - r.left - w) / 2 + r.left;
  int y = (r.bottom - r.top - h) / 2 + r.top;
  // The far edge is corrected first and the near edge last, so a window larger than the work area
  // keeps its left and top edges in view. With work.right 1920, x 1800 and w 400, x becomes 1520.
  if (x + w > work.right) x = work.right - w;
  if (x < 0) x = 0;
  if (y + h > work.bottom) y = work.bottom - h;
  if (y < 0) y = 0;
  RECT target = {x, y, x + w, y + h};
  MoveTo(target);
}

HFONT WINDOW::CreateFont(const char* face, int points, int bold, int italic)
{
  int resolution = 0;
  HDC hdc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT(hdc);
  if (hdc) {
    resolution = GetDeviceCaps(hdc, LOGPIXELSY);
    DeleteDC(hdc);
  }
  LOGFONTA lf = {};
  // A negative height asks for character height rather than cell height: 10 points at 96 dots per
  // inch give -13. If no device context was available, resolution is 0 and the system picks a
  // default height.
  lf.lfHeight = -MulDiv(points, resolution, 72);
  lf.lfWeight = bold ? 700 : 400;
  lf.lfItalic = italic ? 1 : 0;
  lstrcpynA(lf.lfFaceName, face ? face : "", sizeof lf.lfFaceName);
  return CreateFontIndirectA(&lf);
}

// Context help for the focused control, this window, or the default topic.
static LRESULT ContextHelp(WINDOW& self)
{
  if (!Help.IsAvailable()) return 0;
  WINDOW focus(GetFocus());
  if (focus.hWnd && Help.ShowFor(focus)) return 1;
  if (Help.Show(self.Id)) return 1;
  // ShowFor is given a plain wrapper that carries the object's own Id, whatever number the
  // wrapper's constructor found.
  WINDOW me(self.hWnd);
  me.Id = self.Id;
  if (!Help.ShowFor(me) && Help.GetDefault() != -1) Help.Show(Help.GetDefault());
  return 1;
}

LRESULT WINDOW::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
  switch (message) {
  case WM_CREATE:
    // A non-null lparam marks the real creation message. The posted notice is served once messages
    // are pumped, normally after the constructors have finished, and the virtual call below then
    // reaches an override with lparam 0. Derived classes can do their set-up on that second
    // WM_CREATE.
    if (lparam) PostMessageA(hWnd, WMU_CREATED, 0, 0);
    return 0;
  case WMU_CREATED:
    WindowProc(WM_CREATE, 0, 0);
    return 0;
  case WM_DESTROY:
    Hook = nullptr;
    return 1;
  case WM_QUERYENDSESSION:
    return 1;
  case WM_ENDSESSION:
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    return 0;
  case WM_HELP:
    return ContextHelp(*this);
  case WMU_GETID:
    // Answers the question sent by WINDOW(HWND), which reads the number as soon as the send
    // returns.
    if (wparam) *(int*)wparam = Id;
    return 0;
  default:
    return DefWindowProcA(hWnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
  // Messages that arrive before WM_CREATE find an empty slot and get default handling.
  if (message == WM_CREATE && lparam) {
    WINDOW* created = (WINDOW*)((CREATESTRUCTA*)lparam)->lpCreateParams;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)created);
    if (created) created->hWnd = hwnd;
  }
  WINDOW* object = (WINDOW*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  if (!object) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The window is gone: the object must not name it, nor be reached again.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (object->hWnd == hwnd) object->hWnd = nullptr;
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  // The hook's result is ignored here, whereas in AppDialogProc a non-zero one ends the handling.
  if (object->Hook) object->Hook(hwnd, message, wparam, lparam);
  LogHotkey(message, wparam, lparam);
  // The base version is called by name so that Hook is cleared even if an override doesn't pass
  // WM_DESTROY on. Without an override it simply runs twice.
  if (message == WM_DESTROY) object->WINDOW::WindowProc(message, wparam, lparam);
  return object->WindowProc(message, wparam, lparam);
}

// --- DIALOG -------------------------------------------------------------------

DIALOG::DIALOG(int templatenumber, HWND parent, HMODULE module)
{
  Id = templatenumber;
  HWND created = CreateDialogParamA(module ? module : ResourceModule,
                                    MAKEINTRESOURCEA(templatenumber & 0xFFFF), parent,
                                    AppDialogProc, (LPARAM)this);
  hWnd = created;
  // With a null or hidden parent, Center uses the work area instead.
  if (hWnd) Center(WINDOW(parent));
  char info[16];
  snprintf(info, sizeof info, "%d", templatenumber);
  ASSERTINFO(this->hWnd, info);
}

DIALOG::~DIALOG()
{
  // Destroys the dialog whatever AutoDestroy says, and leaves hWnd null so that the WINDOW
  // destructor finds nothing to do.
  if (hWnd) DestroyWindow(hWnd);
  hWnd = nullptr;
}

INT_PTR DIALOG::DialogProc(UINT message, WPARAM wparam, LPARAM lparam)
{
  switch (message) {
  case WM_INITDIALOG:
    // Works like WM_CREATE in WINDOW::WindowProc: an override sees WM_INITDIALOG again with lparam
    // 0, after construction.
    if (lparam) {
      PostMessageA(hWnd, WMU_CREATED, 0, 0);
      return 1;
    }
    return 0;
  case WMU_CREATED:
    DialogProc(WM_INITDIALOG, 0, 0);
    return 0;
  case WM_COMMAND: {
    // A high word of 0 is BN_CLICKED. Menu commands carry no control handle, so IsPushButton
    // rejects them.
    if (HIWORD(wparam) != 0 || !IsPushButton((HWND)lparam)) return 0;
    int button = LOWORD(wparam);
    if (button == IDHELP) return WINDOW::WindowProc(WM_HELP, 0, 0);
    // IDCANCEL is 2, the code the close box uses, so mapping Cancel to 0 keeps the two apart for
    // the caller of Run.
    End(button == IDCANCEL ? 0 : button);
    return 1;
  }
  case WM_HELP:
    // F1 in a dialog: the same context help as the Help button.
    return WINDOW::WindowProc(WM_HELP, 0, 0);
  case WM_CLOSE:
    End(2);
    return 1;
  case WMU_GETID:
    return WINDOW::WindowProc(message, wparam, lparam);
  case WM_DESTROY:
    // AppDialogProc calls this version before the virtual one, so an override handling WM_DESTROY
    // already sees a null hWnd.
    hWnd = nullptr;
    Hook = nullptr;
    return 0;
  default:
    return 0;
  }
}

// Only posts the code: the current handler finishes first, and the window is hidden by Run, not
// destroyed.
void DIALOG::End(int code)
{
  // Without a window the message would become a thread message nobody waits for.
  if (hWnd) PostMessageA(hWnd, WMU_ENDDIALOG, (WPARAM)code, 0);
}

int DIALOG::Run(int keepvisible)
{
  // A local copy is needed because hWnd becomes null when the dialog is destroyed, while the loop
  // must still test and compare the handle.
  HWND dialog = hWnd;
  if (!dialog) return 0; // no dialog to wait for (creation failed and was reported)
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner) EnableWindow(owner, FALSE);
  if (!keepvisible) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetForegroundWindow(dialog);
  }

  int code = 0;
  for (;;) {
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage((int)msg.wParam); // the outer loop must see it too
      break;
    }
    if (got == -1) break;
    // Ctrl+Tab is redirected to the dialog and kept from IsDialogMessageA, so the dialog procedure
    // receives the key itself. WMU_ENDDIALOG bypasses that call too, since it would dispatch the
    // message and the loop would miss the end code.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000)) {
      msg.hwnd = dialog;
    } else if (msg.message != WMU_ENDDIALOG) {
      if (IsDialogMessageA(dialog, &msg)) {
        if (!IsWindow(dialog)) break;
        continue;
      }
    }
    MSG copy = msg;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // Comparing the handle keeps an end code meant for another dialog from ending this loop. Every
    // other way out returns 0.
    if (copy.message == WMU_ENDDIALOG && copy.hwnd == dialog) {
      code = (int)copy.wParam;
      break;
    }
    if (!IsWindow(dialog)) break; // destroyed while running: nothing left to end it
  }

  // The owner is enabled before the dialog is hidden; a disabled owner couldn't take the
  // activation, and another window would come forward.
  if (owner) EnableWindow(owner, TRUE);
  if (!keepvisible && IsWindow(dialog)) ShowWindow(dialog, SW_HIDE);
  return code;
}

INT_PTR CALLBACK AppDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_INITDIALOG && lparam) {
    DIALOG* created = (DIALOG*)lparam;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)created);
    created->hWnd = hwnd;
  }
  DIALOG* object = (DIALOG*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  if (!object) return 0;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (object->hWnd == hwnd) object->hWnd = nullptr;
    return 0;
  }
  INT_PTR r = object->Hook ? (INT_PTR)object->Hook(hwnd, message, wparam, lparam) : 0;
  LogHotkey(message, wparam, lparam);
  // Done before the hook's result is looked at, so a hook that claims WM_DESTROY can't prevent
  // hWnd and Hook from being cleared.
  if (message == WM_DESTROY) object->DIALOG::DialogProc(message, wparam, lparam);
  if (r) return r;
  return object->DialogProc(message, wparam, lparam);
}
