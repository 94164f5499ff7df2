#pragma once
// Typed wrappers around dialog controls. Changes of a check or a selection made
// through them notify the parent with the WM_COMMAND a user's click would send,
// so dialog logic reacts alike to the user and to the program.

#include "windows.h"

class CONTROL : public WINDOW {
public:
  // Creates a child control (WS_CHILD is added); the object owns it.
  CONTROL(const char* classname, DWORD style, const char* text, int x, int y, int width,
          int height, HWND parent, int id, DWORD exstyle = 0);
  // Wrapper of dialog item `item`; item -1 wraps `dialog` itself.
  CONTROL(HWND dialog, int item);
};

class CHECKBOX : public CONTROL {
public:
  using CONTROL::CONTROL;
  LRESULT SetCheck(int state); // notifies the parent with BN_CLICKED
  int GetCheck() const;
};

class RADIOBUTTON : public CONTROL {
public:
  using CONTROL::CONTROL;
  LRESULT SetCheck(int state); // notifies the parent with BN_CLICKED
  int GetCheck() const;
};

// One class for list boxes (IsListbox 1) and combo boxes (IsListbox 0).
class LISTCONTROL : public CONTROL {
public:
  int IsListbox = 0;

  // islistbox -1: decided by the control's class ("Listbox" or not).
  LISTCONTROL(HWND dialog, int item, int islistbox = -1);

  int ResetContent();
  int AddString(const char* text);
  int InsertString(const char* text, int index);
  int FindString(const char* text) const; // first entry beginning with text, any case; -1
  int GetSelected(int n) const;           // index of the n-th selected entry, or -1
  STRING GetItemText(int index) const;    // index -1: the first selected; "" when none
  void Select(int index, int select);     // notifies the parent with LBN_/CBN_SELCHANGE

private:
  bool IsMultiSelect() const;
};

class EDITFIELD : public CONTROL {
public:
  using CONTROL::CONTROL;
};

// Up-down control ("msctls_updown32").
class SPINBUTTON : public CONTROL {
public:
  using CONTROL::CONTROL;
  LRESULT SetPos(int position);
  // Also limits the buddy field to the number of digits of upper.
  LRESULT SetRange(int lower, int upper);
  int GetPos() const;
};

// Progress bar created by the program: shown, range 0 to 100, position 0.
// A worker thread moves it with Publish, which never waits for the window:
// the bar's own thread takes the positions, in order, when it next serves its
// messages, and paints once they are all taken.
class PROGRESSBAR : public CONTROL {
public:
  PROGRESSBAR(HWND parent, int id);
  ~PROGRESSBAR() override;
  LRESULT SetRange(int maximum);
  // Any thread; waits until the bar has taken the positions published before,
  // then this one, and painted it.
  LRESULT SetPos(int position);
  // Any thread; returns at once. Each call posts one notice: call it when the
  // position changes.
  void Publish(int position);

private:
  static LRESULT CALLBACK TakePositions(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR);
};
