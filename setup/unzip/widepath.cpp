#include "widepath.h"

#include <windows.h>

std::wstring AnsiToWide(const std::string& ansi)
{
  std::wstring wide;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), nullptr, 0);
  if (n > 0) {
    wide.resize(n);
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], n);
  }
  return wide;
}

std::string WideToAnsi(const std::wstring& wide)
{
  std::string ansi;
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    ansi.resize(n);
    WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &ansi[0], n, nullptr, nullptr);
  }
  return ansi;
}

std::wstring LongPath(const std::string& path)
{
  std::wstring wide = AnsiToWide(path);
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  if (wide.empty())
    return wide;
  if (wide.compare(0, 4, L"\\\\?\\") != 0) {
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (!n)
      return std::wstring();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
      wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
      wide = L"\\\\?\\" + full;
  }
  while (wide.size() > 7 && wide.back() == L'\\')
    wide.pop_back();
  return wide;
}
