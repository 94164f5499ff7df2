#include "install.h"

// Placeholders until the copy page lands.
int CopyPage(SETUPDIALOG&, DATADIALOG&) { return 10781; }
void WriteUninstallEntry(const STRING&) {}
