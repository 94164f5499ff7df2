#include "install.h"

// Placeholder until the shortcuts page lands.
int ShortcutsPage(SETUPDIALOG&, DATADIALOG&) { return 10781; }
