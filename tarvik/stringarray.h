#pragma once
// STRINGARRAY: a DYNARRAY that reads text files line by line and splits texts
// into fields. HASH: the key/value table behind every configuration file, with
// the reading and writing of key/value files.

#include "dynarray.h"

class STRINGARRAY : public DYNARRAY {
public:
  STRINGARRAY() = default;
  // The fields of text between any of the separator bytes: adjacent separators
  // give empty items, "" gives one empty item, a null text none.
  STRINGARRAY(const STRING& text, const char* separators);
  STRINGARRAY(const STRINGARRAY& other);
  STRINGARRAY& operator=(const STRINGARRAY& other);
  ~STRINGARRAY() override = default;

  // flags bit 0: difference of the integer values; otherwise byte-wise order
  // of the texts as unsigned bytes (-1, 0, 1).
  int Compare(const STRING* a, const STRING* b, int flags) override;

  // Inserts the lines of a text file (CR LF or LF, any length) at positions
  // 0, 1, 2 ... ahead of the items already held, each passed through Unescape
  // when unescape is non-zero. Returns the number of lines, 0 when the file
  // cannot be opened.
  int Load(const char* filename, int unescape = 0);
};

// Table from case-insensitive keys to STRING values, kept sorted by key
// (CompareNoCase order). Keys that a file brings twice stay next to each other
// in file order; lookups find the first.
class HASH {
public:
  int Handle = 0;     // the "#Handle" line; 0 when absent
  int Reserved = 0;
  bool LockTable = false; // when set, a lookup that inserts reports "!this->LockTable"
  STRING Key;         // the "#Key" line; null when absent

  HASH() = default;
  virtual ~HASH() = default;
  HASH(const HASH&) = delete;
  HASH& operator=(const HASH&) = delete;

  // The value of key, owned by the table. A missing key is inserted at its
  // sorted place with a null value, so reading a key adds it.
  STRING& operator[](const char* key);
  // Position of the first entry with this key, or -1; inserts nothing.
  int IndexOf(const char* key);
  bool Exists(const char* key) { return IndexOf(key) != -1; }
  // Removes the first entry with this key; false when there is none.
  bool Delete(const char* key);
  // Copies of all keys in table order.
  STRINGARRAY Keys();

  // Entry access by position (0 to Count() - 1), for visiting duplicates.
  int Count();
  STRING KeyAt(int i);
  STRING* ValueAt(int i); // changeable in place; nullptr outside the table
  void Clear();

  // Replaces the whole table by a key/value file; 1, or 0 when the file cannot
  // be read (the table then stays as it was).
  int Load(const char* filename);
  // Writes the table as a key/value file; 1, or 0 when it cannot be written.
  int Save(const char* filename);

  // The key/value file text of the table, and the table of a key/value text.
  STRING ToText();
  void FromText(const STRING& text);

private:
  STRINGARRAY keys;   // sorted without regard to case
  STRINGARRAY values; // values item i belongs to keys item i

  int Search(const char* key, bool* found);
};
