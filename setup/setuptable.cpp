// The setup table and the list syntax of its values.

#include "setuptable.h"

#include "osys.h"

STRING& TableValue(HASH& table, const char* key, const char* defaultvalue)
{
  STRING& value = table[key];
  // A key that was looked up before without a default holds a null value:
  // that counts as absent too.
  if (!value.NotNull() && defaultvalue) value = defaultvalue;
  return value;
}

STRING& SetupValue(const char* key, const char* defaultvalue) { return TableValue(SetupTable, key, defaultvalue); }

void ApplyLanguageKeys(HASH& table)
{
  STRING suffix = OSYS::GetStringFromResource(2980);
  STRINGARRAY keys = table.Keys();
  for (int i = 0; i < keys.Count(); i++) {
    STRING key = *keys.Get(i);
    if (!key.Find(".")) continue;
    int stem = key.Length() - suffix.Length();
    if (suffix.Length() > 0 && stem >= 0 && CompareNoCase(key.Mid(stem), suffix, 1) == 0) {
      STRING value = table[key];
      table[key.Left(stem)] = value;
    }
    table.Delete(key);
  }
}

STRINGARRAY ListItems(const STRING& list)
{
  STRINGARRAY items(list, "|");
  for (int i = items.Count(); i-- > 0;)
    if (items.Get(i)->Length() == 0) items.DeleteAt(i);
  return items;
}

STRING ItemField(const STRING& item, int n) { return item.Token(n, ";"); }
