#include "main.h"

#include "app.h"

int SetupMain(int, char** argv)
{
  LoadLanguageLibrary(argv[0], "setup", "1.00");
  return 0;
}
