// The language libraries as setup.exe uses them: every string and dialog the
// program asks for by number exists in every language, placeholders and
// formats are those the code substitutes, and every text fits its control.

#include <string>
#include <vector>
#include "app.h"
#include "lang/langids.h"
#include "lang_testing.h"
#include "res/setupres.h"

namespace {

// What the program does with a string before it shows it.
enum : unsigned {
  kProgram = 1 << 0,     // "$PROGRAM" is replaced: must be there
  kMayProgram = 1 << 1,  // "$PROGRAM" replaced after joining with another string
  kProg = 1 << 2,        // "$PROG" is replaced: must be there, and not as part of "$PROGRAM"
  kFile = 1 << 3,        // "$FILE" is replaced
  kOvalo = 1 << 4,       // "Ovalo" is replaced by the product name
  kFormatS = 1 << 5,     // printf format with exactly one %s
  kFields = 1 << 6,      // "|"-separated; field 0 is used
  kNoBar = 1 << 7,       // split at "|" by its user: must hold none
  kTrailingBlank = 1 << 8,  // the product title is appended directly
  kFileName = 1 << 9,    // becomes a shortcut file name and a list item
  kSuffix = 1 << 10,     // language suffix of setup.cfg keys
  kNumber = 1 << 11,     // a decimal number
  kContinue = 1 << 12,   // cancel question: Yes stays, so it asks to continue
  kList = 1 << 13,       // "$LIST" is replaced by lines naming programs
};

struct StringRule {
  int id;
  unsigned rules;
};

// A control a template must hold, and what kind of control it has to be.
enum Kind { kAny, kStatic, kHiddenStatic, kPush, kRadio, kRadioFirst, kCheck, kEdit, kMultiEdit };

struct ControlRule {
  int id;
  Kind kind;
};

struct DialogRule {
  int id;
  bool page;  // shown in the frame's page area
  std::vector<ControlRule> controls;
};

const StringRule kStrings[] = {
    {2900, kOvalo},  // install title and message captions
    {2901, kOvalo},  // removal title
    {2902, kNoBar},  // also the folder picker's title, which is field 0 at "|"
    {2903, 0},
    {2904, 0},
    {2905, 0},
    {2906, 0},
    {2907, 0},
    {2909, 0},
    {2911, 0},
    {2912, kTrailingBlank},
    {2913, 0},
    {2914, kProg},
    {2915, kProg},
    {2916, 0},
    {2917, 0},
    {2918, 0},
    {2919, kProg},
    {2925, kFormatS}, // destination refused; %s is the folder
    {2932, 0},
    {2933, 0},
    {2934, 0},
    {2935, 0},
    {2936, 0},
    {2937, 0},
    {2938, 0},
    {2939, 0},
    {2950, kFormatS},
    {2960, kProgram},  // a dead run's copy taken back
    {2961, kProgram},  // what could not be taken back follows it
    {2970, kProgram},  // another run for the product is going on
    {2971, kFormatS},  // a complete removal that left the folder; %s is the folder
    {2980, kSuffix},
    {2984, kNumber},
    {2985, kMayProgram},
    {2986, kMayProgram},
    {2987, kContinue},
    {2988, kProgram | kFile},
    {2989, kProgram},
    {2992, kFormatS},
    {2993, 0},
    {2994, kProgram},
    {2995, kFields},
    {2997, kContinue},
    {2998, kProgram | kFileName},
    {2999, kProgram},
    {3000, 0},
    {3001, 0},
    {3004, kProgram},
    {3010, kList},  // programs hold files an installation replaces
    {3011, kList},  // the same for a removal
    {3012, kList},  // programs that did not close
    {3013, kList},
    {3014, 0},      // the finish page's restart line
    {3015, 0},      // the removal's
    {3016, 0},      // the answers Yes, No and Cancel to 3010
    {3017, 0},      // to 3011
    {3040, 0},
    {3041, 0},
    {3042, kProgram},  // installed for all users, started for the current user
    {3043, kProgram},  // installed for the current user, started for all users
    {3044, kProgram},  // /CURRENTUSER for a product of all users only
    {3045, kProgram},  // administrator rights refused for an installation
    {3046, kProgram},  // ... and for a removal
    {10001, 0},
};

const DialogRule kDialogs[] = {
    {IDD_FRAME, false,
     {{IDC_BACK, kPush}, {IDC_NEXT, kPush}, {IDCANCEL, kPush}, {IDC_HEADER_TITLE, kStatic},
      {IDC_HEADER_TEXT, kStatic}, {IDC_HEADER_ICON, kStatic}, {IDC_PAGE_AREA, kHiddenStatic},
      {IDC_HEADER_AREA, kStatic}, {IDC_FRAME_MAKER, kAny}, {IDC_HELP_BUTTON, kPush}}},
    {IDD_WELCOME, true, {{IDC_MODE_NEW, kRadioFirst}, {IDC_MODE_REPAIR, kRadio}, {IDC_MODE_UPDATE, kRadio}}},
    {IDD_SCOPE, true, {{IDC_SCOPE_USER, kRadioFirst}, {IDC_SCOPE_MACHINE, kRadio}}},
    {IDD_DESTINATION, true, {{IDC_DEST_FOLDER, kEdit}, {IDC_DEST_BROWSE, kPush}}},
    {IDD_LICENCE, true, {{IDC_LICENCE_TEXT, kMultiEdit}, {IDC_LICENCE_PRINT, kPush}, {IDC_LICENCE_ACCEPT, kCheck}}},
    {IDD_COPY, true, {{IDC_PROGRESS, kStatic}, {IDC_COPY_STATUS, kStatic}}},
    {IDD_SHORTCUTS, true,
     {{IDC_LINKS_USER, kRadioFirst}, {IDC_LINKS_ALL, kRadio}, {IDC_LINKS_NONE, kRadio}, {IDC_LINKS_DESKTOP, kCheck}}},
    {IDD_ADVERTISEMENT, true,
     {{IDC_AD_TEASER1, kStatic}, {IDC_AD_TEASER2, kStatic}, {IDC_AD_DESCRIPTION, kStatic}, {IDC_AD_URL, kPush}}},
    {IDD_FINISH, true, {{IDC_FINISH_PICTURE, kStatic}, {IDC_FINISH_TEXT, kStatic}}},
    {IDD_FEEDBACK, true, {{IDC_FEEDBACK_TEXT, kMultiEdit}, {IDC_FEEDBACK_SEND, kPush}}},
    {IDD_CHOICE, true, {{IDC_CHOICE_TEXT, kStatic}, {IDC_CHOICE_KEEP, kRadioFirst}, {IDC_CHOICE_ALL, kRadio}}},
    {IDD_REMOVAL, true, {{IDC_PROGRESS, kStatic}, {IDC_REMOVAL_TEXT, kStatic}, {IDC_REMOVAL_DONE, kHiddenStatic}}},
    {IDD_MAIL, false,
     {{IDC_MAIL_TO, kEdit}, {IDC_MAIL_FROM, kEdit}, {IDC_MAIL_SUBJECT, kEdit}, {IDC_MAIL_BODY, kMultiEdit},
      {IDC_MAIL_STATUS, kStatic}, {IDC_MAIL_SEND, kPush}, {IDCANCEL, kPush}}},
};

}  // namespace

