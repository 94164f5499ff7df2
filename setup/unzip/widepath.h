#pragma once
// Paths for the wide file functions: the ANSI text the installer works with,
// made absolute and put in the "\\?\" form, so that names of any length work.

#include <string>

std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);

// The full path of an ANSI path in "\\?\" (or "\\?\UNC\") form, "/" turned into
// "\" and no trailing separator; empty when the path cannot be resolved.
std::wstring LongPath(const std::string& path);
