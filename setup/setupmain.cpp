// Process entry of setup.exe: the library's start-up runs the installer.
#include <windows.h>

#include "app.h"
#include "main.h"
#include "unattended.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandtail, int show)
{
  SetSwitchNames(SetupSwitchNames());
  return APP::WinMain(instance, previous, commandtail, show, SetupMain);
}