// The order form's strings and pages come in a table of their own, with the
// same types: kOrderStrings and kOrderDialogs.
#if __has_include("lang_order_ids.h")
#include "lang_order_ids.h"
#define LANG_HAVE_ORDER_TABLES 1
#endif

namespace {

std::vector<StringRule> AllStrings()
{
  std::vector<StringRule> all(std::begin(kStrings), std::end(kStrings));
#ifdef LANG_HAVE_ORDER_TABLES
  all.insert(all.end(), std::begin(kOrderStrings), std::end(kOrderStrings));
#endif
  return all;
}

std::vector<DialogRule> AllDialogs()
{
  std::vector<DialogRule> all(std::begin(kDialogs), std::end(kDialogs));
#ifdef LANG_HAVE_ORDER_TABLES
  all.insert(all.end(), std::begin(kOrderDialogs), std::end(kOrderDialogs));
#endif
  return all;
}

int Count(const std::wstring& text, const std::wstring& what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class LanguageLibrary : public LanguageModule {};

TEST_P(LanguageLibrary, EveryStringExistsAndSurvivesTheAnsiCodePage)
{
  for (const StringRule& rule : AllStrings()) {
    std::wstring text = LoadW(module, rule.id);
    ASSERT_FALSE(text.empty()) << "string " << rule.id;
    bool lossless = false;
    std::string ansi = Narrow(text, GetParam().codepage, &lossless);
    EXPECT_TRUE(lossless) << "string " << rule.id << " has characters outside code page " << GetParam().codepage;
    // The program reads strings into 256 bytes.
    EXPECT_LE(ansi.size(), 255u) << "string " << rule.id;
  }
}

TEST_P(LanguageLibrary, PlaceholdersAndFormatsAreThoseTheProgramReplaces)
{
  for (const StringRule& rule : AllStrings()) {
    std::wstring text = LoadW(module, rule.id);
    SCOPED_TRACE("string " + std::to_string(rule.id));
    int program = Count(text, L"$PROGRAM");
    int prog = Count(text, L"$PROG") - program;
    if (rule.rules & kProgram) {
      EXPECT_GE(program, 1);
    } else if (!(rule.rules & kMayProgram)) {
      EXPECT_EQ(program, 0);
    }
    if (rule.rules & kProg) {
      EXPECT_GE(prog, 1);
      // "$PROG" inside "$PROGRAM" would be replaced with "RAM" left over.
      EXPECT_EQ(program, 0);
    } else {
      EXPECT_EQ(prog, 0);
    }
    EXPECT_EQ(Count(text, L"$FILE") >= 1, (rule.rules & kFile) != 0);
    // Any other "$" would reach the user as it stands.
    int dollars = Count(text, L"$");
    EXPECT_EQ(Count(text, L"$LIST") == 1, (rule.rules & kList) != 0);
    EXPECT_EQ(dollars, program + prog + Count(text, L"$FILE") + Count(text, L"$LIST"));
    if (rule.rules & kOvalo) {
      EXPECT_GE(Count(text, L"Ovalo"), 1);
    }
    if (rule.rules & kFormatS) {
      EXPECT_EQ(Count(text, L"%s"), 1);
      EXPECT_EQ(Count(text, L"%"), 1) << "a further conversion would read a missing argument";
    }
    if (rule.rules & kFields) {
      ASSERT_NE(text.find(L'|'), std::wstring::npos);
      EXPECT_GT(text.find(L'|'), 0u) << "field 0 is the caption";
    }
    if (rule.rules & kNoBar) {
      EXPECT_EQ(text.find(L'|'), std::wstring::npos);
    }
    if (rule.rules & kTrailingBlank) {
      EXPECT_EQ(text.back(), L' ');
      EXPECT_NE(text[text.size() - 2], L' ');
    }
    if (rule.rules & kFileName) {
      // A shortcut's file name, and an item of a ";"- and "|"-separated list.
      EXPECT_EQ(text.find_first_of(L"\\/:*?\"<>|;\r\n\t"), std::wstring::npos);
    }
    if (rule.rules & kSuffix) {
      // Keys are name + "." + suffix, and hold no other ".".
      ASSERT_GE(text.size(), 2u);
      EXPECT_EQ(text[0], L'.');
      EXPECT_EQ(text.find_first_of(L". \t", 1), std::wstring::npos);
    }
    if (rule.rules & kNumber) {
      EXPECT_EQ(text.find_first_not_of(L"0123456789"), std::wstring::npos);
    }
    if (rule.rules & kContinue) {
      EXPECT_EQ(Count(text, L"?"), 1) << "one question, answered Yes to stay";
    }
    EXPECT_EQ(text.find(L"\r"), std::wstring::npos) << "message boxes break lines at \\n";
  }
}

// Each library picks its own licence file and setup.cfg suffix.
TEST_P(LanguageLibrary, LicenceSelectorAndSuffixBelongToTheLanguage)
{
  std::wstring selector = LoadW(module, 2984), suffix = LoadW(module, 2980);
  switch (GetParam().languageid) {
  case 7: EXPECT_EQ(selector, L"49"); break;
  case 12: EXPECT_EQ(selector, L"12"); break;
  default: EXPECT_NE(selector, L"49"); EXPECT_NE(selector, L"12");
  }
  for (const Language& other : kLanguages) {
    if (other.languageid == GetParam().languageid) continue;
    HMODULE m = LoadLibraryA((DistDir() + "\\" + other.file).c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(LoadW(m, 2980), suffix) << other.file;
    FreeLibrary(m);
  }
}

void CheckKind(HWND dialog, const ControlRule& rule)
{
  HWND c = GetDlgItem(dialog, rule.id);
  ASSERT_NE(c, nullptr) << "control " << rule.id;
  SCOPED_TRACE("control " + std::to_string(rule.id));
  LONG style = GetWindowLongW(c, GWL_STYLE);
  std::wstring cls = ClassOf(c);
  switch (rule.kind) {
  case kAny: break;
  case kStatic: EXPECT_EQ(cls, L"Static"); break;
  case kHiddenStatic:
    EXPECT_EQ(cls, L"Static");
    EXPECT_FALSE(style & WS_VISIBLE);
    break;
  case kPush:
    EXPECT_EQ(cls, L"Button");
    EXPECT_LE(style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    break;
  case kRadioFirst: EXPECT_TRUE(style & WS_GROUP); [[fallthrough]];
  case kRadio:
    EXPECT_EQ(cls, L"Button");
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTORADIOBUTTON);
    break;
  case kCheck:
    EXPECT_EQ(cls, L"Button");
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    break;
  case kEdit:
    EXPECT_EQ(cls, L"Edit");
    EXPECT_FALSE(style & ES_MULTILINE);
    // Without it the field takes no more text than it can show.
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
    break;
  case kMultiEdit:
    EXPECT_EQ(cls, L"Edit");
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & WS_VSCROLL);
    break;
  }
}

RECT ChildRect(HWND parent, HWND child)
{
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_P(LanguageLibrary, EveryTemplateHoldsItsControls)
{
  HWND frame = Create(IDD_FRAME, nullptr);
  ASSERT_NE(frame, nullptr);
  ASSERT_FALSE(IsWindowVisible(frame)) << "templates are created hidden";
  RECT area = ChildRect(frame, GetDlgItem(frame, IDC_PAGE_AREA));
  for (const DialogRule& rule : AllDialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(rule.id));
    HWND dialog = rule.id == IDD_FRAME ? frame : Create(rule.id, rule.page ? frame : nullptr);
    ASSERT_NE(dialog, nullptr);
    for (const ControlRule& control : rule.controls) CheckKind(dialog, control);
    if (!rule.page) continue;
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD);
    // The frame moves the page onto the page area: it must be that large, and
    // every control must lie inside it.
    RECT page;
    GetWindowRect(dialog, &page);
    EXPECT_NEAR(page.right - page.left, area.right - area.left, 1);
    EXPECT_NEAR(page.bottom - page.top, area.bottom - area.top, 1);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r = ChildRect(dialog, c);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= page.right - page.left && r.bottom <= page.bottom - page.top)
          << "control " << GetDlgCtrlID(c) << " lies outside the page";
    }
    DestroyWindow(dialog);
  }
}

