// The order form's texts and pages in every language library: placeholders
// are those the order form replaces, "|"-lists have their fields, texts that
// the order form joins run on properly, the order text keeps its columns,
// the mail key is valid, and the texts the pages get at run time fit.

#include <windows.h>
#include <commctrl.h>
#include <set>
#include <string>
#include <vector>
#include "lang/order_ids.h"
#include "lang_testing.h"

namespace {

// Every string of the order form: how many "|"-fields its user reads (0: it
// is not split) and the placeholders the order form replaces in it, all of
// which must be there; any other "$WORD" would reach the user as it stands.
struct OrderString {
  int id;
  int fields;
  std::vector<std::wstring> placeholders;
};

const OrderString kStrings[] = {
    {IDS_ORDER_TITLE, 0, {}},
    {3101, 0, {}}, {3102, 0, {}}, {3103, 0, {}}, {3104, 0, {}}, {3105, 0, {}}, {3106, 0, {}},
    {3107, 0, {}}, {3108, 0, {}}, {3109, 0, {}}, {3110, 0, {}}, {3111, 0, {}}, {3112, 0, {}},
    {3113, 0, {}}, {3114, 0, {}}, {3115, 0, {}}, {3116, 0, {}}, {3117, 0, {}}, {3118, 0, {}},
    {IDS_ORDER_WELCOME_TITLE, 0, {}},
    {3120, 0, {}}, {3121, 0, {}}, {3122, 0, {}},
    {IDS_ORDER_RULE_EXCLUDES, 0, {L"PRODSOURCE", L"PRODDEPEND"}},
    {IDS_ORDER_RULE_NEEDS, 0, {L"PRODSOURCE", L"PRODDEPEND"}},
    {IDS_ORDER_RULE_NEEDS_ONE, 0, {L"PRODSOURCE", L"PRODDEPEND"}},
    {IDS_ORDER_RULE_QUESTION, 0, {}},
    // These rules have no other product: "$PRODDEPEND" would come out empty.
    {IDS_ORDER_RULE_EXPIRED, 0, {L"PRODSOURCE"}},
    {IDS_ORDER_RULE_UNAVAILABLE, 0, {L"PRODSOURCE"}},
    {IDS_ORDER_RULE_UPGRADE, 0, {L"PRODSOURCE"}},
    {IDS_ORDER_KEY, 0, {}},
    {IDS_ORDER_NOT_MAILABLE, 0, {}},
    {IDS_ORDER_NOT_SAVED, 0, {L"FILE"}},
    {IDS_ORDER_DONE, 0, {L"PROGRAM"}},
    {IDS_ORDER_FILE_NAME, 0, {}},
    {IDS_ORDER_TRANSFER, 0, {}},
    {IDS_ORDER_NOT_DONE, 0, {L"PROGRAM"}},
    {IDS_ORDER_PRICES_OLD, 0, {}},
    {IDS_ORDER_PRICES_WEB, 0, {L"PROG"}},
    {IDS_ORDER_AMOUNTS, 3, {}},
    {IDS_ORDER_OPERATIONS, 3, {}},
    {IDS_ORDER_SUCCEEDED, 0, {L"OPERATION"}},
    {IDS_ORDER_FAILED, 0, {L"OPERATION"}},
    {IDS_ORDER_SAVE_TITLE, 0, {}},
    {IDS_ORDER_METHODS, 6, {}},
    {IDS_ORDER_HEADINGS, 5, {}},
    {IDS_ORDER_PRICE_BASIS, 0, {}},
    {IDS_ORDER_CANCEL, 0, {}},
    {IDS_ORDER_MAIL, 2, {}},
    {IDS_ORDER_INTRO, 0, {L"PROG"}},
    {IDS_ORDER_INTRO2, 0, {L"PROGRAM"}},
    {IDS_ORDER_NOTE, 0, {}},
    {IDS_ORDER_NOTE2, 0, {}},
};

std::vector<std::wstring> Fields(const std::wstring& text)
{
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t bar; (bar = text.find(L'|', start)) != std::wstring::npos; start = bar + 1)
    fields.push_back(text.substr(start, bar - start));
  fields.push_back(text.substr(start));
  return fields;
}

