#pragma once
// The maker writes every text in UTF-8; setup.exe reads its texts in the
// Windows code page of each language. Conversions between the two, and the
// character a code page lacks, for the messages.

#include <string>

// Offset of the first byte that does not belong to well-formed UTF-8; -1 when the text is UTF-8.
long FirstBadUtf8(const std::string& text);

// The UTF-8 text in codepage. False when the code page cannot hold one of its
// characters; missing then holds the first such character (UTF-8).
bool ToCodePage(const std::string& utf8, unsigned codepage, std::string& bytes, std::string* missing = nullptr);
// Bytes of codepage as UTF-8.
std::string FromCodePage(const std::string& bytes, unsigned codepage);

// A character for a message: "`à` (U+00E0)".
std::string CharacterName(const std::string& utf8);

// The first character of text that codepage 'written' and codepage 'read'
// show differently (the bytes written in one and read in the other); empty
// when they agree. shown receives what the reader sees.
std::string ShownDifferently(const std::string& utf8, unsigned written, unsigned read, std::string& shown);