// Clicking one radio button of a group clears the others: the group is one.
TEST_P(LanguageLibrary, RadioButtonsOfAPageFormOneGroup)
{
  HWND frame = Create(IDD_FRAME, nullptr);
  for (const DialogRule& rule : AllDialogs()) {
    std::vector<int> radios;
    for (const ControlRule& c : rule.controls)
      if (c.kind == kRadio || c.kind == kRadioFirst) radios.push_back(c.id);
    if (radios.empty()) continue;
    HWND page = Create(rule.id, frame);
    ASSERT_NE(page, nullptr);
    for (int chosen : radios) {
      SendDlgItemMessageW(page, chosen, BM_CLICK, 0, 0);
      for (int other : radios)
        EXPECT_EQ(IsDlgButtonChecked(page, other), other == chosen ? BST_CHECKED : BST_UNCHECKED)
            << "dialog " << rule.id << " clicked " << chosen << " looked at " << other;
    }
    DestroyWindow(page);
  }
}

TEST_P(LanguageLibrary, TemplateTextsFitTheirControls)
{
  HWND frame = Create(IDD_FRAME, nullptr);
  for (const DialogRule& rule : AllDialogs()) {
    HWND dialog = rule.id == IDD_FRAME ? frame : Create(rule.id, rule.page ? frame : nullptr);
    ASSERT_NE(dialog, nullptr);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      std::wstring text = TextOf(c);
      if (text.empty()) continue;
      SCOPED_TRACE("dialog " + std::to_string(rule.id));
      ExpectFits(c, text);
    }
    if (dialog != frame) DestroyWindow(dialog);
  }
}

