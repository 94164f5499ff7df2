/*
 * Converts path text between a code page and UTF-16, and makes paths absolute and prefixed for the
 * wide file functions. LongPath decodes before it resolves, and UnixForm starts from a path
 * already in that long form. Failure is reported as an empty string.
 */
#include "widepath.h"

#include <windows.h>

std::wstring TextToWide(const std::string& text, unsigned codepage)
{
  std::wstring wide;
  // The first call only measures; the explicit length keeps a terminator out of the count, and
  // empty text yields 0.
  int n = MultiByteToWideChar(codepage, 0, text.data(), (int)text.size(), nullptr, 0);
  if (n > 0) {
    wide.resize(n);
    MultiByteToWideChar(codepage, 0, text.data(), (int)text.size(), &wide[0], n);
  }
  return wide;
}

std::string WideToText(const std::wstring& wide, unsigned codepage)
{
  std::string text;
  int n = WideCharToMultiByte(codepage, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    text.resize(n);
    WideCharToMultiByte(codepage, 0, wide.data(), (int)wide.size(), &text[0], n, nullptr, nullptr);
  }
  return text;
}

std::wstring AnsiToWide(const std::string& ansi) { return TextToWide(ansi, CP_ACP); }
std::string WideToAnsi(const std::wstring& wide) { return WideToText(wide, CP_ACP); }

std::wstring LongPath(const std::string& path, unsigned codepage)
{
  std::wstring wide = TextToWide(path, codepage);
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  if (wide.empty())
    return wide;
  if (wide.compare(0, 4, L"\\\\?\\") != 0) {
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (!n)
      return std::wstring();
    // The measured size includes the terminator, the second result does not: for C:\a, 5 and then
    // 4.
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
      wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
      wide = L"\\\\?\\" + full;
  }
  // Seven characters is a drive root such as \\?\C:\, which must keep its separator to still mean
  // the root.
  while (wide.size() > 7 && wide.back() == L'\\')
    wide.pop_back();
  return wide;
}

std::wstring UnixForm(const std::wstring& longpath)
{
  typedef char*(CDECL * UNIXNAME)(const wchar_t*);
  static const UNIXNAME unixname = reinterpret_cast<UNIXNAME>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixname)
    return std::wstring();
  char* name = unixname(longpath.c_str());
  if (!name)
    return std::wstring();
  std::wstring form = L"\\\\?\\unix";
  for (const char* p = name; *p && !form.empty(); p++)
    if ((unsigned char)*p >= 128)
      form.clear();
    else
      form += *p == '/' ? L'\\' : (wchar_t)*p;
  // The name lives on the process heap and is ours to free.
  HeapFree(GetProcessHeap(), 0, name);
  while (!form.empty() && form.back() == L'\\')
    form.pop_back();
  return form;
}
