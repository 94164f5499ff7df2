/*
 * Turns texts and files into lists of strings and into a sorted key/value table. HASH keeps two
 * parallel arrays, where the item at a position in values belongs to the key at that position in
 * keys, so an insertion or deletion is made in both. Lookups go through the binary search in
 * Search, which depends on the keys staying sorted. Load and Save pass through FromText and
 * ToText, which mirror each other. Where both arrays are locked, keys comes before values; keep
 * that order, or two threads could block each other.
 */
#include "stringarray.h"
#include "ovalo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <share.h>
#include <vector>

// ---------------------------------------------------------------- STRINGARRAY

STRINGARRAY::STRINGARRAY(const STRING& text, const char* separators)
{
  if (!text.NotNull()) return;
  const char* p = text;
  const int n = text.Length();
  const char* seps = separators ? separators : "";
  const size_t nseps = strlen(seps);
  int start = 0;
  // The end of the text counts as a last separator, so the final field is added too: "a,,b" split
  // at "," gives "a", "" and "b".
  for (int i = 0; i <= n; i++) {
    // The search covers nseps bytes without the terminating zero, so a zero byte in the text does
    // not split it.
    if (i < n && !memchr(seps, p[i], nseps)) continue;
    STRING field;
    field.Make(i - start, p + start);
    Add(field);
    start = i + 1;
  }
}

STRINGARRAY::STRINGARRAY(const STRINGARRAY& other) : DYNARRAY()
{
  CopyFrom(other);
}

STRINGARRAY& STRINGARRAY::operator=(const STRINGARRAY& other)
{
  if (&other != this) CopyFrom(other);
  return *this;
}

int STRINGARRAY::Compare(const STRING* a, const STRING* b, int flags)
{
  // The integer values 7 and 12 give -5, not -1: callers may rely on the sign alone.
  if (flags & 1) return static_cast<int>(*a) - static_cast<int>(*b);
  const char* x = NullGuard(a->Buffer, "strcmp p1");
  const char* y = NullGuard(b->Buffer, "strcmp p2");
  int rc = strcmp(x ? x : "", y ? y : ""); // strcmp orders bytes as unsigned char
  return rc < 0 ? -1 : rc > 0 ? 1 : 0;
}

int STRINGARRAY::Load(const char* filename, int unescape)
{
  LogPrintf("STRINGARRAY::Load %s\n", NullGuard(filename, "STRINGARRAY::Load"));
  int n = 0;
  // Text mode turns CR LF into LF and stops at 0x1A; other writers are kept out.
  FILE* f = filename ? _fsopen(filename, "r", _SH_DENYWR) : nullptr;
  if (f) {
    constexpr size_t piece = 32768;
    std::unique_ptr<char[]> buf(new char[piece]);
    // Lives across the pieces, so a line that crosses a 32768-byte boundary is put together from
    // both sides.
    STRING line{BLOCKSIZE(256)};
    line.MakeNotNull();
    ARRAYLOCK lock(*this);
    auto insert = [&] {
      // n is the insert position and the line count in one, which keeps file order ahead of the
      // older items.
      InsertAt(n++, unescape ? line.Unescape(0) : line);
      line.Truncate(0);
    };
    size_t got;
    while ((got = fread(buf.get(), 1, piece, f)) > 0) {
      // Pieces are split by length, so a zero byte inside a line loses nothing.
      const char* p = buf.get();
      const char* end = p + got;
      while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lf) {
          line.AppendBytes(p, end - p);
          break;
        }
        line.AppendBytes(p, lf - p);
        insert();
        p = lf + 1;
      }
    }
    // A last line without LF still counts, while a closing LF adds no empty line: "a\nb" and
    // "a\nb\n" both give 2.
    if (line.Length() > 0) insert();
    fclose(f);
  }
  LogPrintf("STRINGARRAY::Load returns %d\n", n);
  return n;
}

// ----------------------------------------------------------------------- HASH