// The words behind every "$": "$PROGRAM" is PROGRAM, never PROG.
std::multiset<std::wstring> Placeholders(const std::wstring& text)
{
  std::multiset<std::wstring> words;
  for (size_t at = text.find(L'$'); at != std::wstring::npos; at = text.find(L'$', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && text[end] >= L'A' && text[end] <= L'Z') end++;
    words.insert(text.substr(at + 1, end - at - 1));
  }
  return words;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\n' || c == L'\r' || c == 0xA0; }

// Two texts that the program joins without anything between them.
bool RunOn(const std::wstring& first, const std::wstring& second)
{
  return !first.empty() && !second.empty() && (IsBlank(first.back()) || IsBlank(second.front()));
}

class OrderTexts : public LanguageModule {
protected:
  // Pages are created hidden, as children of a hidden frame.
  HWND Frame()
  {
    if (!frame) frame = Create(IDD_FRAME, nullptr);
    return frame;
  }
  HWND Page(int id)
  {
    HWND page = Create(id, Frame());
    EXPECT_NE(page, nullptr) << "page " << id;
    return page;
  }
  HWND frame = nullptr;
};

TEST_P(OrderTexts, EveryStringExistsWithItsPlaceholdersAndFields)
{
  for (const OrderString& s : kStrings) {
    SCOPED_TRACE("string " + std::to_string(s.id));
    std::wstring text = Load(s.id);
    ASSERT_FALSE(text.empty());
    bool lossless = false;
    std::string ansi = Narrow(text, GetParam().codepage, &lossless);
    EXPECT_TRUE(lossless) << "characters outside code page " << GetParam().codepage;
    EXPECT_LE(ansi.size(), 255u) << "the program reads strings into 256 bytes";
    EXPECT_EQ(text.find(L'%'), std::wstring::npos);

    std::multiset<std::wstring> found = Placeholders(text);
    for (const std::wstring& p : s.placeholders) EXPECT_GE(found.count(p), 1u) << Narrow(p, CP_UTF8) << " missing";
    for (const std::wstring& p : found) {
      bool known = false;
      for (const std::wstring& q : s.placeholders) known |= p == q;
      EXPECT_TRUE(known) << "$" << Narrow(p, CP_UTF8) << " is not replaced here";
    }

    std::vector<std::wstring> fields = Fields(text);
    if (s.fields == 0) {
      EXPECT_EQ(fields.size(), 1u) << "a \"|\" that nobody splits";
    } else {
      EXPECT_EQ(fields.size(), (size_t)s.fields);
      for (const std::wstring& f : fields) EXPECT_FALSE(f.empty()) << "an empty field";
    }
  }
}

// Texts that the order form puts together without a separator of its own.
TEST_P(OrderTexts, JoinedTextsRunOnWithABreak)
{
  HWND welcome = Page(IDD_ORDER_WELCOME);
  std::wstring note = TextOf(GetDlgItem(welcome, IDC_ORDER_NOTE));
  struct Join {
    std::wstring first, second;
    const char* what;
  };
  std::vector<Join> joins = {
      {note, Load(IDS_ORDER_NOTE), "welcome note and 3289"},
      {Load(IDS_ORDER_NOTE), Load(IDS_ORDER_NOTE2), "3289 and 3290"},
      {Load(IDS_ORDER_PRICES_OLD), Load(IDS_ORDER_PRICES_WEB), "3185 and 3186"},
  };
  for (int rule = IDS_ORDER_RULE_EXCLUDES; rule <= IDS_ORDER_RULE_UPGRADE; rule++)
    if (rule != IDS_ORDER_RULE_QUESTION) joins.push_back({Load(rule), Load(IDS_ORDER_RULE_QUESTION), "rule and 3133"});
  for (const Join& j : joins) EXPECT_TRUE(RunOn(j.first, j.second)) << j.what;
  // The question after a rule message stands in a paragraph of its own.
  EXPECT_EQ(Load(IDS_ORDER_RULE_QUESTION).substr(0, 2), L"\n\n");
  // "(", 3197, " ", currency, ")": one blank only.
  std::wstring basis = Load(IDS_ORDER_PRICE_BASIS);
  EXPECT_FALSE(IsBlank(basis.front()) || IsBlank(basis.back()));
  DestroyWindow(welcome);
}

// The order text is a fixed-pitch layout: its labels must keep the columns.
TEST_P(OrderTexts, OrderTextLabelsKeepTheColumns)
{
  std::vector<std::wstring> amounts = Fields(Load(IDS_ORDER_AMOUNTS));
  ASSERT_EQ(amounts.size(), 3u);
  // "    %-20s %16s" for subtotal and total, "    %-30s %6s" for shipping.
  EXPECT_LE(amounts[0].size(), 20u);
  EXPECT_LE(amounts[1].size(), 30u);
  EXPECT_LE(amounts[2].size(), 20u);

  // Headings are cut to 45 characters; a rule of dashes must remain.
  std::vector<std::wstring> headings = Fields(Load(IDS_ORDER_HEADINGS));
  ASSERT_EQ(headings.size(), 5u);
  for (const std::wstring& h : headings) {
    std::wstring line = (L"--- " + h + L" --------------------------------------").substr(0, 45);
    EXPECT_EQ(line.substr(35), L"----------") << Narrow(h, CP_UTF8);
  }

  // A card payment line, "  " label ": " number "   " expiry, fits a line of
  // Courier New 12 pt between the page margins (66 columns on A4).
  std::vector<std::wstring> methods = Fields(Load(IDS_ORDER_METHODS));
  ASSERT_EQ(methods.size(), 6u);
  for (int m : {0, 1})
    EXPECT_LE((L"  " + methods[m] + L": 0000-0000-0000-0000   00/00").size(), 66u) << Narrow(methods[m], CP_UTF8);

  // ".\" AppName "-" 3182 ".txt" is the save dialog's 128-byte file name.
  EXPECT_LE(Narrow(Load(IDS_ORDER_FILE_NAME), GetParam().codepage).size(), 40u);
}

// The maker deciphers every order mail with one key text.
TEST_P(OrderTexts, MailKeyIsOneValidBlowfishKey)
{
  std::wstring key = Load(IDS_ORDER_KEY);
  EXPECT_EQ(key.size() % 8, 0u);
  EXPECT_GE(key.size(), 8u);
  EXPECT_LE(key.size(), 72u) << "Blowfish uses no more";
  for (wchar_t c : key) EXPECT_TRUE(c > L' ' && c < 0x7f) << "the key must not depend on the code page";
  HMODULE english = LoadLibraryA((DistDir() + "\\setupenglish.dll").c_str());
  ASSERT_NE(english, nullptr);
  wchar_t reference[128] = L"";
  LoadStringW(english, IDS_ORDER_KEY, reference, 128);
  EXPECT_EQ(key, reference);
  FreeLibrary(english);
}

// What only the order form's pages need of their controls.
TEST_P(OrderTexts, PagesHaveTheControlKindsTheOrderFormDrives)
{
  HWND choice = Page(IDD_ORDER_CHOICE);
  HWND list = GetDlgItem(choice, IDC_ORDER_DISTRIBUTORS);
  ASSERT_NE(list, nullptr);
  LONG style = GetWindowLongW(list, GWL_STYLE);
  std::wstring cls = ClassOf(list);
  if (_wcsicmp(cls.c_str(), L"ListBox") == 0)
    EXPECT_TRUE(style & LBS_NOTIFY) << "selection changes must reach the dialog";
  else
    EXPECT_TRUE(_wcsicmp(cls.c_str(), L"ComboBox") == 0 && (style & 3) == CBS_DROPDOWNLIST) << "a list to choose from";
  DestroyWindow(choice);

  HWND comment = Page(IDD_ORDER_COMMENT);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(comment, IDC_ORDER_TEXT), GWL_STYLE) & ES_WANTRETURN)
      << "Enter starts a new line instead of going on";
  DestroyWindow(comment);
  HWND preview = Page(IDD_ORDER_PREVIEW);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(preview, IDC_ORDER_TEXT), GWL_STYLE) & ES_READONLY)
      << "changes to the preview would go nowhere";
  DestroyWindow(preview);

  HWND output = Page(IDD_ORDER_OUTPUT);
  std::wstring warning = TextOf(GetDlgItem(output, IDC_ORDER_EXPIRED));
  std::multiset<std::wstring> found = Placeholders(warning);
  EXPECT_EQ(found.count(L"PROG"), 1u) << "the warning names the product";
  EXPECT_EQ(found.size(), 1u);
  DestroyWindow(output);
}

