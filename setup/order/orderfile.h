#pragma once
// order.cfg and the price lists on disk: loading with the language variants
// applied, and saving order.cfg so that everything it held is kept and only
// the customer's entries change.

#include <windows.h>

#include "strings.h"

// Loads order.cfg (or another file) into OrderTable with language variants and
// defaults applied and remembers the file's lines for saving; 0 when it could
// not be read (the table is then empty apart from the defaults).
int LoadOrderTable(const char* filename);
// Takes over the customer's entries of a file that SaveOrderTable wrote; 0
// when it could not be read (the table then stays as it was).
int LoadCustomerEntries(const char* filename);
// Loads a price list into DistributorTable with language variants and the
// defaults of ArtNo and Rule; 0 when it could not be read (the table is empty).
int LoadDistributorTable(const char* filename);

// The file text to save: the lines order.cfg was loaded with, the customer's
// entries taken over from the table, card data never written.
STRING OrderFileText(const STRING& loaded);
// Writes the text to a temporary file beside filename and renames it over the
// old file. 1 on success; 0 with *error set to a text for the user otherwise,
// the old file untouched. A read-only or locked file is refused.
int SaveOrderTable(const char* filename, STRING* error);
// The first half of the save: the temporary file's path, or a null STRING
// when it could not be written.
STRING WriteOrderTemp(const char* filename, DWORD* code);
