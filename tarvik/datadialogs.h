#pragma once
// Data-bound dialogs: controls bound to caller-owned STRINGs, transferred into
// the controls before the dialog runs and back afterwards; disable and hide
// rules that follow the controls' state; push buttons bound to push actions.

#include <windows.h>

#include <vector>

#include "strings.h"
#include "wincontrols.h"
#include "windows.h"

// A push action: (user value, dialog window, working text) -> the new working text.
typedef STRING (*PUSHACTION)(int uservalue, HWND dialog, STRING working);

// One binding of a control to a STRING owned by the caller, which must outlive it.
class DATAITEM {
public:
  int Id;
  STRING* Text;

  DATAITEM(int id, STRING* text) : Id(id), Text(text) {}
  DATAITEM(const DATAITEM&) = delete;
  DATAITEM& operator=(const DATAITEM&) = delete;
  virtual void ToControl(HWND dialog) = 0;
  virtual void FromControl(HWND dialog) = 0;
  virtual ~DATAITEM() = default;
};

// Edit field: the text, at most maxlength characters, shown wholly selected.
class EDITITEM : public DATAITEM {
public:
  int MaxLength;
  EDITITEM(int id, STRING* text, int maxlength) : DATAITEM(id, text), MaxLength(maxlength) {}
  void ToControl(HWND dialog) override;
  void FromControl(HWND dialog) override;
};

// Edit field with an up-down control made for it; the text is the position in decimal.
class SPINITEM : public DATAITEM {
public:
  int Lower, Upper;
  SPINBUTTON* Spin = nullptr;
  SPINITEM(int id, STRING* text, int lower, int upper) : DATAITEM(id, text), Lower(lower), Upper(upper) {}
  ~SPINITEM() override;
  void ToControl(HWND dialog) override;
  void FromControl(HWND dialog) override;
};

// One button of a radio group, all bound to the same text, or a check box (value 1).
class RADIOITEM : public DATAITEM {
public:
  int Value;
  RADIOITEM(int id, STRING* text, int value) : DATAITEM(id, text), Value(value) {}
  void ToControl(HWND dialog) override;
  void FromControl(HWND dialog) override;
};

// List box or combo box: the text of the selected entry.
class LISTITEM : public DATAITEM {
public:
  LISTITEM(int id, STRING* text) : DATAITEM(id, text) {}
  void ToControl(HWND dialog) override;
  void FromControl(HWND dialog) override;
};

// Push button: pressing it runs the action on the working text, which reaches the
// bound text only through FromControl.
class PUSHITEM : public DATAITEM {
public:
  PUSHACTION Action;
  int UserValue;
  HWND Dialog = nullptr;
  STRING Working;
  unsigned Magic = 0x50555348;
  PUSHITEM(int id, STRING* text, PUSHACTION action, int uservalue)
      : DATAITEM(id, text), Action(action), UserValue(uservalue) {}
  void ToControl(HWND dialog) override;
  void FromControl(HWND dialog) override;
  void Push();
};

// Tests of a disable rule (bits 0-11 of its flags), by the class of the controlling control:
// buttons 0-1, lists 2-3, edit fields 0-7.
enum : unsigned {
  RULE_SET = 0,        // button checked / edit field not empty
  RULE_UNSET = 1,      // button unchecked / edit field empty
  RULE_EQUALS = 2,     // text equals the rule's text, any case
  RULE_DIFFERS = 3,    // text differs from the rule's text
  RULE_EXISTS = 4,     // edit field names an existing file or directory
  RULE_NOTEXISTS = 5,  // it names nothing that exists
  RULE_ISDIR = 6,      // it names an existing directory
  RULE_NOTDIR = 7,     // it does not
  RULE_TESTMASK = 0xFFF,
  RULE_HIDE = 0x10000  // hide the dependent control instead of disabling it
};

struct DISABLERULE {
  HWND DependDialog = nullptr;
  int DependId = 0;
  HWND ControlDialog = nullptr;
  int ControlId = 0;
  unsigned Flags = 0;
  STRING Text;
};

class DATADIALOG : public DIALOG {
public:
  std::vector<DATAITEM*> Items; // owned, in the order added
  int Howmany = 0;
  std::vector<DISABLERULE> DisableItems;
  int DisableItemCount = 0;
  int TransferOk = 1; // FromControls stores values back only while set

  DATADIALOG(int templatenumber, HWND parent, HMODULE module = nullptr);
  ~DATADIALOG() override;

  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual void ToControls();
  virtual void FromControls();
  virtual void Cancel();

  // Takes ownership of the item.
  void AddItem(DATAITEM* item);
  // The dependent control is disabled (or hidden) while the test on the controlling one holds.
  // Returns the new number of rules; the text is copied.
  int AddDisableRule(HWND dependdialog, int dependid, HWND controldialog, int controlid,
                     unsigned flags, const char* text = nullptr);
  int AddDisableRule(int dependid, int controlid, unsigned flags, const char* text = nullptr);

  // 1 when rule j disables its dependent control.
  int EvaluateRule(int j);
  // Applies every rule that watches control id (or any radio button, when it is one).
  void EvaluateRules(int id, HWND changed);

protected:
  DATAITEM* FindItem(int id) const;
};

// A data-bound dialog run modally; its Cancel button stores nothing back.
class MODALDIALOG : public DATADIALOG {
public:
  using DATADIALOG::DATADIALOG;
  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  // ToControls, the modal loop, FromControls; returns the dialog's end code.
  int Execute();
};