// Texts that the program puts into controls at run time, as it sets them.
TEST_P(LanguageLibrary, RunTimeTextsFitTheirControls)
{
  const std::wstring product = L"Sample Product", title = L"Sample Product 10.00";
  HWND frame = Create(IDD_FRAME, nullptr);
  ASSERT_NE(frame, nullptr);
  HFONT bold9 = Font(L"Arial", 9, true), bold12 = Font(L"Arial", 12, true);

  // Header title in Arial 9 pt bold, description in the template's font.
  for (int id : {2902, 2904, 2906, 2912, 2914, 2916, 2918, 2932, 2934, 2936, 2938}) {
    std::wstring text = Replace(LoadW(module, id), L"$PROG", product);
    if (id == 2912) text += title;
    SCOPED_TRACE("header title " + std::to_string(id));
    ExpectFitsOneLine(GetDlgItem(frame, IDC_HEADER_TITLE), text, bold9);
  }
  for (int id : {2903, 2905, 2907, 2913, 2915, 2917, 2919, 2933, 2935, 2937}) {
    SCOPED_TRACE("header description " + std::to_string(id));
    ExpectFits(GetDlgItem(frame, IDC_HEADER_TEXT), Replace(LoadW(module, id), L"$PROG", product));
  }
  {
    SCOPED_TRACE("finishing button");
    ExpectFits(GetDlgItem(frame, IDCANCEL), LoadW(module, 3000));
  }

  struct PageText {
    int dialog, control;
    std::wstring text;
    HFONT font;
  };
  const PageText texts[] = {
      {IDD_COPY, IDC_COPY_STATUS, LoadW(module, 2909), nullptr},
      {IDD_COPY, IDC_COPY_STATUS, LoadW(module, 2911), nullptr},
      {IDD_REMOVAL, IDC_REMOVAL_DONE, LoadW(module, 2939), nullptr},
      {IDD_CHOICE, IDC_CHOICE_TEXT, Replace(LoadW(module, 2985) + LoadW(module, 2986), L"$PROGRAM", product), nullptr},
      {IDD_ADVERTISEMENT, IDC_AD_TEASER1, L"", bold12},
      {IDD_ADVERTISEMENT, IDC_AD_TEASER2, L"", bold9},
  };
  for (const PageText& t : texts) {
    HWND page = Create(t.dialog, frame);
    ASSERT_NE(page, nullptr);
    HWND control = GetDlgItem(page, t.control);
    std::wstring text = t.text;
    if (text.empty()) {  // the page's own text, completed as the program does
      std::wstring own = TextOf(control);
      EXPECT_EQ(Count(own, L"$PROG"), 1) << "headline " << t.control << " names the product";
      EXPECT_EQ(Count(own, L"$PROGRAM"), 0);
      text = Replace(own, L"$PROG", product);
    }
    SCOPED_TRACE("dialog " + std::to_string(t.dialog));
    ExpectFits(control, text, t.font);
    DestroyWindow(page);
  }

  // The mail window's Cancel button later reads one of these.
  HWND mail = Create(IDD_MAIL, nullptr);
  ASSERT_NE(mail, nullptr);
  for (const wchar_t* label : {L"Abbruch", L"Cancel", L"Fertig", L"Done"}) ExpectFits(GetDlgItem(mail, IDCANCEL), label);
  DeleteObject(bold9);
  DeleteObject(bold12);
}