// The quantity fields still show three digits once the spin buttons have
// taken their room, as the data binding attaches them.
TEST_P(OrderTexts, QuantityFieldsShowThreeDigitsBesideTheirSpinButtons)
{
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  HWND page = Page(IDD_ORDER_PRODUCTS);
  for (int k = 0; k < IDC_ORDER_PRODUCTS; k++) {
    HWND edit = GetDlgItem(page, IDC_ORDER_QUANTITY0 + k);
    ASSERT_NE(edit, nullptr);
    HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                WS_CHILD | WS_VISIBLE | UDS_NOTHOUSANDS | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                                0, 0, 0, 0, page, (HMENU)(INT_PTR)(65000 + k), nullptr, nullptr);
    ASSERT_NE(spin, nullptr);
    SendMessageW(spin, UDM_SETBUDDY, (WPARAM)edit, 0);
    RECT text;
    SendMessageW(edit, EM_GETRECT, 0, (LPARAM)&text);
    SIZE need = TextSize(edit, L"999", 0, DT_SINGLELINE, nullptr);
    EXPECT_GE(text.right - text.left, need.cx) << "quantity " << k;
  }
  DestroyWindow(page);
}

// Texts the order form puts into controls at run time, as it sets them.
TEST_P(OrderTexts, RunTimeTextsFitTheirControls)
{
  const std::wstring product = L"Sample Product", currency = L"Euro";
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);
  HFONT bold9 = Font(L"Arial", 9, true), bold8 = Font(L"Arial", 8, true), sans8 = Font(L"MS Sans Serif", 8, true);

  // Header: title in Arial 9 pt bold on one line, description in two lines.
  for (int id = 3101; id <= 3121; id += 2) {
    SCOPED_TRACE("header title " + std::to_string(id));
    std::wstring title = Load(id) + (id == IDS_ORDER_WELCOME_TITLE ? product : L"");
    ExpectFitsOneLine(GetDlgItem(frame, IDC_HEADER_TITLE), title, bold9);
    SCOPED_TRACE("header description " + std::to_string(id + 1));
    ExpectFits(GetDlgItem(frame, IDC_HEADER_TEXT), Load(id + 1));
  }

  HWND welcome = Page(IDD_ORDER_WELCOME);
  ExpectFits(GetDlgItem(welcome, IDC_ORDER_INTRO), Replace(Load(IDS_ORDER_INTRO), L"$PROG", product) + L"\r\n\r\n" +
                                                       Replace(Load(IDS_ORDER_INTRO2), L"$PROGRAM", product));
  HWND note = GetDlgItem(welcome, IDC_ORDER_NOTE);
  ExpectFits(note, TextOf(note) + Load(IDS_ORDER_NOTE) + Load(IDS_ORDER_NOTE2), bold8);
  DestroyWindow(welcome);

  HWND products = Page(IDD_ORDER_PRODUCTS);
  HWND heading = GetDlgItem(products, IDC_ORDER_PRICE_HEADING);
  ExpectFits(heading, TextOf(heading) + L" (" + currency + L")");
  ExpectFits(GetDlgItem(products, IDC_ORDER_NAME0), L"Sample Product Professional");
  DestroyWindow(products);

  HWND totals = Page(IDD_ORDER_TOTALS);
  for (int id : {IDC_ORDER_SUBTOTAL, IDC_ORDER_SHIPPING, IDC_ORDER_TOTAL})
    ExpectFits(GetDlgItem(totals, id), L"12345.00 " + currency);
  DestroyWindow(totals);

  HWND output = Page(IDD_ORDER_OUTPUT);
  HWND warning = GetDlgItem(output, IDC_ORDER_EXPIRED);
  ExpectFits(warning, Replace(TextOf(warning), L"$PROG", product), sans8);
  DestroyWindow(output);

  DeleteObject(bold9);
  DeleteObject(bold8);
  DeleteObject(sans8);
}

