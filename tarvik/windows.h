#pragma once
// WINDOW and DIALOG: the root of every window object of the toolkit. A WINDOW
// is a handle plus helpers; windows and dialogs that the toolkit creates itself
// reach their object through one window procedure and one dialog procedure,
// which find it in the window's user-data slot.

#include <windows.h>
#include "strings.h"

// Private messages of the toolkit.
enum : UINT {
  WMU_ENDDIALOG = WM_USER + 65, // wparam: end code; ends DIALOG::Run
  WMU_CREATED = WM_USER + 66,   // deferred creation notice, posted to itself
  WMU_GETID = WM_USER + 67      // wparam: int*; the window writes its Id there
};

// Pre-filter called for every message before the object's handler.
typedef LRESULT (*WINDOWHOOK)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AppDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class WINDOW {
public:
  HWND hWnd = nullptr;  // null stands for the desktop
  int Id = -1;          // template, control or resource number; -1 when unknown
  int AutoDestroy = 0;  // non-zero: the destructor destroys the window
  WINDOWHOOK Hook = nullptr;

  // Creates a window of a toolkit class ("AppWindow%d" when classname is null).
  WINDOW(DWORD style, const char* title, int x, int y, int width, int height, HWND parent,
         int id, const char* classname = nullptr, HCURSOR cursor = nullptr);
  // Wrapper of an existing window: never destroys it, receives no messages.
  explicit WINDOW(HWND hwnd);
  // Copies are wrappers: they never own the window.
  WINDOW(const WINDOW& other);
  WINDOW& operator=(const WINDOW& other);
  virtual ~WINDOW();

  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

  HWND Hwnd() const { return hWnd; }
  operator HWND() const { return hWnd; }
  int Destroy();
  STRING GetText() const;
  // <windows.h> maps this name to GetClassNameA, consistently for all users.
  STRING GetClassName() const;
  bool IsClass(const char* name) const;
  static bool IsPushButton(HWND hwnd);
  static bool IsRadioButton(HWND hwnd);
  RECT GetRect() const;       // null hWnd: the desktop's work area
  RECT GetClientRect() const;
  void Move(int x, int y, int width, int height); // -1 keeps width or height
  int MoveTo(const RECT& rect);
  WINDOW GetParent() const;
  WINDOW GetOwner() const;
  WINDOW GetItem(int number) const;
  void Center(const WINDOW& reference);
  // <windows.h> maps this name to CreateFontA. The caller deletes the font.
  static HFONT CreateFont(const char* face, int points, int bold, int italic);

protected:
  WINDOW() = default;
};

// A dialog from a template, centred over its owner, run by the toolkit's own
// modal loop. End codes: Cancel 0, the close box 2, other push buttons their number.
class DIALOG : public WINDOW {
public:
  // Template from module, or ResourceModule when module is null.
  DIALOG(int templatenumber, HWND parent, HMODULE module = nullptr);
  DIALOG(const DIALOG&) = delete;
  DIALOG& operator=(const DIALOG&) = delete;
  ~DIALOG() override;

  virtual INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam);
  // keepvisible 0: show the dialog for the loop and hide it afterwards.
  virtual int Run(int keepvisible = 0);
  virtual void End(int code);
};
