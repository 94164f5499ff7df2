#pragma once
// ZIPREADER: the ZIP format. Reads the central directory of one archive once
// (ZIP64 included, a prefix before the archive allowed), keeps the archive
// open and streams the data of single entries, stored, deflated or Zstandard,
// through a ZIPSINK while checking sizes and CRC-32. The archive is a whole
// file or a range of one (an archive stored inside another, read in place).
//
// Zstandard entries (method 93) come in blocks, so that files share what they
// have in common. A block is a run of method 93 entries, in the order of the
// central directory, which is their order in the file (entries of other
// methods may stand between them); each carries the block field in the extra
// field of its local header and central record:
//   ID 0x7A73, data size 4, then the entry's position in its block (4 bytes,
//   little-endian): 0 for the first entry, one more for each entry after it.
// An entry of method 93 without the field is a block of its own (position 0).
// The block's data is one Zstandard frame (RFC 8878) cut at entry bounds: the
// first entry's data starts with the frame header; each entry's data holds the
// frame's bytes from the end of the data of the entry before it to a point
// where the encoder flushed after the entry's last byte, so that decoding the
// data of the entries before it and then its own gives exactly its bytes; the
// last entry's data ends with the frame's end. Sizes and CRC-32 are those of
// each entry's own bytes, as for any method; entries without data (folders,
// empty files) are stored and stand outside blocks. Every entry thus keeps what
// any ZIP tool lists; extracting an entry decodes its block up to it. Frames
// whose window exceeds ZSTDWINDOWLOGMAX are refused before any memory is taken
// for them.
//
// A Zstandard entry that holds a Windows program may carry the filter field:
//   ID 0x7A66, data size 1, then the filter: 1 for 32-bit x86 code, 2 for
//   x86-64 code.
// Its data then decodes to the filtered bytes, of the entry's size, which the
// reader turns back into the file's own (its CRC-32 is that of the file).
// The filter goes through the file once from its start. At each position p
// it looks for the bytes of an instruction that ends in a 32-bit
// little-endian address: E8 or E9 (both filters), FF 15 or FF 25, and 48 to
// 4F followed by 8B, 8D or 89 and a byte b with (b & 0xC7) == 0x05 (only
// filter 2). When all L bytes of such an instruction lie in the file (L is 5,
// 6 or 7), the search goes on at p + L, and if the address's last byte is 00
// or FF, the address a is replaced: with e = (p + L) mod 2^32, the writer
// stores (a + e) and the reader (a - e), each taken mod 2^25 and sign-extended
// from its bit 24 (its last byte again 00 or FF). Otherwise the search goes on
// at p + 1.
// Entries of other methods never carry the field.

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
  unsigned BlockPosition = 0;       // of a Zstandard entry in its block
  unsigned char Filter = 0;         // of a Zstandard entry: ADDRESSFILTER::KIND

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

// Writes the bytes to an open file; Error holds the system's code after a failure.
class ZIPFILESINK : public ZIPSINK {
public:
  explicit ZIPFILESINK(HANDLE file) : File(file) {}
  bool Write(const void* data, size_t length) override;
  DWORD Error = 0;

protected:
  HANDLE File;
  unsigned long long Done = 0; // bytes written
};

const unsigned short ZIPZSTD = 93;        // the method
const unsigned ZIPBLOCKFIELD = 0x7A73;     // the extra field's ID
const unsigned ZIPFILTERFIELD = 0x7A66;    // the filter field's ID
const int ZSTDWINDOWLOGMAX = 25;           // a 32 MiB window at most

