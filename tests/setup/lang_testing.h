#pragma once
// What the language-library tests share: the libraries and how to load them,
// text helpers, and the checks that a text fits the control that shows it.

#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Language {
  const char* file;
  UINT codepage;
  int languageid;
};

const Language kLanguages[] = {
    {"setupenglish.dll", 1252, 9},
    {"setupgerman.dll", 1252, 7},
    {"setupfrench.dll", 1252, 12},
    {"setuphungarian.dll", 1250, 14},
};

// Test names after the language: "setupgerman.dll" is "german".
inline std::string LanguageName(const ::testing::TestParamInfo<Language>& info)
{
  std::string name = info.param.file;
  return name.substr(5, name.size() - 9);
}

inline std::string DistDir()
{
  const char* build = getenv("TARVIK_BUILD");
  return std::string("Z:") + (build ? build : "") + "\\dist";
}

inline std::wstring LoadW(HMODULE module, int id)
{
  const wchar_t* text = nullptr;
  int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
  return length > 0 ? std::wstring(text, length) : std::wstring();
}

// lossless tells whether every character has a place in the code page; UTF-8
// has one for each and takes no default character.
inline std::string Narrow(const std::wstring& text, UINT codepage, bool* lossless = nullptr)
{
  BOOL defaulted = FALSE;
  BOOL* used = codepage == CP_UTF8 ? nullptr : &defaulted;
  int n = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                              used);
  std::string out(n, '\0');
  WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), &out[0], n, nullptr, used);
  if (lossless) *lossless = !defaulted;
  return out;
}

inline std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with)
{
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

inline std::wstring ClassOf(HWND w)
{
  wchar_t name[64] = L"";
  GetClassNameW(w, name, 64);
  return name;
}

inline std::wstring TextOf(HWND w)
{
  wchar_t text[1024] = L"";
  GetWindowTextW(w, text, 1024);
  return text;
}

inline INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

inline HFONT Font(const wchar_t* face, int points, bool bold)
{
  return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                     0, face);
}

// Space a text needs in a control's font (or the given one), drawn into a box
// of the given width (0: one line).
inline SIZE TextSize(HWND control, const std::wstring& text, int width, UINT flags, HFONT font = nullptr)
{
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font ? font : (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
  RECT r = {0, 0, width, 0};
  DrawTextW(dc, text.c_str(), (int)text.size(), &r, flags | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {r.right, r.bottom};
}

// Fails when the text does not fit the control as the control draws it:
// word-wrapped in a static text's client area, on one line in a button.
inline void ExpectFits(HWND control, const std::wstring& text, HFONT font = nullptr)
{
  ASSERT_NE(control, nullptr);
  RECT client;
  GetClientRect(control, &client);
  LONG style = GetWindowLongW(control, GWL_STYLE);
  std::wstring cls = ClassOf(control);
  std::string what = "control " + std::to_string(GetDlgCtrlID(control)) + " \"" + Narrow(text, CP_UTF8) + "\"";
  if (cls == L"Static") {
    UINT flags = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    SIZE need = TextSize(control, text, client.right, flags, font);
    EXPECT_LE(need.cy, client.bottom) << what << " needs more lines than it has";
    EXPECT_LE(need.cx, client.right) << what << " has a word wider than the control";
  } else if (cls == L"Button") {
    SIZE need = TextSize(control, text, 0, DT_SINGLELINE, font);
    LONG type = style & BS_TYPEMASK;
    int room = client.right;
    if (type == BS_AUTORADIOBUTTON || type == BS_AUTOCHECKBOX) room -= GetSystemMetrics(SM_CXMENUCHECK) + 6;
    else if (type == BS_GROUPBOX) room -= 16;
    else room -= 10;  // push buttons: border and focus rectangle
    // A margin for fonts a little wider than this system's.
    EXPECT_LE(need.cx * 105 / 100, room) << what << " is cut off";
    if (type != BS_GROUPBOX) {
      EXPECT_LE(need.cy, client.bottom) << what;
    }
  }
}

// One line in a header field, with a margin for fonts a little wider.
inline void ExpectFitsOneLine(HWND control, const std::wstring& text, HFONT font)
{
  RECT client;
  GetClientRect(control, &client);
  SIZE need = TextSize(control, text, 0, DT_SINGLELINE | DT_NOPREFIX, font);
  EXPECT_LE(need.cx * 105 / 100, client.right) << "\"" << Narrow(text, CP_UTF8) << "\"";
  EXPECT_LE(need.cy, client.bottom) << "\"" << Narrow(text, CP_UTF8) << "\"";
}

// One language library, loaded for each test; windows made without a parent
// are destroyed afterwards, their children with them.
class LanguageModule : public ::testing::TestWithParam<Language> {
protected:
  void SetUp() override
  {
    path = DistDir() + "\\" + GetParam().file;
    module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path;
  }
  void TearDown() override
  {
    for (HWND w : windows) DestroyWindow(w);
    if (module) FreeLibrary(module);
  }
  std::wstring Load(int id) { return LoadW(module, id); }
  // Templates are created hidden, as the program creates them.
  HWND Create(int id, HWND parent)
  {
    HWND w = CreateDialogParamW(module, MAKEINTRESOURCEW(id), parent, QuietProc, 0);
    if (w && !parent) windows.push_back(w);
    return w;
  }
  std::string path;
  HMODULE module = nullptr;
  std::vector<HWND> windows;
};

}  // namespace
