/*
 * Converts text between UTF-8 and a Windows code page, and finds the first place where a text is
 * malformed, cannot be converted or would read differently. The conversions go through UTF-16 and
 * take the whole text at once. To name the character at fault, the text is walked one character at
 * a time, each converted alone until one fails or comes back changed.
 */
#include "packtext.h"

#include <windows.h>

#include <cstdio>

#include "utf8path.h"

namespace {

// Length of the UTF-8 sequence that starts with byte c; 0 for a byte no sequence starts with.
int SequenceLength(unsigned char c)
{
  if (c < 0x80) return 1;
  // C0 and C1 could start only overlong forms, and bytes above F4 only code points beyond
  // U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// The characters of a UTF-8 text, each as its own UTF-8 bytes.
template <typename VISIT> bool EachCharacter(const std::string& utf8, VISIT visit)
{
  for (size_t i = 0; i < utf8.size();) {
    int n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    // A stray byte passes as one character, so that the walk moves on.
    if (n == 0) n = 1;
    if (!visit(utf8.substr(i, n))) return false;
    i += n;
  }
  return true;
}

bool Convert(const std::wstring& wide, unsigned codepage, std::string& bytes)
{
  bytes.clear();
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  // This call only measures. WC_NO_BEST_FIT_CHARS makes a character with a mere look-alike in the
  // code page count as lost.
  int n = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                              0, nullptr, &lossy);
  if (n <= 0) return false;
  bytes.resize(n);
  WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &bytes[0], n,
                      nullptr, &lossy);
  // After a loss bytes still holds the text, with default characters in it, so callers must go by
  // the result.
  return !lossy;
}

} // namespace

long FirstBadUtf8(const std::string& text)
{
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int n = SequenceLength(c);
    if (n == 0 || i + n > text.size()) return static_cast<long>(i);
    for (int k = 1; k < n; k++)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return static_cast<long>(i);
    unsigned char next = n > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
        (c == 0xF4 && next >= 0x90))
      return static_cast<long>(i);
    i += n;
  }
  return -1;
}

bool ToCodePage(const std::string& utf8, unsigned codepage, std::string& bytes, std::string* missing)
{
  if (Convert(Utf8ToWide(utf8), codepage, bytes)) return true;
  if (missing) {
    missing->clear();
    EachCharacter(utf8, [&](const std::string& c) {
      std::string one;
      if (Convert(Utf8ToWide(c), codepage, one)) return true;
      *missing = c;
      return false;
    });
  }
  return false;
}

std::string FromCodePage(const std::string& bytes, unsigned codepage)
{
  std::wstring wide;
  int n = MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n > 0) {
    wide.resize(n);
    MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  }
  return WideToUtf8(wide);
}

std::string CharacterName(const std::string& utf8)
{
  std::wstring wide = Utf8ToWide(utf8);
  unsigned long point = wide.empty() ? 0 : wide[0];
  // A surrogate pair is joined: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex).
  if (wide.size() >= 2 && point >= 0xD800 && point < 0xDC00)
    point = 0x10000 + ((point - 0xD800) << 10) + (wide[1] - 0xDC00);
  char code[16];
  snprintf(code, sizeof code, "U+%04lX", point);
  return "`" + utf8 + "` (" + code + ")";
}

std::string ShownDifferently(const std::string& utf8, unsigned written, unsigned read, std::string& shown)
{
  std::string different;
  EachCharacter(utf8, [&](const std::string& c) {
    if (static_cast<unsigned char>(c[0]) < 0x80) return true;
    std::string bytes;
    // A character that written lacks is passed over here; ToCodePage reports those through
    // missing.
    if (!ToCodePage(c, written, bytes)) return true;
    std::string seen = FromCodePage(bytes, read);
    // With written 1252 and read 1251, "à" is stored as E0 and seen as a Cyrillic letter, so it is
    // the one returned.
    if (seen == c) return true;
    different = c;
    shown = seen;
    return false;
  });
  return different;
}
