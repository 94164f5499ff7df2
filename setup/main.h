#pragma once
// The installer's main routine: names the application, loads its language
// library and runs one flow.

// Called once by APP::WinMain with the command line words; returns the exit code.
int SetupMain(int argc, char** argv);
