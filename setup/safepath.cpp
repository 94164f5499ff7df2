#include "safepath.h"

#include <cctype>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A digit of a COM or LPT device: 0-9, and the superscripts 1, 2 and 3 of the
// Latin code page, which Windows takes for device numbers too.
bool IsDeviceDigit(unsigned char c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, alone or before a dot; Windows ignores
// blanks after the device name ("NUL .txt" is NUL).
bool IsDeviceName(const char* component, size_t length)
{
  size_t stem = 0;
  while (stem < length && component[stem] != '.')
    stem++;
  while (stem > 0 && component[stem - 1] == ' ')
    stem--;
  if (stem != 3 && stem != 4)
    return false;
  char upper[4];
  for (size_t i = 0; i < 3; i++)
    upper[i] = (char)toupper((unsigned char)component[i]);
  upper[3] = 0;
  if (stem == 3)
    return !strcmp(upper, "CON") || !strcmp(upper, "PRN") || !strcmp(upper, "AUX") || !strcmp(upper, "NUL");
  return (!strcmp(upper, "COM") || !strcmp(upper, "LPT")) && IsDeviceDigit((unsigned char)component[3]);
}

bool IsSafeComponent(const char* component, size_t length)
{
  if (length == 0)
    return false;
  if (length == 1 && component[0] == '.')
    return false;
  if (length == 2 && component[0] == '.' && component[1] == '.')
    return false;
  // Windows drops trailing dots and blanks, so "a." and "a " would name "a".
  char last = component[length - 1];
  if (last == '.' || last == ' ')
    return false;
  return !IsDeviceName(component, length);
}

} // namespace

bool IsSafeRelativePath(const char* name)
{
  if (!name || !*name || IsSeparator(name[0]))
    return false;
  for (const char* p = name; *p; p++)
    if ((unsigned char)*p < 32 || *p == ':' || *p == 127)
      return false;
  const char* start = name;
  for (const char* p = name;; p++) {
    if (*p == '\0' || IsSeparator(*p)) {
      bool trailing = *p != '\0' && p[1] == '\0';
      if (!IsSafeComponent(start, (size_t)(p - start)))
        return false;
      if (*p == '\0' || trailing)
        return true;
      start = p + 1;
    }
  }
}