// What one thread needs to stream entries: the decoder, its buffers and a view
// of the archive. Several threads extract from one reader at once, each with
// its own ZIPDECODER.
class ZIPDECODER {
public:
  ZIPDECODER();
  ~ZIPDECODER();
  ZIPDECODER(const ZIPDECODER&) = delete;
  ZIPDECODER& operator=(const ZIPDECODER&) = delete;

private:
  friend class ZIPREADER;
  void Unmap();
  const unsigned char* View = nullptr;
  unsigned long long ViewStart = 0, ViewSize = 0; // in the file
  std::vector<unsigned char> In, Out;
  struct z_stream_s* Stream = nullptr;
  struct ZSTD_DCtx_s* Zstd = nullptr;      // made for the first Zstandard entry
  size_t ZstdNext = ~(size_t)0;            // the entry whose data the frame goes on with
  struct ZSTD_DCtx_s* ZstdWhole = nullptr; // for whole blocks into memory (no window of its own)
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
  // The same for the length bytes at offset of an open file; the reader owns
  // the handle from now on. path names the file, for the log and to tell
  // whether it lies on a fixed disk.
  bool Open(HANDLE file, unsigned long long offset, unsigned long long length, const char* path);
  const std::vector<ZIPENTRY>& Entries() const { return List; }

  // Streams entry index into sink. False with a log line naming the entry and
  // the cause: encrypted, unsupported method, damaged or truncated data, a size
  // or CRC that does not match, or a sink that failed.
  bool Extract(size_t index, ZIPSINK& sink);
  // The same through a decoder of the caller's, without a log line: null on
  // success, else the cause. Safe on several threads at once, each with its
  // own decoder, while the reader stays open.
  const char* Extract(size_t index, ZIPSINK& sink, ZIPDECODER& decoder) const;
  // Zstandard blocks as a whole. NOENTRY: there is none.
  static constexpr size_t NOENTRY = ~(size_t)0;
  // The first entry of the block of entry index, and of the block after the block starting at first.
  size_t BlockStart(size_t index) const;
  size_t NextBlock(size_t first) const;
  // Decodes the block that starts at entry first whole into out, sized by its
  // entries' stated sizes (at most limit bytes), and checks each entry's size
  // and CRC; entries receives the block's entries, in order, whose bytes follow
  // one another in out. False, without a log line, when the block is larger
  // than limit, there is no memory for it, or it is damaged: its entries are
  // then extracted one by one, which tells why. Safe on several threads, as
  // Extract with a decoder.
  bool DecodeBlock(size_t first, size_t limit, std::vector<unsigned char>& out, std::vector<size_t>& entries,
                   ZIPDECODER& decoder) const;
  // The file offset of a stored entry's data (the range's own offset
  // included); false when the entry is not stored or its header is damaged.
  bool StoredData(size_t index, unsigned long long& offset);

private:
  void Close();
  bool ReadAt(unsigned long long offset, void* buffer, size_t length) const;
  // Where the entry's data starts, or null with the cause.
  const char* DataStart(const ZIPENTRY& entry, unsigned long long& start, ZIPDECODER& decoder) const;
  // length bytes of the archive at offset (at most the buffer size), valid until the
  // decoder's next call: from a view of the mapped archive, else read into its
  // buffer; null when the archive ends before.
  const unsigned char* Data(unsigned long long offset, size_t length, ZIPDECODER& decoder) const;
  bool ReadDirectory(unsigned long long start, unsigned long long size, unsigned long long count);
  // Both return null on success, else the cause.
  const char* Inflate(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc,
                      ZIPDECODER& decoder) const;
  const char* Copy(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc,
                   ZIPDECODER& decoder) const;
  // A Zstandard entry: its block is decoded from the decoder's place in it, or
  // from the block's start, up to the entry.
  const char* Unzstd(size_t index, ZIPSINK& sink, unsigned& crc, ZIPDECODER& decoder) const;
  const char* UnzstdOne(size_t index, ZIPSINK& sink, unsigned& crc, ZIPDECODER& decoder) const;

  HANDLE File = INVALID_HANDLE_VALUE;
  HANDLE Mapping = nullptr;
  unsigned long long Base = 0, Size = 0;         // the archive's range of the file
  std::string Path;
  unsigned long long DirectoryStart = 0; // entry data must end before it
  std::vector<ZIPENTRY> List;
  ZIPDECODER Own; // the decoder of Extract without one
  // Per entry: the Zstandard entries before and after it; NOENTRY for none.
  std::vector<size_t> BlockPrevious, BlockFollowing;
};
