#pragma once
// Relative names that come from archives, setup.cfg and the registry, checked
// before they are joined to a folder: a name that passes stays inside it.

// False for an empty name, an empty, "." or ".." component, a leading separator,
// a drive letter or ":" anywhere, a control character, a reserved device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without extension) or a
// component ending in a dot or blank. "\" and "/" both separate. A trailing
// separator (a folder entry) is allowed.
bool IsSafeRelativePath(const char* name);
