#pragma once
// The remove flow: the first stage copies the program into a folder of its
// own below TEMP and restarts from there; the final stage runs the wizard.

// programpath: the executable's full file name. Returns 0.
int UninstallMain(const char* programpath);
