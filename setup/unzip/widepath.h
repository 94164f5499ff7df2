#pragma once
// Paths for the wide file functions: the ANSI text the installer works with,
// made absolute and put in the "\\?\" form, so that names of any length work.

#include <string>

// Texts in a code page (CP_ACP, CP_UTF8) and back.
std::wstring TextToWide(const std::string& text, unsigned codepage);
std::string WideToText(const std::wstring& wide, unsigned codepage);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);

// The full path of a path in codepage in "\\?\" (or "\\?\UNC\") form, "/" turned
// into "\" and no trailing separator; empty when the path cannot be resolved.
std::wstring LongPath(const std::string& path, unsigned codepage = 0 /* CP_ACP */);

// Under Wine, the "\\?\unix\" form of a long path: its Unix path, "\" between
// the levels. A new name below it is taken as written, sparing the search for
// the same name in another case that Wine makes for every new Windows name (it
// reads the whole folder). Empty outside Wine and when the Unix path is not
// plain ASCII.
std::wstring UnixForm(const std::wstring& longpath);
