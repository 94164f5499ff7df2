#include "hookqex.h"

// Placeholder until the product hook lands.
int WINAPI SETUP::NewSetupHookQEX(int, int, HWND, HWND, INT_PTR, INT_PTR) { return 1; }