namespace {

// Order of keys: case-insensitive, as the table keeps them.
inline int KeyOrder(const char* a, const char* b) { return CompareNoCase(a, b, 0); }

// Stands in for a value that could not be inserted (out of memory), so that
// operator[] always has something to return.
STRING spareValue;

// Appends to a text that may grow large: the room doubles, where a STRING on
// its own would grow by fixed steps beyond its largest block size.
void AppendBytes(STRING& text, const char* bytes, int len)
{
  if (len <= 0) return;
  // One more for the terminating zero.
  const int need = text.Length() + len + 1;
  if (text.BufLen < need) {
    const int old = text.Length();
    // With BufLen 4096, 4000 bytes held and 200 to add, need is 4201 and the room becomes 8192.
    // The sum is made in long long because the doubled size may not fit an int.
    long long room = std::max<long long>(need, text.BufLen * 2LL);
    if (room > 0x7fff0000) room = need;
    text.Make(static_cast<int>(room), nullptr);
    // Make was given the enlarged length, so the text is set back to its old one before the new
    // bytes follow.
    text.Truncate(old);
  }
  text.AppendBytes(bytes, len);
}

void AppendString(STRING& text, const STRING& piece)
{
  if (piece.NotNull()) AppendBytes(text, piece.Buffer, piece.Length());
}

void AppendString(STRING& text, const char* piece) { AppendBytes(text, piece, static_cast<int>(strlen(piece))); }

} // namespace

