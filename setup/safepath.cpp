#include "safepath.h"

#include <cctype>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, alone or before a dot.
bool IsDeviceName(const char* component, size_t length)
{
  size_t stem = 0;
  while (stem < length && component[stem] != '.')
    stem++;
  char upper[5] = {0};
  if (stem != 3 && stem != 4)
    return false;
  for (size_t i = 0; i < stem; i++)
    upper[i] = (char)toupper((unsigned char)component[i]);
  if (stem == 3)
    return !strcmp(upper, "CON") || !strcmp(upper, "PRN") || !strcmp(upper, "AUX") ||
           !strcmp(upper, "NUL");
  return (!strncmp(upper, "COM", 3) || !strncmp(upper, "LPT", 3)) && upper[3] >= '1' &&
         upper[3] <= '9';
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
