#pragma once
// Plain text on paper as the installer prints it (licence, order): Courier New
// 12 pt, margins 25, 25, 15 and 20 mm, document name "ORDER".

#include <windows.h>

#include "strings.h"

// The printer is chosen in the print dialog owned by owner (or the default
// printer when usedefault is set); 1 when printed, 0 when cancelled or failed.
int PrintPlainText(HWND owner, const STRING& text, int usedefault);
