#pragma once
// ADDRESSFILTER: the address filter of Zstandard entries that hold Windows
// programs. x86 code names the target of a call or a jump, and x86-64 code
// also the data it loads, as a distance from the instruction; the filter
// turns these into positions in the file, so that the many calls of one
// function carry the same bytes and compress as repeats. It keeps the file's
// size and is undone exactly (the archive reader's header gives the rule).
//
// Both directions stream: Run converts the bytes given from where the last
// call stopped and returns how many leading bytes are final; the others (at
// most MAXPENDING) must come again at the start of the next call's bytes.

#include <cstddef>

class ADDRESSFILTER {
public:
  enum KIND : unsigned char { NONE = 0, X86 = 1, X64 = 2 };
  static constexpr size_t MAXPENDING = 6;

  ADDRESSFILTER(KIND kind, bool encode) : Kind(kind), Encode(encode) {}
  // last: the file ends with these bytes; then all of them are final.
  size_t Run(unsigned char* data, size_t length, bool last);

  // The filter for a file that starts with these bytes (at least its first
  // 4 KiB, or all of a shorter file): X86 or X64 for a PE image of that
  // machine, else NONE.
  static KIND Of(const unsigned char* data, size_t length);

private:
  KIND Kind;
  bool Encode;
  unsigned long long Position = 0; // of the first byte of the next call's data in the file
};
