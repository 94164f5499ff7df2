/*
 * Turns UTF-8 text into UTF-16 and back, and UTF-8 paths into the full form that long paths need;
 * empty text gives an empty string.
 */
#include "utf8path.h"

#include <windows.h>

std::wstring Utf8ToWide(const std::string& utf8)
{
  std::wstring wide;
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  if (n > 0) {
    wide.resize(n);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
  }
  return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
  std::string utf8;
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    utf8.resize(n);
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], n, nullptr, nullptr);
  }
  return utf8;
}

std::wstring LongPathOf(const std::string& utf8)
{
  std::wstring wide = Utf8ToWide(utf8);
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  if (wide.empty())
    return wide;
  if (wide.compare(0, 4, L"\\\\?\\") != 0) {
    // This length counts the terminating null, while that of the second call does not, so the
    // resize below cuts it off.
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (!n)
      return std::wstring();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    // \\server\share becomes \\?\UNC\server\share.
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
      wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
      wide = L"\\\\?\\" + full;
  }
  // Seven characters are "\\?\C:\", a drive's root, which must keep its separator.
  while (wide.size() > 7 && wide.back() == L'\\')
    wide.pop_back();
  return wide;
}
