#pragma once
// Resource numbers of setup.exe itself (the language libraries hold the rest).

#define IDI_SETUP 1      // the installer's icon; icon index 0 of setup.exe
#define IDI_UNINSTALL 2  // removal: uninstall link (index 1) and the feedback page's header
#define IDI_ORDER 3      // the order form's header icon

#define IDB_FINISH 2070  // finish page picture; its pure red shows as the button face

// Built-in licence agreements, used when no licence file lies beside setup.exe.
// RCDATA in code page 1252, without a terminating zero (the size is the length);
// both contain "$PROGRAM" where the product title goes.
#define IDR_LICENCE_ENGLISH 2960
#define IDR_LICENCE_GERMAN 2961