// Lower bound: the first key not less than key. Keys are always sorted, so
// this is the place where a scan from the front would stop.
int HASH::Search(const char* key, bool* found)
{
  // The caller holds the lock on keys, so the position stays valid after the return. With keys a,
  // c, e a search for d ends at 2 with found false, which is where d has to be inserted; of equal
  // keys the first is returned.
  int lo = 0, hi = keys.ItemCount;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (KeyOrder(keys.ppItems[mid]->Buffer, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < keys.ItemCount && KeyOrder(keys.ppItems[lo]->Buffer, key) == 0;
  return lo;
}

STRING& HASH::operator[](const char* key)
{
  ARRAYLOCK klock(keys);
  bool found;
  int i = Search(key, &found);
  if (!found) {
    // Reports only: whatever the answer, the key is inserted.
    if (LockTable) ASSERTINFO(!this->LockTable, key);
    keys.InsertAt(i, STRING(key));
    ARRAYLOCK vlock(values);
    values.InsertAt(i, STRING());
  }
  ARRAYLOCK vlock(values);
  // Checked against both arrays, since either insertion may have failed.
  STRING* value = i < values.ItemCount && i < keys.ItemCount ? values.ppItems[i] : nullptr;
  if (!value) {
    // Emptied first, so that nothing a former caller stored in it shows up here.
    spareValue.Free();
    return spareValue;
  }
  return *value;
}

int HASH::IndexOf(const char* key)
{
  ARRAYLOCK klock(keys);
  bool found;
  int i = Search(key, &found);
  return found ? i : -1;
}

// Scans from the front and stops at the first match, so of several equal keys one is removed per
// call.
bool HASH::Delete(const char* key)
{
  ARRAYLOCK klock(keys);
  for (int i = 0; i < keys.ItemCount; i++) {
    if (CompareNoCase(keys.ppItems[i]->Buffer, key, 1) != 0) continue;
    keys.DeleteAt(i);
    ARRAYLOCK vlock(values);
    values.DeleteAt(i);
    return true;
  }
  return false;
}

STRINGARRAY HASH::Keys()
{
  ARRAYLOCK klock(keys);
  return STRINGARRAY(keys);
}

int HASH::Count() { return keys.Count(); }

STRING HASH::KeyAt(int i)
{
  ARRAYLOCK klock(keys);
  if (i < 0 || i >= keys.ItemCount) {
    keys.Get(i); // reports the bad position
    return STRING();
  }
  return *keys.ppItems[i];
}

STRING* HASH::ValueAt(int i)
{
  // operator[] and Delete take this lock before they shift positions, so i keeps its meaning
  // during the call.
  ARRAYLOCK klock(keys);
  return values.Get(i);
}

// Handle, Key and LockTable stay as they are; FromText is what resets them.
void HASH::Clear()
{
  ARRAYLOCK klock(keys);
  ARRAYLOCK vlock(values);
  keys.Clear();
  values.Clear();
}

STRING HASH::ToText()
{
  ARRAYLOCK klock(keys);
  ARRAYLOCK vlock(values);
  STRING text{BLOCKSIZE(4096)};
  text.MakeNotNull();
  // 0 is left out, as FromText takes a missing line for 0.
  if (Handle != 0) text.AppendFormat("#Handle=%d\n", Handle);
  if (Key.NotNull()) {
    // Read back through Unescape like every value, so it is written escaped.
    AppendString(text, "#Key=");
    AppendString(text, Key.Escape("={}"));
    AppendString(text, "\n");
  }
  for (int i = 0; i < keys.ItemCount; i++) {
    AppendString(text, *keys.ppItems[i]);
    AppendString(text, "=");
    const STRING& value = *values.ppItems[i];
    if (value.Flags & STRINGFLAG_BASE64) {
      // Together with the "=" already written the line reads key=={{...}}. Other values have "="
      // and braces escaped, so FromText can tell the two forms apart.
      AppendString(text, "={{");
      AppendString(text, value.ToBase64(0));
      AppendString(text, "}}");
    } else if (value.NotNull()) {
      // A null value writes nothing after "=" and comes back as an empty text, not as null.
      AppendString(text, value.Escape("={}"));
    }
    AppendString(text, "\n");
  }
  return text;
}

void HASH::FromText(const STRING& text)
{
  // The lines are collected here first, so the old table stays in place and unlocked while the
  // text is parsed.
  std::vector<std::unique_ptr<STRING>> pkeys, pvalues;
  int handle = 0;
  STRING key;
  const char* p = text.NotNull() ? text.Buffer : "";
  const char* end = p + text.Length();
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
    const char* lineend = lf ? lf : end;
    const int len = static_cast<int>(lineend - p);
    // The first "=" splits the line; later ones belong to the value.
    const char* eq = static_cast<const char*>(memchr(p, '=', len));
    if (len > 0 && !eq) {
      STRING item;
      item.Make(len, p);
      AssertCheck(0, "item.Find(\"=\")", __FILE__, __LINE__, item, 0);
    } else if (len > 0) {
      std::unique_ptr<STRING> k(new STRING);
      k->Make(static_cast<int>(eq - p), p);
      STRING raw;
      raw.Make(static_cast<int>(lineend - eq - 1), eq + 1);
      std::unique_ptr<STRING> v(new STRING);
      const int rl = raw.Length();
      // Five is the length of the two marks together. "={{QUJD}}" has 9 bytes, so the 4 from
      // offset 3 are decoded, giving "ABC".
      if (rl >= 5 && memcmp(raw.Buffer, "={{", 3) == 0 && memcmp(raw.Buffer + rl - 2, "}}", 2) == 0) {
        *v = raw.Mid(3, rl - 5).FromBase64();
        // Makes ToText write the value as Base64 again.
        v->Flags |= STRINGFLAG_BASE64;
      } else {
        *v = raw.Unescape(0);
      }
      v->MakeNotNull();
      if (CompareNoCase(*k, "#Handle", 1) == 0) {
        handle = static_cast<int>(*v);
      } else if (CompareNoCase(*k, "#Key", 1) == 0) {
        key = *v;
      } else {
        pkeys.push_back(std::move(k));
        pvalues.push_back(std::move(v));
      }
    }
    // For a last line without LF this lies beyond end, which stops the loop.
    p = lineend + 1;
  }

  // A stable sort keeps keys that the file brings twice in file order.
  std::vector<int> order(pkeys.size());
  // Positions are sorted instead of the items, so that each key keeps its value.
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return KeyOrder(pkeys[a]->Buffer, pkeys[b]->Buffer) < 0; });

  ARRAYLOCK klock(keys);
  ARRAYLOCK vlock(values);
  keys.Clear();
  values.Clear();
  keys.Reserve(static_cast<int>(order.size()));
  values.Reserve(static_cast<int>(order.size()));
  for (int i : order) {
    // Add follows the sorted order, which gives Search the order it needs without a search per
    // key.
    keys.Add(*pkeys[i]);
    values.Add(*pvalues[i]);
  }
  Handle = handle;
  Reserved = 0;
  LockTable = false;
  Key = key;
}

int HASH::Load(const char* filename)
{
  LogPrintf("HASH::Load %s\n", NullGuard(filename, "HASH::Load"));
  STRING text;
  // The table is touched only after the whole file was read, so a failed load leaves it unchanged.
  int rc = filename && text.Load(filename, "r") ? 1 : 0;
  if (rc) FromText(text);
  LogPrintf("HASH::Load returns\n");
  return rc;
}

int HASH::Save(const char* filename)
{
  LogPrintf("HASH::Save %s\n", NullGuard(filename, "HASH::Save"));
  int rc = filename && ToText().Save(filename, "w") ? 1 : 0;
  LogPrintf("HASH::Save returns\n");
  return rc;
}
