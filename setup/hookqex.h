#pragma once
// The built-in product hook of QEX, used when no hook library is supplied.

#include "main.h"
#include "strings.h"

namespace SETUP {
int WINAPI NewSetupHookQEX(int code, int number, HWND window1, HWND window2, INT_PTR reference,
                           INT_PTR value);

// The hook's state, for the whole process.
extern STRING QEXOldHome;   // folder of an earlier installation; "" when there is none
extern STRING QEXNewFolder; // destination chosen on the destination page
extern int QEXMigrate;      // 1 when the user agreed to carry the settings over
} // namespace SETUP
