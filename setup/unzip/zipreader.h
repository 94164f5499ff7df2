#pragma once
// ZIPREADER: the ZIP format. Reads the central directory of one archive once
// (ZIP64 included, a prefix before the archive allowed), keeps the archive
// open and streams the data of single entries, stored or deflated, through a
// ZIPSINK while checking sizes and CRC-32.

#include <windows.h>

#include <string>
#include <vector>

struct ZIPENTRY {
  std::string Name;                 // as stored: code page 437, or UTF-8 when Utf8
  bool Utf8 = false;
  std::string UnicodeName;          // UTF-8 form from a Unicode path extra field; empty when none
  unsigned short Flags = 0;
  unsigned short Method = 0;
  unsigned short MadeBy = 0;        // high byte: the system that made the entry
  unsigned Crc = 0;
  unsigned DosTime = 0;             // date in the high word, time in the low word
  unsigned ExternalAttributes = 0;
  unsigned long long CompressedSize = 0;
  unsigned long long Size = 0;
  unsigned long long Offset = 0;    // of the local header, prefix included
  unsigned long long ModifiedUtc = 0; // FILETIME from an extra field; 0 when none

  bool IsFolder() const { return !Name.empty() && (Name.back() == '/' || Name.back() == '\\'); }
  bool ReadOnly() const;
  bool Hidden() const;
  FILETIME Modified() const; // UTC
};

// Receives an entry's bytes in order; false stops the extraction.
class ZIPSINK {
public:
  virtual ~ZIPSINK() = default;
  virtual bool Write(const void* data, size_t length) = 0;
};

class ZIPREADER {
public:
  ZIPREADER();
  ~ZIPREADER();
  ZIPREADER(const ZIPREADER&) = delete;
  ZIPREADER& operator=(const ZIPREADER&) = delete;

  // Opens the archive and reads its central directory; false (with a log line
  // naming the cause) when it is not a readable ZIP archive.
  bool Open(const char* path);
  const std::vector<ZIPENTRY>& Entries() const { return List; }

  // Streams entry index into sink. False with a log line naming the entry and
  // the cause: encrypted, unsupported method, damaged or truncated data, a size
  // or CRC that does not match, or a sink that failed.
  bool Extract(size_t index, ZIPSINK& sink);

private:
  bool ReadAt(unsigned long long offset, void* buffer, size_t length);
  // length bytes of the archive at offset (at most the buffer size), valid until the
  // next call: from a view of the mapped archive, else read into the buffer; null
  // when the archive ends before.
  const unsigned char* Data(unsigned long long offset, size_t length);
  bool ReadDirectory(unsigned long long start, unsigned long long size, unsigned long long count);
  // Both return null on success, else the cause.
  const char* Inflate(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc);
  const char* Copy(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc);

  HANDLE File = INVALID_HANDLE_VALUE;
  HANDLE Mapping = nullptr;
  const unsigned char* View = nullptr;
  unsigned long long ViewStart = 0, ViewSize = 0, Size = 0;
  std::string Path;
  unsigned long long DirectoryStart = 0; // entry data must end before it
  std::vector<ZIPENTRY> List;
  std::vector<unsigned char> In, Out;
  struct z_stream_s* Stream = nullptr;
};
