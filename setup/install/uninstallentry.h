#pragma once
// The uninstall entry of the product (WriteUninstallEntry is declared in install.h).

#include "strings.h"

// The publisher's name and web address, written as Publisher and URLInfoAbout.
extern const char* const PublisherName;
extern const char* const PublisherUrl;

// "folder\Setup.exe" -remove "productkey", quotes included.
STRING UninstallCommand(const char* folder, const char* productkey);

// Deletes the uninstall entry of productkey when it holds no value and no
// subkey: opening an entry makes its key, and a key that names no
// installation is not left behind.
void RemoveEmptyUninstallEntry(const char* productkey);
