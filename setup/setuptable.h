#pragma once
// Reading the setup table and other key/value tables: defaults, language
// variants and the "|" and ";" lists of their values.

#include "setupstate.h"

// The value of key in table; an absent key is created with defaultvalue (which may be null).
STRING& TableValue(HASH& table, const char* key, const char* defaultvalue = nullptr);
// The same for the setup table.
STRING& SetupValue(const char* key, const char* defaultvalue = nullptr);

// A key ending in "." and the language suffix (string 2980) overrides the plain
// key; every key holding "." is removed.
void ApplyLanguageKeys(HASH& table);

// The non-empty items of a "|" list.
STRINGARRAY ListItems(const STRING& list);
// Field n of an item (fields separated by ";"); a null STRING when absent.
STRING ItemField(const STRING& item, int n);
