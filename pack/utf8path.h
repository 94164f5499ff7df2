#pragma once
// UTF-8 texts for the wide file functions, so that any name on the disk is kept.

#include <string>

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// The full path of a UTF-8 path in "\\?\" (or "\\?\UNC\") form, "/" turned into
// "\", no trailing separator; empty when the path cannot be resolved.
std::wstring LongPathOf(const std::string& utf8);
