#pragma once
// The built-in product hook of QEX, used when no hook library is supplied.

#include "main.h"

namespace SETUP {
int WINAPI NewSetupHookQEX(int code, int number, HWND window1, HWND window2, INT_PTR reference,
                           INT_PTR value);
} // namespace SETUP
