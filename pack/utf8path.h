#pragma once
// UTF-8 texts for the wide file functions, so that any name on the disk is kept.

#include <windows.h>

#include <string>

#include "unzip/widepath.h"

inline std::wstring Utf8ToWide(const std::string& utf8) { return TextToWide(utf8, CP_UTF8); }
inline std::string WideToUtf8(const std::wstring& wide) { return WideToText(wide, CP_UTF8); }

// The full path of a UTF-8 path in "\\?\" (or "\\?\UNC\") form, "/" turned into
// "\", no trailing separator; empty when the path cannot be resolved.
inline std::wstring LongPathOf(const std::string& utf8) { return LongPath(utf8, CP_UTF8); }
