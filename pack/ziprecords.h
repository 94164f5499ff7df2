#pragma once
// The ZIP format's records for the writer: an entry's local header and central
// directory record, and the end of the central directory, in their ZIP64 forms
// when a size, an offset or the entry count needs them.

#include <string>

struct ZIPRECORD {
  std::string Name;                 // UTF-8, "/"-separated; a folder's ends with "/"
  unsigned short Method = 0;        // 0 stored, 8 deflated, 93 Zstandard
  unsigned BlockPosition = 0;       // of a Zstandard entry in its block (the block field)
  unsigned char Filter = 0;         // of a Zstandard entry: ADDRESSFILTER::KIND (the filter field)
  unsigned Crc = 0;
  unsigned long long Size = 0;
  unsigned long long CompressedSize = 0;
  unsigned long long Offset = 0;    // of the local header
  unsigned DosTime = 0;             // date in the high word, time in the low word
  unsigned long long FileTime = 0;  // UTC, 100 ns since 1601
  unsigned Attributes = 0;          // MS-DOS attributes (read-only, hidden, folder)
};

const unsigned long long ZIP32LIMIT = 0xFFFFFFFFULL; // this and above only in ZIP64 fields

// The local header. Its length depends only on the name, Size, the time and the filter,
// so a header written before the entry's data can be rewritten in place.
std::string LocalHeader(const ZIPRECORD& record);
std::string CentralRecord(const ZIPRECORD& record);
// The end of the central directory that starts at offset and holds count records.
std::string EndOfDirectory(unsigned long long count, unsigned long long offset, unsigned long long size);

// DOS date and time of a FILETIME (UTC) as local time, or as UTC itself when
// utc is set; clamped to the years 1980 to 2107 that the field can hold.
unsigned DosTimeOf(unsigned long long filetime, bool utc);
// Seconds since 1970 to a FILETIME.
unsigned long long FileTimeOfUnix(long long seconds);