INSTANTIATE_TEST_SUITE_P(All, LanguageLibrary, ::testing::ValuesIn(kLanguages), LanguageName);

// setup.exe's own resources.
TEST(SetupResources, IconsBitmapAndLicencesArePresent)
{
  HMODULE exe = LoadLibraryExA((DistDir() + "\\setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  for (int id : {IDI_SETUP, IDI_UNINSTALL, IDI_ORDER}) {
    HICON icon = (HICON)LoadImageA(exe, MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0);
    EXPECT_NE(icon, nullptr) << "icon " << id;
    if (icon) DestroyIcon(icon);
  }
  // The red is mapped through the colour table, so the bitmap must have one
  // and red must be in it.
  HRSRC found = FindResourceA(exe, MAKEINTRESOURCEA(IDB_FINISH), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  ASSERT_NE(found, nullptr);
  const BITMAPINFOHEADER* info = (const BITMAPINFOHEADER*)LockResource(LoadResource(exe, found));
  ASSERT_LE(info->biBitCount, 8);
  const RGBQUAD* colours = (const RGBQUAD*)((const BYTE*)info + info->biSize);
  int entries = info->biClrUsed ? (int)info->biClrUsed : 1 << info->biBitCount;
  bool red = false;
  for (int i = 0; i < entries; i++)
    red |= colours[i].rgbRed == 255 && colours[i].rgbGreen == 0 && colours[i].rgbBlue == 0;
  EXPECT_TRUE(red);

  for (int id : {IDR_LICENCE_ENGLISH, IDR_LICENCE_GERMAN}) {
    HRSRC r = FindResourceA(exe, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    ASSERT_NE(r, nullptr) << "licence " << id;
    std::string text((const char*)LockResource(LoadResource(exe, r)), SizeofResource(exe, r));
    EXPECT_GT(text.size(), 7000u);
    EXPECT_NE(text.find("$PROGRAM"), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
  // The German text is in code page 1252, not UTF-8.
  HRSRC r = FindResourceA(exe, MAKEINTRESOURCEA(IDR_LICENCE_GERMAN), MAKEINTRESOURCEA(10));
  std::string german((const char*)LockResource(LoadResource(exe, r)), SizeofResource(exe, r));
  EXPECT_NE(german.find("F\xDCR"), std::string::npos);

  HRSRC manifest = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  std::string xml((const char*)LockResource(LoadResource(exe, manifest)), SizeofResource(exe, manifest));
  for (const char* part : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "dpiAware",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  FreeLibrary(exe);
}

// The libraries as the program's start-up code finds them.
class LanguageChoice : public ::testing::Test {
protected:
  void TearDown() override
  {
    if (ResourceModule && ResourceModule != GetModuleHandleA(nullptr)) FreeLibrary(ResourceModule);
    ResourceModule = GetModuleHandleA(nullptr);
  }
  static std::string LoadedFile()
  {
    char name[MAX_PATH] = "";
    GetModuleFileNameA(ResourceModule, name, MAX_PATH);
    std::string s = name;
    return s.substr(s.find_last_of("\\/") + 1);
  }
};

TEST_F(LanguageChoice, LangGerLoadsTheGermanLibrary)
{
  std::string exe = DistDir() + "\\setup.exe";
  char modulename[256], commandline[] = "setup.exe /LANG:GER";
  char* argv[ARGVECTOR_SIZE];
  ParseArguments(exe.c_str(), modulename, sizeof modulename, commandline, argv);
  LanguageId = ChooseLanguage();
  ASSERT_EQ(LanguageId, 7);
  LoadLanguageLibrary(exe.c_str(), "setup", "1.00");
  EXPECT_STRCASEEQ(LoadedFile().c_str(), "setupgerman.dll");
  EXPECT_EQ(LanguageId, 7);
  EXPECT_EQ(LoadW(ResourceModule, 2984), L"49");
}

TEST_F(LanguageChoice, MissingFrenchLibraryFallsBackToEnglish)
{
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "langtest_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((DistDir() + "\\setupenglish.dll").c_str(), (dir + "\\setupenglish.dll").c_str(), FALSE));
  LanguageId = 12;
  LoadLanguageLibrary((dir + "\\setup.exe").c_str(), "setup", "1.00");
  EXPECT_EQ(LanguageId, 9);
  EXPECT_STRCASEEQ(LoadedFile().c_str(), "setupenglish.dll");
  EXPECT_EQ(LoadW(ResourceModule, 2980), L".ENG");
  FreeLibrary(ResourceModule);
  ResourceModule = GetModuleHandleA(nullptr);
  DeleteFileA((dir + "\\setupenglish.dll").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
