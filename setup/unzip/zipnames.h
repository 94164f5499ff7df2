#pragma once
// Entry names as the system writes them: UTF-8 (flagged, or from a Unicode
// path extra field) or code page 437, turned into the system's ANSI code page.

#include <string>

#include "zipreader.h"

// The entry's name in the ANSI code page (or the one given), "\" turned into
// "/". False when that code page cannot hold the name (ansi then holds a form
// with "?" for the characters it lacks) or the UTF-8 is malformed.
bool ZipNameToAnsi(const ZIPENTRY& entry, std::string& ansi, UINT codepage = CP_ACP);
