/*
 * Reads order.cfg and the price lists into the shared tables and writes the customer's entries
 * back into order.cfg. Saving goes through the text kept from loading, line by line, rather than
 * writing out the table, so order.cfg has to be loaded first for its other lines to survive. The
 * new text goes to a temporary file, which then takes the place of the old one.
 */
#include "order/orderfile.h"

#include "lang/order_ids.h"
#include "order/ordercfg.h"
#include "osys.h"
#include "setuptable.h"
#include "shipment.h"

namespace {

// The lines order.cfg was loaded with, kept for saving.
STRING LoadedText;

// The entries the pages edit; the file keeps everything else as it was.
const char* const kCustomerKeys[] = {
    "DefaultDistributor", "UserName", "UserAddress1", "UserAddress2", "UserCity",
    "UserCountry", "UserPhone", "UserFax", "UserEmail", "UserLicense", "UserComment",
    "UserPayMethod", "UserPayAccount", "UserPayBank", "Amt0", "Amt1", "Amt2", "Amt3", "Amt4", "Amt5",
};
const int kCustomerCount = sizeof kCustomerKeys / sizeof kCustomerKeys[0];

// Never written, not even as a language variant.
bool IsCardKey(const STRING& key)
{
  // Cuts the key at the first dot, so that "UserPayExp.7" is caught like "UserPayExp".
  STRING base = key.Token(0, ".");
  return base == "UserPayCreditcard" || base == "UserPayExp";
}

int CustomerIndex(const STRING& key)
{
  // The position also indexes the written flags in OrderFileText. A key with a language suffix
  // gives -1, so its line is kept as it was.
  for (int i = 0; i < kCustomerCount; i++)
    if (key == kCustomerKeys[i]) return i;
  return -1;
}

void AppendEntry(STRING& text, const char* key, STRING& value)
{
  text.Append(key).Append("=");
  // A null value leaves the key with nothing after "=".
  if (value.NotNull()) text.Append(value.Escape("={}"));
  text.Append("\n");
}

// The lines of a file text; the LF ending the last line starts no line of its own.
STRINGARRAY FileLines(const STRING& text)
{
  STRINGARRAY lines(text, "\n");
  int last = lines.Count() - 1;
  // Without this, each save would add one more empty line at the end.
  if (last >= 0 && lines.Get(last)->Length() == 0) lines.DeleteAt(last);
  return lines;
}

// Lines starting with ";" are comments for whoever edits the file: the
// table never sees them, saving keeps them.
STRING WithoutComments(const STRING& text)
{
  STRING entries{BLOCKSIZE(4096)};
  entries.MakeNotNull();
  STRINGARRAY lines = FileLines(text);
  for (int i = 0; i < lines.Count(); i++) {
    const STRING& line = *lines.Get(i);
    if (line.Length() == 0 || line.Buffer[0] != ';') entries.Append(line).Append("\n");
  }
  return entries;
}

int LoadTable(HASH& table, const char* filename, STRING* raw)
{
  STRING text;
  int ok = filename && Shipment.LoadText(filename, text) ? 1 : 0;
  // Also runs after a failed read, with empty text, so that no entry of an earlier file stays
  // behind.
  table.FromText(ok ? WithoutComments(text) : STRING(""));
  ApplyLanguageKeys(table);
  // Hands out the text with its comments, which saving needs.
  if (raw) *raw = ok ? text : STRING("");
  return ok;
}

} // namespace

int LoadOrderTable(const char* filename)
{
  LogPrintf("ORDER::LoadOrderTable %s\n", NullGuard(filename, "LoadOrderTable"));
  int ok = LoadTable(OrderTable, filename, &LoadedText);
  ApplyOrderDefaults(OrderTable);
  return ok;
}

int LoadCustomerEntries(const char* filename)
{
  LogPrintf("ORDER::LoadCustomerEntries %s\n", NullGuard(filename, "LoadCustomerEntries"));
  // A table of its own keeps the file's other entries out of OrderTable and leaves OrderTable
  // alone when the read fails.
  HASH saved;
  int ok = LoadTable(saved, filename, nullptr);
  for (const char* key : kCustomerKeys)
    if (saved.Exists(key)) OrderTable[key] = saved[key];
  return ok;
}

int LoadDistributorTable(const char* filename)
{
  LogPrintf("ORDER::LoadDistributorTable %s\n", NullGuard(filename, "LoadDistributorTable"));
  int ok = LoadTable(DistributorTable, filename, nullptr);
  SetProductDefaults(DistributorTable, "Rule");
  SetProductDefaults(DistributorTable, "ArtNo");
  return ok;
}

STRING OrderFileText(const STRING& loaded)
{
  STRING text{BLOCKSIZE(4096)};
  text.MakeNotNull();
  bool written[kCustomerCount] = {};
  STRINGARRAY lines = FileLines(loaded);
  for (int i = 0; i < lines.Count(); i++) {
    const STRING& line = *lines.Get(i);
    // A comment line counts as having no "=", so ";UserName=x" is copied and not taken for the
    // entry.
    int eq = line.Length() > 0 && line.Buffer[0] == ';' ? -1 : line.Pos("=");
    STRING key = eq >= 0 ? line.Left(eq) : STRING();
    if (eq >= 0 && IsCardKey(key)) continue;
    int customer = eq >= 0 ? CustomerIndex(key) : -1;
    if (customer >= 0 && !written[customer]) {
      // The customer's entry, under the spelling the file uses.
      AppendEntry(text, key, OrderTable[kCustomerKeys[customer]]);
      written[customer] = true;
      continue;
    }
    text.Append(line).Append("\n");
  }
  // Entries the file had no line for follow at the end.
  for (int i = 0; i < kCustomerCount; i++)
    if (!written[i] && OrderTable.Exists(kCustomerKeys[i]))
      AppendEntry(text, kCustomerKeys[i], OrderTable[kCustomerKeys[i]]);
  return text;
}

STRING WriteOrderTemp(const char* filename, DWORD* code)
{
  STRING temp = STRING(filename) || ".tmp";
  // A read-only file left under this name would otherwise block the write.
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  if (OrderFileText(LoadedText).Save(temp, "w")) return temp;
  *code = GetLastError();
  // Comes after GetLastError, because this call can change the error code.
  DeleteFileA(temp);
  return STRING();
}

int SaveOrderTable(const char* filename, STRING* error)
{
  LogPrintf("ORDER::SaveOrderTable %s\n", NullGuard(filename, "SaveOrderTable"));
  DWORD code = 0;
  DWORD attributes = GetFileAttributesA(filename);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    // Set by hand, as no call has failed here; no temporary file is written in this case.
    code = ERROR_ACCESS_DENIED;
  } else {
    STRING temp = WriteOrderTemp(filename, &code);
    if (temp.NotNull()) {
      // The old file stays complete up to this call. The temporary file lies in the same
      // directory, so the move is a rename.
      if (MoveFileExA(temp, filename, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
      code = GetLastError();
      DeleteFileA(temp);
    }
  }
  STRING text = OSYS::GetStringFromResource(IDS_ORDER_NOT_SAVED);
  text.Replace("$FILE", filename);
  *error = text || "\r\n\r\n" || OSYS::GetErrorText(static_cast<int>(code));
  LogPrintf("ORDER::SaveOrderTable fails: %lu\n", code);
  return 0;
}
