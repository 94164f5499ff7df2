/*
 * Moves values between the callers' STRINGs and dialog controls, and disables or hides controls as
 * others change. MODALDIALOG::Execute sets the order: ToControls fills the controls, the modal
 * loop runs, and FromControls stores the values back unless Cancel has cleared TransferOk. During
 * the loop DialogProc sends presses of bound push buttons to PUSHITEM::Push and change
 * notifications to EvaluateRules, and leaves the rest to DIALOG. Items must be added before
 * Execute for their controls to be filled.
 */
#include "datadialogs.h"

#include <commctrl.h>

#include <cstdlib>

#include "ovalo.h"

namespace {

// Bound texts are numbers in decimal; a null or non-numeric text reads as 0.
int Number(const STRING* text) { return static_cast<int>(atol(NullGuard(text ? static_cast<const char*>(*text) : nullptr, "atoi"))); }

void Info(char (&buffer)[16], int id) { wsprintfA(buffer, "%d", id); }

void AddStyle(HWND hwnd, LONG style) {
  if (hwnd) SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | style);
}

bool IsCheckBox(HWND hwnd) {
  // The button type is a number in the low bits, not a set of flags, so the masked value is
  // compared as a whole. Radio buttons have other types and give false.
  LONG type = GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

} // namespace

// --- items --------------------------------------------------------------------

