/*
 * Turns the raw name bytes of a ZIP entry into a name in an ANSI code page. Text that is pure
 * ASCII is copied as it stands; anything else goes through UTF-16, decoded either as UTF-8 or
 * through the table for code page 437. The result tells whether the name survived the trip, so a
 * caller can tell an exact name from one with replaced characters.
 */
#include "zipnames.h"

#include <windows.h>

namespace {

// The upper half of code page 437; the lower half is ASCII.
const unsigned short CP437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool IsAscii(const std::string& text)
{
  for (unsigned char c : text)
    if (c >= 128)
      return false;
  return true;
}

} // namespace

bool ZipNameToAnsi(const ZIPENTRY& entry, std::string& ansi, UINT codepage)
{
  // The Unicode name wins over the plain one when present, and is UTF-8 whatever the entry's flag
  // says.
  const std::string& unicode = entry.UnicodeName.empty() ? entry.Name : entry.UnicodeName;
  bool utf8 = entry.Utf8 || !entry.UnicodeName.empty();
  ansi = unicode;
  if (!IsAscii(unicode)) {
    std::wstring wide;
    if (utf8) {
      int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, unicode.data(), (int)unicode.size(), nullptr, 0);
      if (n <= 0) {
        for (char& c : ansi)
          if ((unsigned char)c >= 128)
            c = '?';
        return false;
      }
      wide.resize(n);
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, unicode.data(), (int)unicode.size(), &wide[0], n);
    } else {
      for (unsigned char c : unicode)
        wide.push_back(c < 128 ? (wchar_t)c : (wchar_t)CP437[c - 128]);
    }
    // Separators are changed while the text is still UTF-16: in double-byte code pages such as 932
    // the second byte of a character can be 0x5C, and a bytewise replacement would break it.
    for (wchar_t& c : wide)
      if (c == L'\\')
        c = L'/';
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a missing character would turn into a similar one without
    // setting lossy. The length is passed, so n counts no terminating null.
    int n = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), nullptr, 0, "?", &lossy);
    ansi.assign(n > 0 ? n : 0, '\0');
    if (n > 0)
      WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), &ansi[0], n, "?", &lossy);
    return n > 0 && !lossy;
  }
  for (char& c : ansi)
    if (c == '\\')
      c = '/';
  return true;
}
