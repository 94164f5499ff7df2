#pragma once
// Folders of the program's own below TEMP, each made fresh: created
// exclusively under a unique name, so that nothing planted beforehand can be
// in it.

#include "strings.h"

// The TEMP environment variable; a null STRING when it is not set.
STRING TempFolder();
// A folder below parent named prefix and eight hexadecimal digits that this
// call created itself; a null STRING when none could be made.
STRING MakeFreshFolder(const char* parent, const char* prefix);