// Alt and a letter must lead to one control, and not to a button of the frame.
TEST_P(OrderTexts, AccessKeysAreUniqueOnEveryPage)
{
  std::set<wchar_t> frameKeys;
  for (int id : {IDC_BACK, IDC_NEXT, IDC_HELP_BUTTON, IDCANCEL}) {
    std::wstring text = TextOf(GetDlgItem(Frame(), id));
    size_t amp = text.find(L'&');
    if (amp != std::wstring::npos && amp + 1 < text.size()) frameKeys.insert((wchar_t)(UINT_PTR)CharUpperW((LPWSTR)(UINT_PTR)text[amp + 1]));
  }
  for (int dialog = IDD_ORDER_WELCOME; dialog <= IDD_ORDER_FINAL; dialog++) {
    HWND page = Page(dialog);
    std::set<wchar_t> keys = frameKeys;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (ClassOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX)) continue;
      std::wstring text = TextOf(c);
      for (size_t amp = text.find(L'&'); amp != std::wstring::npos && amp + 1 < text.size(); amp = text.find(L'&', amp + 2)) {
        if (text[amp + 1] == L'&') continue;
        wchar_t key = (wchar_t)(UINT_PTR)CharUpperW((LPWSTR)(UINT_PTR)text[amp + 1]);
        EXPECT_TRUE(keys.insert(key).second)
            << "page " << dialog << ": \"" << Narrow(text, CP_UTF8) << "\" repeats the access key " << Narrow(std::wstring(1, key), CP_UTF8);
      }
    }
    DestroyWindow(page);
  }
}

INSTANTIATE_TEST_SUITE_P(All, OrderTexts, ::testing::ValuesIn(kLanguages), LanguageName);

}  // namespace