void EDITITEM::ToControl(HWND dialog) {
  EDITFIELD e(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(e.Hwnd() != nullptr, "e.Hwnd()", __FILE__, __LINE__, info, 0);
  AddStyle(e.Hwnd(), ES_AUTOHSCROLL);
  // The limit binds what the user types, not text set by the program: a longer bound text is still
  // shown whole.
  SendMessageA(e.Hwnd(), EM_LIMITTEXT, static_cast<WPARAM>(MaxLength), 0);
  SetWindowTextA(e.Hwnd(), Text && Text->NotNull() ? static_cast<const char*>(*Text) : "");
  SendMessageA(e.Hwnd(), EM_SETSEL, 0, -1);
}

void EDITITEM::FromControl(HWND dialog) {
  EDITFIELD e(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(e.Hwnd() != nullptr, "e.Hwnd()", __FILE__, __LINE__, info, 0);
  if (e.Hwnd() && Text) *Text = e.GetText();
}

// Spin is null when ToControl was not called or found no free id. The edit field is unlinked as
// buddy before the up-down object goes.
SPINITEM::~SPINITEM() {
  if (Spin) {
    SendMessageA(Spin->Hwnd(), UDM_SETBUDDY, 0, 0);
    delete Spin;
  }
}

void SPINITEM::ToControl(HWND dialog) {
  EDITFIELD e(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(e.Hwnd() != nullptr, "e.Hwnd()", __FILE__, __LINE__, info, 0);
  // The up-down control is made on the first call; later calls only set range and position again.
  if (!Spin) {
    // Takes the first id from 65000 to 65499 unused in this dialog, so that several spin items can
    // coexist: if the first got 65000, the next gets 65001. With none free, Spin stays null and
    // FromControl leaves the text alone.
    int IdSpin = 65000;
    while (IdSpin < 65500 && GetDlgItem(dialog, IdSpin)) IdSpin++;
    ASSERT(IdSpin<65500);
    if (IdSpin >= 65500) return;
    Spin = new SPINBUTTON("msctls_updown32",
                          WS_VISIBLE | UDS_NOTHOUSANDS | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                          "", 0, 0, 0, 0, dialog, IdSpin, 0);
    SendMessageA(Spin->Hwnd(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(e.Hwnd()), 0);
    AddStyle(e.Hwnd(), ES_NUMBER);
  }
  // The range goes first because an up-down control clamps a new position to its current range.
  // UDS_SETBUDDYINT then makes it write the position into the edit field, which is why no text is
  // set here.
  Spin->SetRange(Lower, Upper);
  Spin->SetPos(Number(Text));
}

void SPINITEM::FromControl(HWND dialog) {
  EDITFIELD e(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(e.Hwnd() != nullptr, "e.Hwnd()", __FILE__, __LINE__, info, 0);
  if (Spin && Text) *Text = STRING(Spin->GetPos());
}

void RADIOITEM::ToControl(HWND dialog) {
  RADIOBUTTON radio(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(radio.Hwnd() != nullptr, "radio.Hwnd()", __FILE__, __LINE__, info, 0);
  // With the text "2" the button of value 2 is checked and the others of its group are cleared. A
  // null text reads as 0 and checks a button of value 0.
  radio.SetCheck(Number(Text) == Value ? 1 : 0);
}

void RADIOITEM::FromControl(HWND dialog) {
  RADIOBUTTON radio(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(radio.Hwnd() != nullptr, "radio.Hwnd()", __FILE__, __LINE__, info, 0);
  if (!radio.Hwnd() || !Text) return;
  // An unchecked radio button leaves the text alone, so the order of a group's items does not
  // matter; with none checked, the old text stays.
  if (radio.GetCheck())
    *Text = STRING(Value);
  else if (IsCheckBox(radio.Hwnd()))
    *Text = "0"; // a check box is its own group: unticked is a value too
}

void LISTITEM::ToControl(HWND dialog) {
  LISTCONTROL lb(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(lb.Hwnd() != nullptr, "lb.Hwnd()", __FILE__, __LINE__, info, 0);
  lb.Select(lb.FindString(Text && Text->NotNull() ? static_cast<const char*>(*Text) : ""), 1);
}

void LISTITEM::FromControl(HWND dialog) {
  LISTCONTROL lb(dialog, Id);
  char info[16];
  Info(info, Id);
  AssertCheck(lb.Hwnd() != nullptr, "lb.Hwnd()", __FILE__, __LINE__, info, 0);
  if (lb.Hwnd() && Text) *Text = lb.GetItemText(lb.GetSelected(0));
}

void PUSHITEM::ToControl(HWND dialog) {
  Dialog = dialog;
  Working = Text ? *Text : STRING();
}

void PUSHITEM::FromControl(HWND) {
  if (Text) *Text = Working;
}

// Each press starts from the result of the one before, since Working is both input and output.
// Without an action the press does nothing, though DialogProc still counts it as handled.
void PUSHITEM::Push() {
  ASSERT(this->Magic==0x50555348);
  if (Magic != 0x50555348 || !Action) return;
  Working = Action(UserValue, Dialog, Working);
}

// --- DATADIALOG ----------------------------------------------------------------

DATADIALOG::DATADIALOG(int templatenumber, HWND parent, HMODULE module)
    : DIALOG(templatenumber, parent, module) {}

DATADIALOG::~DATADIALOG() {
  for (size_t i = Items.size(); i-- > 0;) delete Items[i];
  Items.clear();
  Howmany = 0;
  DisableItems.clear();
  DisableItemCount = 0;
}

void DATADIALOG::AddItem(DATAITEM* item) {
  if (!item) return;
  Items.push_back(item);
  Howmany = static_cast<int>(Items.size());
}

int DATADIALOG::AddDisableRule(HWND dependdialog, int dependid, HWND controldialog, int controlid,
                               unsigned flags, const char* text) {
  DISABLERULE rule;
  rule.DependDialog = dependdialog;
  rule.DependId = dependid;
  rule.ControlDialog = controldialog;
  rule.ControlId = controlid;
  rule.Flags = flags;
  if (text) rule.Text = text;
  DisableItems.push_back(rule);
  DisableItemCount = static_cast<int>(DisableItems.size());
  return DisableItemCount;
}

// Stores the handle hWnd holds now, and EvaluateRules later compares it with hWnd, so the dialog
// window must already exist when the rule is added.
int DATADIALOG::AddDisableRule(int dependid, int controlid, unsigned flags, const char* text) {
  return AddDisableRule(hWnd, dependid, hWnd, controlid, flags, text);
}

void DATADIALOG::ToControls() {
  for (DATAITEM* item : Items) item->ToControl(hWnd);
}

void DATADIALOG::FromControls() {
  if (!TransferOk) return;
  for (DATAITEM* item : Items) item->FromControl(hWnd);
}

void DATADIALOG::Cancel() { TransferOk = 0; }

DATAITEM* DATADIALOG::FindItem(int id) const {
  for (DATAITEM* item : Items)
    if (item->Id == id) return item;
  return nullptr;
}

// Returns 0, which means "do not disable", for a bad index or a missing control as well. In spite
// of its name, cdepend is the controlling control.
int DATADIALOG::EvaluateRule(int j) {
  if (j < 0 || j >= static_cast<int>(DisableItems.size())) return 0;
  const DISABLERULE& rule = DisableItems[j];
  CONTROL cdepend(rule.ControlDialog, rule.ControlId);
  ASSERT((HWND)cdepend);
  if (!cdepend.Hwnd()) return 0;
  // Separates the test from RULE_HIDE: flags 0x10001 give test 1, RULE_UNSET, while EvaluateRules
  // looks at the hide bit.
  unsigned test = rule.Flags & RULE_TESTMASK;
  if (cdepend.IsClass("BUTTON") && !WINDOW::IsPushButton(cdepend.Hwnd())) {
    // The undetermined state of a three-state box counts as checked.
    int checked = static_cast<int>(SendMessageA(cdepend.Hwnd(), BM_GETCHECK, 0, 0)) != 0;
    if (test == RULE_SET) return checked;
    if (test == RULE_UNSET) return !checked;
  } else if (cdepend.IsClass("COMBOBOX") || cdepend.IsClass("LISTBOX")) {
    LISTCONTROL list(rule.ControlDialog, rule.ControlId);
    STRING selected = list.GetItemText(-1);
    int same = CompareNoCase(selected, rule.Text, 1) == 0;
    if (test == RULE_EQUALS) return same;
    if (test == RULE_DIFFERS) return !same;
  } else if (cdepend.IsClass("EDIT")) {
    STRING text = cdepend.GetText();
    DWORD attributes = GetFileAttributesA(text);
    // An empty field names nothing, so RULE_NOTEXISTS and RULE_NOTDIR both hold for it.
    // RULE_NOTDIR also holds for an ordinary file.
    bool exists = text.Length() > 0 && attributes != INVALID_FILE_ATTRIBUTES;
    bool directory = exists && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    switch (test) {
    case RULE_SET: return text.Length() > 0;
    case RULE_UNSET: return text.Length() == 0;
    case RULE_EQUALS: return CompareNoCase(text, rule.Text, 1) == 0;
    case RULE_DIFFERS: return CompareNoCase(text, rule.Text, 1) != 0;
    case RULE_EXISTS: return exists;
    case RULE_NOTEXISTS: return !exists;
    case RULE_ISDIR: return directory;
    case RULE_NOTDIR: return !directory;
    default: break;
    }
  } else {
    return 0; // other classes, push buttons included, never disable
  }
  // Reached when the test does not suit the control's class, such as RULE_EXISTS on a check box;
  // the rule then disables nothing.
  ASSERT(FALSE);
  return 0;
}

void DATADIALOG::EvaluateRules(int id, HWND changed) {
  bool radio = changed && WINDOW::IsRadioButton(changed);
  for (int j = 0; j < static_cast<int>(DisableItems.size()); j++) {
    const DISABLERULE& rule = DisableItems[j];
    bool concerned = rule.ControlDialog == hWnd && rule.ControlId == id;
    // A click on one radio button changes its whole group.
    if (!concerned && radio) concerned = WINDOW::IsRadioButton(GetDlgItem(rule.ControlDialog, rule.ControlId));
    if (!concerned) continue;
    int disabled = EvaluateRule(j);
    // Rules for the same dependent control are joined by "or". If control 20 is disabled while box
    // 10 is unticked and also while field 11 is empty, ticking 10 makes the first rule give 0, but
    // an empty 11 keeps 20 disabled.
    for (int k = 0; !disabled && k < static_cast<int>(DisableItems.size()); k++) {
      if (k == j) continue;
      const DISABLERULE& other = DisableItems[k];
      if (other.DependDialog == rule.DependDialog && other.DependId == rule.DependId) disabled = EvaluateRule(k);
    }
    HWND dependent = GetDlgItem(rule.DependDialog, rule.DependId);
    if (!dependent) continue;
    // A container of controls is hidden even without RULE_HIDE. The choice follows rule j's flags,
    // also when another rule caused the disabling.
    if ((GetWindowLongA(dependent, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) || (rule.Flags & RULE_HIDE))
      ShowWindow(dependent, disabled ? SW_HIDE : SW_SHOWNORMAL);
    else
      EnableWindow(dependent, disabled ? FALSE : TRUE);
  }
}

INT_PTR DATADIALOG::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    int id = LOWORD(wparam);
    int code = HIWORD(wparam);
    HWND control = reinterpret_cast<HWND>(lparam);
    // BN_CLICKED is 0 too, so the button's kind decides: push buttons stop here, check boxes and
    // radio buttons go on to the rules. Unbound push buttons and IDHELP fall through to DIALOG.
    if (code == 0 && control && WINDOW::IsPushButton(control)) {
      if (id != IDHELP) {
        if (DATAITEM* item = FindItem(id)) {
          PUSHITEM* push = dynamic_cast<PUSHITEM*>(item);
          if (push)
            push->Push();
          else
            AssertCheck(0, "this->Magic==0x50555348", __FILE__, __LINE__, nullptr, 0);
          return 1;
        }
      }
    } else if (code == BN_CLICKED || code == EN_CHANGE || code == LBN_SELCHANGE) {
      EvaluateRules(id, control);
    }
  }
  return DIALOG::DialogProc(message, wparam, lparam);
}

// --- MODALDIALOG ---------------------------------------------------------------

INT_PTR MODALDIALOG::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Clears TransferOk before the message travels on, so that FromControls finds it cleared once
  // the loop ends.
  if (message == WM_COMMAND && HIWORD(wparam) == 0 && LOWORD(wparam) == IDCANCEL &&
      WINDOW::IsPushButton(reinterpret_cast<HWND>(lparam)))
    Cancel();
  return DATADIALOG::DialogProc(message, wparam, lparam);
}

int MODALDIALOG::Execute() {
  // Set again so that a dialog cancelled earlier can store values on its next run.
  TransferOk = 1;
  ToControls();
  int code = DIALOG::Run(0);
  // Reads the live controls, so the window must still exist after Run returns.
  FromControls();
  return code;
}
