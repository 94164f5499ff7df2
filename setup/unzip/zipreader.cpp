/*
 * Reads ZIP archives, alone or embedded at an offset in a larger file. Open finds the end record,
 * follows it to the central directory, builds the entry list and links the Zstandard entries; the
 * extracting methods rely on all of that. Extract picks a decoder by method, checks the local
 * header through DataStart, pulls compressed bytes through Data and pushes the output to a sink,
 * comparing the CRC at the end. Buffers, mapped view and decompression state live in a ZIPDECODER,
 * so the state carried from one Zstandard entry to the next belongs to the decoder, not the
 * reader. DecodeBlock is the other route: it decodes a whole block into memory at once.
 */
#include "zipreader.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY // the stable output buffer: a whole block is decoded without a window of its own
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

#include "addressfilter.h"
#include "ovalo.h"
#include "peimage.h"

namespace {

// Get32 reads the lowest byte first, so LOCALSIG stands in the archive as the bytes 50 4B 03 04.
const unsigned LOCALSIG = 0x04034b50, CENTRALSIG = 0x02014b50, ENDSIG = 0x06054b50;
const unsigned ZIP64ENDSIG = 0x06064b50, ZIP64LOCATORSIG = 0x07064b50;
// Also the longest piece Data hands out, as its fallback reads into a buffer of this size.
const size_t BUFFERSIZE = 256 * 1024;
// Reading through a mapped view spares a system call per read, which costs much under Wine.
const unsigned long long VIEWSIZE = 16ULL << 20;

// Built byte by byte, because the fields in the archive are little-endian and need not be aligned.
unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned Get32(const unsigned char* p) { return Get16(p) | ((unsigned)Get16(p + 2) << 16); }
unsigned long long Get64(const unsigned char* p) { return Get32(p) | ((unsigned long long)Get32(p + 4) << 32); }

bool OnFixedDisk(const std::string& path)
{
  // Called with no buffer, it returns the size needed including the terminating null. A failure
  // anywhere here counts as not fixed, so the archive is read instead of mapped.
  DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (!n)
    return false;
  std::string full(n, '\0'), volume(n + 1, '\0');
  if (!GetFullPathNameA(path.c_str(), n, &full[0], nullptr) ||
      !GetVolumePathNameA(full.c_str(), &volume[0], (DWORD)volume.size()))
    return false;
  return GetDriveTypeA(volume.c_str()) == DRIVE_FIXED;
}

// Unix seconds to FILETIME (100 ns since 1601).
unsigned long long UnixToFileTime(long long seconds) { return (unsigned long long)(seconds + 11644473600LL) * 10000000ULL; }

// Takes the ZIP64 sizes and offset, and a UTC modification time, from the extra field.
bool ReadExtra(const unsigned char* p, size_t length, ZIPENTRY& entry)
{
  // Each field is an id and a size of two bytes each, then the data. Fewer than four bytes left
  // over are ignored; a field that runs past the end fails the entry.
  while (length >= 4) {
    unsigned id = Get16(p), size = Get16(p + 2);
    if (size > length - 4)
      return false;
    const unsigned char* data = p + 4;
    if (id == 0x0001) {
      // Only the fields whose 32-bit value is saturated are present, in this order.
      size_t used = 0;
      // With Size and Offset saturated but CompressedSize not, Size comes from bytes 0 to 7 and
      // Offset from bytes 8 to 15; the order of this array decides that.
      unsigned long long* fields[] = {&entry.Size, &entry.CompressedSize, &entry.Offset};
      for (unsigned long long* field : fields) {
        if (*field != 0xFFFFFFFFULL)
          continue;
        if (used + 8 > size)
          return false;
        *field = Get64(data + used);
        used += 8;
      }
    } else if (id == 0x5455 && size >= 5 && (data[0] & 1)) {
      // The seconds are signed, hence the cast to int: a time before 1970 stays negative until the
      // shift to 1601. This value replaces an NTFS time read earlier, while the NTFS branch below
      // yields to it, so the order of the fields does not matter.
      entry.ModifiedUtc = UnixToFileTime((int)Get32(data + 1));
    } else if (id == 0x7075 && size >= 5 && data[0] == 1) {
      // Valid only while it belongs to the name it was written with.
      if (Get32(data + 1) == crc32(0, reinterpret_cast<const Bytef*>(entry.Name.data()), (uInt)entry.Name.size()))
        entry.UnicodeName.assign(reinterpret_cast<const char*>(data + 5), size - 5);
    } else if (id == ZIPBLOCKFIELD && size >= 4) {
      entry.BlockPosition = Get32(data);
    } else if (id == ZIPFILTERFIELD && size >= 1) {
      entry.Filter = data[0];
    } else if (id == 0x000a && size >= 32 && Get16(data + 4) == 1 && Get16(data + 6) >= 24 && !entry.ModifiedUtc) {
      // The NTFS field has four reserved bytes, then a tag and its size, then the modification
      // time, already in FILETIME units. 32 is 4 + 4 + 24, the three times of the tag.
      entry.ModifiedUtc = Get64(data + 8);
    }
    p += 4 + size;
    length -= 4 + size;
  }
  return true;
}

} // namespace

bool ZIPENTRY::ReadOnly() const
{
  unsigned system = MadeBy >> 8;
  if (ExternalAttributes & FILE_ATTRIBUTE_READONLY)
    return true;
  // Unix makers keep the mode in the high word: no owner write bit is read-only.
  unsigned mode = ExternalAttributes >> 16;
  // Mode 0100444 has no 0200 bit and is read-only, 0100644 is not. A mode of 0 means that none was
  // recorded and says nothing about writing.
  return system == 3 && mode != 0 && !(mode & 0200);
}

bool ZIPENTRY::Hidden() const { return (ExternalAttributes & FILE_ATTRIBUTE_HIDDEN) != 0; }

FILETIME ZIPENTRY::Modified() const
{
  FILETIME result = {0, 0};
  // The UTC time is preferred because the DOS time is local and has to be converted with this
  // machine's time zone. When the DOS date is invalid the result stays zero.
  if (ModifiedUtc) {
    result.dwLowDateTime = (DWORD)ModifiedUtc;
    result.dwHighDateTime = (DWORD)(ModifiedUtc >> 32);
    return result;
  }
  FILETIME local;
  if (DosDateTimeToFileTime((WORD)(DosTime >> 16), (WORD)DosTime, &local))
    LocalFileTimeToFileTime(&local, &result);
  return result;
}

ZIPDECODER::ZIPDECODER() : In(BUFFERSIZE), Out(BUFFERSIZE), Stream(new z_stream())
{
  // Negative window bits select raw deflate, as ZIP data has no zlib header. A failure leaves
  // Stream null, which Open and Extract test before decoding.
  if (inflateInit2(Stream, -MAX_WBITS) != Z_OK) {
    delete Stream;
    Stream = nullptr;
  }
}

ZIPDECODER::~ZIPDECODER()
{
  if (Stream) {
    inflateEnd(Stream);
    delete Stream;
  }
  // ZSTD_freeDCtx accepts null, and both contexts are created only when first needed.
  ZSTD_freeDCtx(Zstd);
  ZSTD_freeDCtx(ZstdWhole);
  Unmap();
}

void ZIPDECODER::Unmap()
{
  if (View)
    UnmapViewOfFile(View);
  View = nullptr;
  // Data trusts ViewStart and ViewSize only while View is set, so the three are cleared together.
  ViewStart = ViewSize = 0;
}

ZIPREADER::ZIPREADER() = default;

ZIPREADER::~ZIPREADER() { Close(); }

void ZIPREADER::Close()
{
  // The view and the resume index belong to the archive being closed. Kept, they would serve bytes
  // of the old file or continue a block of the old list after the next Open.
  Own.Unmap();
  Own.ZstdNext = NOENTRY;
  if (Mapping)
    CloseHandle(Mapping);
  if (File != INVALID_HANDLE_VALUE)
    CloseHandle(File);
  Mapping = nullptr;
  File = INVALID_HANDLE_VALUE;
}

// Returns a pointer to length bytes at offset in the archive, or null. The pointer holds only
// until the next call with the same decoder, which may unmap the view or overwrite In; callers use
// up each piece before asking for another.
const unsigned char* ZIPREADER::Data(unsigned long long offset, size_t length, ZIPDECODER& decoder) const
{
  // Comparing length with Size - offset avoids a sum that could wrap around.
  if (offset > Size || length > Size - offset || length > decoder.In.size())
    return nullptr;
  // From here on positions count from the start of the file, not of the archive, since the mapping
  // covers the whole file.
  unsigned long long at = Base + offset, end = Base + Size;
  if (decoder.View && at >= decoder.ViewStart && at + length <= decoder.ViewStart + decoder.ViewSize)
    return decoder.View + (at - decoder.ViewStart);
  if (Mapping) {
    decoder.Unmap();
    // Views start at a multiple of the allocation granularity (64 KiB).
    decoder.ViewStart = at & ~0xFFFFULL;
    // For at = 0x123456 the view starts at 0x120000 and the result points 0x3456 into it. A piece
    // of at most 256 KiB fits behind that, and near the end the view is cut to the archive's last
    // byte.
    decoder.ViewSize = end - decoder.ViewStart < VIEWSIZE ? end - decoder.ViewStart : VIEWSIZE;
    decoder.View = static_cast<const unsigned char*>(MapViewOfFile(
        Mapping, FILE_MAP_READ, (DWORD)(decoder.ViewStart >> 32), (DWORD)decoder.ViewStart, (SIZE_T)decoder.ViewSize));
    if (decoder.View)
      return decoder.View + (at - decoder.ViewStart);
  }
  // Reached without a mapping, or when the view could not be mapped, for instance for lack of
  // address space.
  return ReadAt(offset, decoder.In.data(), length) ? decoder.In.data() : nullptr;
}

bool ZIPREADER::ReadAt(unsigned long long offset, void* buffer, size_t length) const
{
  return offset <= Size && length <= Size - offset && ReadFileAt(File, Base + offset, buffer, length);
}

bool ZIPREADER::Open(const char* path)
{
  HANDLE file = CreateFileA(path ? path : "", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Stays zero when the file could not be opened. The invalid handle is still passed on, so that
  // the other Open closes the previous archive and empties the list.
  LARGE_INTEGER filesize = {};
  if (file != INVALID_HANDLE_VALUE)
    GetFileSizeEx(file, &filesize);
  else
    LogPrintf("ZIPREADER::Open %s cannot be opened (error %lu)\n", path ? path : "", GetLastError());
  return Open(file, 0, filesize.QuadPart, path);
}

bool ZIPREADER::Open(HANDLE file, unsigned long long offset, unsigned long long length, const char* path)
{
  Path = path ? path : "";
  if (offset)
    Path += " (at " + std::to_string(offset) + ")";
  List.clear();
  Close();
  // The reader owns the handle from here, also when Open returns false: it stays in File until
  // Close.
  File = file;
  Base = offset;
  Size = length;
  if (File == INVALID_HANDLE_VALUE)
    return false;
  if (!Own.Stream) {
    LogPrintf("ZIPREADER::Open %s: no memory for the decoder\n", Path.c_str());
    return false;
  }
  LARGE_INTEGER filesize;
  // 22 bytes is the end record without a comment, the smallest archive there is. The file size is
  // compared with offset before the subtraction, which would wrap otherwise.
  if (!GetFileSizeEx(File, &filesize) || (unsigned long long)filesize.QuadPart < offset ||
      (unsigned long long)filesize.QuadPart - offset < length || length < 22) {
    LogPrintf("ZIPREADER::Open %s is not a ZIP archive (too short)\n", Path.c_str());
    return false;
  }
  unsigned long long size = length;
  // Mapped only from a fixed disk: a network share or a disc that goes away would
  // make a mapped read fault instead of fail.
  if (OnFixedDisk(path ? path : ""))
    Mapping = CreateFileMappingA(File, nullptr, PAGE_READONLY, 0, 0, nullptr);

  // The end record is followed only by the archive comment (at most 65,535 bytes).
  size_t tail = size < 22 + 65535 + 20 ? (size_t)size : 22 + 65535 + 20;
  // The last 20 bytes of the allowance are for the ZIP64 locator, which stands right before the
  // end record.
  std::vector<unsigned char> end(tail);
  if (!ReadAt(size - tail, end.data(), tail)) {
    LogPrintf("ZIPREADER::Open %s cannot be read\n", Path.c_str());
    return false;
  }
  long long found = -1;
  // Searches backwards, as the signature may also turn up in the data before. A record is exact
  // when its comment reaches the end: in a tail of 122 bytes, one at 90 with a comment of 10 gives
  // 90 + 22 + 10 = 122. Without an exact one, the candidate nearest the end is taken.
  for (long long i = (long long)tail - 22; i >= 0; i--) {
    if (Get32(&end[i]) != ENDSIG)
      continue;
    if (i + 22 + Get16(&end[i + 20]) == (long long)tail) {
      found = i;
      break;
    }
    if (found < 0)
      found = i; // a comment length that lies: keep looking for an exact one
  }
  if (found < 0) {
    LogPrintf("ZIPREADER::Open %s is not a ZIP archive (no end of central directory)\n", Path.c_str());
    return false;
  }
  const unsigned char* e = &end[found];
  unsigned long long endpos = size - tail + found;
  unsigned long long count = Get16(e + 10), dirsize = Get32(e + 12), diroffset = Get32(e + 16);
  if (Get16(e + 4) != 0 || Get16(e + 6) != 0 || Get16(e + 8) != Get16(e + 10)) {
    LogPrintf("ZIPREADER::Open %s spans several disks, which is not supported\n", Path.c_str());
    return false;
  }
  unsigned long long directoryend = endpos;
  long long shift = 0; // bytes before the archive proper (a self-extracting prefix)
  bool zip64 = false;

  // The locator holds the offset of the ZIP64 end record in its bytes 8 to 15, which is e - 12.
  // Testing found first keeps the reads inside the buffer.
  if (found >= 20 && Get32(e - 20) == ZIP64LOCATORSIG) {
    unsigned long long recordoffset = Get64(e - 12);
    unsigned long long locatorpos = endpos - 20;
    unsigned char record[56];
    unsigned long long recordpos = recordoffset;
    if (recordpos + 56 > locatorpos || !ReadAt(recordpos, record, 56) || Get32(record) != ZIP64ENDSIG) {
      // With a prefix the record sits right before the locator.
      recordpos = locatorpos >= 56 ? locatorpos - 56 : 0;
      if (locatorpos < 56 || !ReadAt(recordpos, record, 56) || Get32(record) != ZIP64ENDSIG) {
        LogPrintf("ZIPREADER::Open %s: the ZIP64 end record is missing\n", Path.c_str());
        return false;
      }
      // How far the record lies from its stated place: stated at 5000 and found at 6024 gives a
      // shift of 1024, which applies to the directory and the entries too.
      shift = (long long)(recordpos - recordoffset);
    }
    // The 64-bit values replace those of the plain end record, and the directory now has to end
    // before the ZIP64 record.
    count = Get64(record + 32);
    dirsize = Get64(record + 40);
    diroffset = Get64(record + 48);
    directoryend = recordpos;
    zip64 = true;
  }

  // The directory where its end record says, else (a prefix was added) right before the end.
  unsigned char signature[4];
  unsigned long long start = diroffset + shift;
  // True when dirsize bytes from at fit before the end records and begin with a directory record.
  // An empty archive has no record whose signature could be tested.
  auto isdirectory = [&](unsigned long long at) {
    if (at > directoryend || dirsize > directoryend - at)
      return false;
    return count == 0 || (ReadAt(at, signature, 4) && Get32(signature) == CENTRALSIG);
  };
  if (!isdirectory(start)) {
    // A prefix only adds to the offsets; a directory before its stated place is damage.
    if (dirsize > directoryend || directoryend - dirsize < diroffset || !isdirectory(directoryend - dirsize)) {
      LogPrintf("ZIPREADER::Open %s: the central directory is not where the archive says "
                "(offset %llu, size %llu)\n", Path.c_str(), diroffset, dirsize);
      return false;
    }
    // With a stated offset of 1000, a size of 200 and the end records at 1712, the directory
    // starts at 1512 and the shift is 512.
    start = directoryend - dirsize;
    shift = (long long)(start - diroffset);
  }
  if (!ReadDirectory(start, dirsize, count))
    return false;
  // The entries of a block are the Zstandard entries in order; others may stand between them.
  BlockPrevious.assign(List.size(), NOENTRY);
  BlockFollowing.assign(List.size(), NOENTRY);
  size_t previous = NOENTRY;
  for (size_t i = 0; i < List.size(); i++) {
    if (List[i].Method != ZIPZSTD)
      continue;
    // For the methods Zstandard, stored, Zstandard, entry 2 gets 0 as its previous and entry 0
    // gets 2 as its following one; the stored entry keeps NOENTRY on both sides. The links cross
    // block borders, so users compare BlockPosition as well.
    BlockPrevious[i] = previous;
    if (previous != NOENTRY)
      BlockFollowing[previous] = i;
    previous = i;
  }
  // The recorded offsets do not count a prefix; after this they fit Data, which counts from Base.
  for (ZIPENTRY& entry : List)
    entry.Offset += shift;
  // DataStart uses it as the upper bound of local headers and entry data.
  DirectoryStart = start;
  LogPrintf("ZIPREADER::Open %s: %llu entries%s%s\n", Path.c_str(), count, zip64 ? ", ZIP64" : "",
            shift ? ", after a prefix" : "");
  return true;
}

bool ZIPREADER::ReadDirectory(unsigned long long start, unsigned long long size, unsigned long long count)
{
  // Every record takes at least 46 bytes, so the count cannot exceed what the size holds.
  if (count > size / 46 || size > 0x7fffffff) {
    LogPrintf("ZIPREADER::Open %s: the central directory's size and entry count disagree\n", Path.c_str());
    return false;
  }
  std::vector<unsigned char> directory((size_t)size);
  if (size && !ReadAt(start, directory.data(), (size_t)size)) {
    LogPrintf("ZIPREADER::Open %s: the central directory cannot be read (truncated)\n", Path.c_str());
    return false;
  }
  List.reserve((size_t)count);
  size_t pos = 0;
  for (unsigned long long i = 0; i < count; i++) {
    const unsigned char* r = directory.data() + pos;
    // Fewer than 46 bytes left is tested first, so the signature is read only from inside the
    // buffer.
    if (size - pos < 46 || Get32(r) != CENTRALSIG) {
      LogPrintf("ZIPREADER::Open %s: central directory record %llu is damaged\n", Path.c_str(), i);
      return false;
    }
    size_t namelength = Get16(r + 28), extralength = Get16(r + 30), commentlength = Get16(r + 32);
    if (46 + namelength + extralength + commentlength > size - pos) {
      LogPrintf("ZIPREADER::Open %s: central directory record %llu runs past the directory\n", Path.c_str(), i);
      return false;
    }
    ZIPENTRY entry;
    entry.MadeBy = (unsigned short)Get16(r + 4);
    entry.Flags = (unsigned short)Get16(r + 8);
    entry.Utf8 = (entry.Flags & 0x800) != 0;
    entry.Method = (unsigned short)Get16(r + 10);
    // The time is in the low word and the date in the high word, which is how Modified takes them
    // apart.
    entry.DosTime = Get32(r + 12);
    entry.Crc = Get32(r + 16);
    entry.CompressedSize = Get32(r + 20);
    entry.Size = Get32(r + 24);
    entry.ExternalAttributes = Get32(r + 38);
    entry.Offset = Get32(r + 42);
    entry.Name.assign(reinterpret_cast<const char*>(r + 46), namelength);
    entry.UnicodeName.clear();
    // Has to come after the sizes, the offset and the name are set: ReadExtra looks for saturated
    // values among them and checks the Unicode name against the CRC of Name.
    if (!ReadExtra(r + 46 + namelength, extralength, entry)) {
      LogPrintf("ZIPREADER::Open %s: the extra field of %s is damaged\n", Path.c_str(), entry.Name.c_str());
      return false;
    }
    List.push_back(std::move(entry));
    pos += 46 + namelength + extralength + commentlength;
  }
  return true;
}

bool ZIPREADER::Extract(size_t index, ZIPSINK& sink)
{
  if (index >= List.size())
    return false;
  // Uses the reader's own decoder, so consecutive calls in archive order continue a Zstandard
  // block instead of starting it again.
  const char* cause = Extract(index, sink, Own);
  if (cause) {
    const ZIPENTRY& entry = List[index];
    LogPrintf("ZIPREADER::Extract %s in %s: %s (method %u, flags 0x%x)\n", entry.Name.c_str(), Path.c_str(),
              cause, entry.Method, entry.Flags);
    return false;
  }
  return true;
}

// Returns null on success, else the cause as a text for the log. What changes while decoding is
// kept in the decoder and the sink.
const char* ZIPREADER::Extract(size_t index, ZIPSINK& sink, ZIPDECODER& decoder) const
{
  if (index >= List.size())
    return "there is no such entry";
  if (!decoder.Stream)
    return "there is no memory for the decoder";
  const ZIPENTRY& entry = List[index];
  unsigned long long start = 0;
  unsigned crc = 0;
  const char* cause = nullptr;
  // Unzstd calls DataStart itself, since it may have to decode other entries first.
  if (entry.Method == ZIPZSTD)
    cause = Unzstd(index, sink, crc, decoder);
  else if (!(cause = DataStart(entry, start, decoder)))
    cause = entry.Method == 0 ? Copy(entry, start, sink, crc, decoder) : Inflate(entry, start, sink, crc, decoder);
  // Known only once the sink has received everything, so a caller has to discard what was written
  // when a cause comes back.
  if (!cause && crc != entry.Crc)
    cause = "its CRC does not match (damaged data)";
  return cause;
}

const char* ZIPREADER::DataStart(const ZIPENTRY& entry, unsigned long long& start, ZIPDECODER& decoder) const
{
  const unsigned char* header = nullptr;
  // Bit 0 marks encryption and bit 6 strong encryption.
  if (entry.Flags & 0x41)
    return "it is encrypted, which is not supported";
  if (entry.Method != 0 && entry.Method != 8 && entry.Method != ZIPZSTD)
    return "its compression method is not supported";
  if (entry.Filter && (entry.Method != ZIPZSTD || entry.Filter > ADDRESSFILTER::X64))
    return "its filter is not supported";
  // Short-circuiting matters here: the header is read only after Data has returned it.
  if (entry.Offset + 30 > DirectoryStart || !(header = Data(entry.Offset, 30, decoder)) || Get32(header) != LOCALSIG)
    return "its local header is missing or damaged";
  if (Get16(header + 8) != entry.Method)
    return "its local header and the central directory disagree";
  // The name and extra lengths come from the local header, as its extra field may differ from the
  // directory's. Offset 1000, a name of 8 and an extra field of 20 put the data at 1058. The sizes
  // come from the directory, since a local header may leave them at zero.
  start = entry.Offset + 30 + Get16(header + 26) + Get16(header + 28);
  if (start > DirectoryStart || entry.CompressedSize > DirectoryStart - start)
    return "its data runs past the end of the archive (truncated or a size that lies)";
  return nullptr;
}

bool ZIPFILESINK::Write(const void* data, size_t length)
{
  const char* p = static_cast<const char*>(data);
  while (length) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so long data goes out in pieces of at most 16 MiB. Done
    // grows after each complete piece and does not count a failed one.
    DWORD chunk = length > 0x1000000 ? 0x1000000 : (DWORD)length;
    if (!WriteFile(File, p, chunk, &written, nullptr) || written != chunk) {
      Error = GetLastError();
      return false;
    }
    p += chunk;
    length -= chunk;
    Done += chunk;
  }
  return true;
}

bool ZIPREADER::StoredData(size_t index, unsigned long long& offset)
{
  if (index >= List.size())
    return false;
  const ZIPENTRY& entry = List[index];
  unsigned long long start = 0;
  const char* cause = entry.Method != 0 ? "it is not stored" : DataStart(entry, start, Own);
  if (!cause && entry.CompressedSize != entry.Size)
    cause = "it is stored, but its two sizes differ";
  if (cause) {
    LogPrintf("ZIPREADER::StoredData %s in %s: %s\n", entry.Name.c_str(), Path.c_str(), cause);
    return false;
  }
  // Adding Base makes it a position in the file rather than in the archive. The data's CRC is not
  // checked here.
  offset = Base + start;
  return true;
}

const char* ZIPREADER::Copy(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc,
                            ZIPDECODER& decoder) const
{
  const std::vector<unsigned char>& In = decoder.In;
  if (entry.CompressedSize != entry.Size)
    return "it is stored, but its two sizes differ";
  unsigned long long left = entry.Size;
  // Gives the starting value of the CRC, which is also the result for an empty entry.
  crc = crc32(0, nullptr, 0);
  while (left) {
    size_t chunk = left < In.size() ? (size_t)left : In.size();
    const unsigned char* data = Data(start, chunk, decoder);
    if (!data)
      return "the archive ends inside its data (truncated)";
    crc = crc32(crc, data, (uInt)chunk);
    if (!sink.Write(data, chunk))
      return "it could not be written";
    start += chunk;
    left -= chunk;
  }
  return nullptr;
}

const char* ZIPREADER::Inflate(const ZIPENTRY& entry, unsigned long long start, ZIPSINK& sink, unsigned& crc,
                               ZIPDECODER& decoder) const
{
  z_stream* Stream = decoder.Stream;
  const std::vector<unsigned char>& In = decoder.In;
  std::vector<unsigned char>& Out = decoder.Out;
  // The stream is reused for each deflated entry, and a failed one may have left it in the middle
  // of its data.
  inflateReset(Stream);
  unsigned long long left = entry.CompressedSize, written = 0;
  crc = crc32(0, nullptr, 0);
  Stream->avail_in = 0;
  for (;;) {
    // New input is fetched only when the old is used up, because Data may invalidate the piece
    // that next_in points to.
    if (Stream->avail_in == 0 && left) {
      size_t chunk = left < In.size() ? (size_t)left : In.size();
      const unsigned char* data = Data(start, chunk, decoder);
      if (!data)
        return "the archive ends inside its data (truncated)";
      start += chunk;
      left -= chunk;
      Stream->next_in = const_cast<unsigned char*>(data);
      Stream->avail_in = (uInt)chunk;
    }
    Stream->next_out = Out.data();
    Stream->avail_out = (uInt)Out.size();
    int status = inflate(Stream, Z_NO_FLUSH);
    size_t produced = Out.size() - Stream->avail_out;
    if (produced) {
      // Checked before writing, so the sink never gets more than the stated size. As written never
      // exceeds entry.Size, the subtraction cannot wrap.
      if (produced > entry.Size - written)
        return "it inflates to more than its stated size";
      written += produced;
      crc = crc32(crc, Out.data(), (uInt)produced);
      if (!sink.Write(Out.data(), produced))
        return "it could not be written";
    }
    if (status == Z_STREAM_END)
      return written == entry.Size ? nullptr : "it inflates to less than its stated size";
    // Z_BUF_ERROR only means that no progress was possible. It is final when no input is left to
    // give; otherwise the loop goes round with more.
    if (status == Z_BUF_ERROR && left == 0 && Stream->avail_in == 0)
      return "its compressed data ends early (truncated or a size that lies)";
    if (status != Z_OK && status != Z_BUF_ERROR)
      return "its compressed data is damaged";
  }
}

namespace {

// Takes the bytes of the entries that come before the wanted one in its block.
class NOSINK : public ZIPSINK {
public:
  bool Write(const void*, size_t) override { return true; }
};

} // namespace

const char* ZIPREADER::Unzstd(size_t index, ZIPSINK& sink, unsigned& crc, ZIPDECODER& decoder) const
{
  if (!decoder.Zstd) {
    decoder.Zstd = ZSTD_createDCtx();
    if (!decoder.Zstd)
      return "there is no memory for the decoder";
    // Limits the memory that a frame header can make the decoder ask for; a larger window fails as
    // an error in UnzstdOne.
    ZSTD_DCtx_setParameter(decoder.Zstd, ZSTD_d_windowLogMax, ZSTDWINDOWLOGMAX);
  }
  // In archive order the frame goes on where the last entry ended; entries
  // that a caller leaves out are decoded and dropped. Else the block is
  // decoded from its first entry.
  size_t from = index, resume = decoder.ZstdNext;
  // Cleared before any decoding, so that a failure leaves no resume point in a half-decoded frame.
  // UnzstdOne sets it again on success.
  decoder.ZstdNext = NOENTRY;
  // Walks back to the resume point or to the block's first entry. With positions 0 to 3 at indexes
  // 10 to 13, a resume point of 11 and index 13 wanted, it stops at 11; without a resume point it
  // stops at 10. Positions must fall by one at each step, so the walk ends.
  while (from != resume && List[from].BlockPosition) {
    size_t previous = BlockPrevious[from];
    if (previous == NOENTRY || List[previous].BlockPosition + 1 != List[from].BlockPosition)
      return "its block's entries are out of order (damaged directory)";
    from = previous;
  }
  // Drops the frame in progress but keeps the window limit set above.
  if (from != resume)
    ZSTD_DCtx_reset(decoder.Zstd, ZSTD_reset_session_only);
  // The skipped entries have to be decoded because later data in the frame may refer back to
  // theirs.
  for (; from != index; from = BlockFollowing[from]) {
    NOSINK none;
    unsigned skipped = 0;
    if (UnzstdOne(from, none, skipped, decoder))
      return "the data before it in its block is damaged";
  }
  return UnzstdOne(index, sink, crc, decoder);
}

const char* ZIPREADER::UnzstdOne(size_t index, ZIPSINK& sink, unsigned& crc, ZIPDECODER& decoder) const
{
  const ZIPENTRY& entry = List[index];
  unsigned long long start = 0;
  if (const char* cause = DataStart(entry, start, decoder))
    return cause;
  size_t following = BlockFollowing[index];
  // An entry is the last of its block when the next Zstandard entry does not carry on its
  // position; one that begins a new block has position 0.
  bool last = following == NOENTRY || List[following].BlockPosition != entry.BlockPosition + 1;
  ZSTD_inBuffer in = {nullptr, 0, 0};
  unsigned long long left = entry.CompressedSize, written = 0;
  size_t status = 1; // 0 once the frame has ended
  // Bytes that the filter has yet to finish stay at the front of the output.
  ADDRESSFILTER filter((ADDRESSFILTER::KIND)entry.Filter, false);
  size_t pending = 0;
  crc = crc32(0, nullptr, 0);
  for (;;) {
    if (in.pos == in.size && left) {
      size_t chunk = left < decoder.In.size() ? (size_t)left : decoder.In.size();
      const unsigned char* data = Data(start, chunk, decoder);
      if (!data)
        return "the archive ends inside its data (truncated)";
      start += chunk;
      left -= chunk;
      in = {data, chunk, 0};
    }
    // A further call would start a new frame, but one block is exactly one frame.
    if (status == 0 && (in.pos < in.size || left))
      return "its data goes on after the end of its block";
    // Output is appended after the bytes the filter held back in the previous round.
    ZSTD_outBuffer out = {decoder.Out.data(), decoder.Out.size(), pending};
    status = ZSTD_decompressStream(decoder.Zstd, &out, &in);
    if (ZSTD_isError(status))
      return ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge
                 ? "its block asks for a larger window than allowed (damaged data)"
                 : "its compressed data is damaged";
    if (out.pos > pending) {
      // Only the new bytes count, as the pending ones were counted when they were decoded.
      if (out.pos - pending > entry.Size - written)
        return "it decodes to more than its stated size";
      written += out.pos - pending;
      // Run returns how many bytes from the front are finished; its last argument tells it that no
      // more follow. With 3 pending and out.pos at 1003, 1000 are new; if 998 are finished, 5 move
      // to the front. The CRC covers the filtered bytes, as the sink gets them.
      size_t done = filter.Run(decoder.Out.data(), out.pos, written == entry.Size);
      crc = crc32(crc, decoder.Out.data(), (uInt)done);
      if (!sink.Write(decoder.Out.data(), done))
        return "it could not be written";
      pending = out.pos - done;
      memmove(decoder.Out.data(), decoder.Out.data() + done, pending);
    }
    // A full output buffer may mean that the decoder still holds data, so another round is made
    // even with all input consumed.
    if (in.pos == in.size && !left && out.pos < out.size)
      break;
  }
  if (written != entry.Size)
    return "its compressed data ends early (truncated or a size that lies)";
  // Status 0 means the frame is complete, which must happen at the block's last entry and at no
  // other.
  if (status == 0 && !last)
    return "its block ends before its last entry (damaged data)";
  if (status != 0 && last)
    return "its block ends early (truncated)";
  // The frame stays open in decoder.Zstd, and the next Unzstd can go on from there.
  decoder.ZstdNext = last ? NOENTRY : following;
  return nullptr;
}

// Index of the entry at position 0 of the block that holds index. NOENTRY when the entry is not
// Zstandard or the positions on the way back have a gap.
size_t ZIPREADER::BlockStart(size_t index) const
{
  if (index >= List.size() || List[index].Method != ZIPZSTD)
    return NOENTRY;
  while (List[index].BlockPosition) {
    size_t previous = BlockPrevious[index];
    if (previous == NOENTRY || List[previous].BlockPosition + 1 != List[index].BlockPosition)
      return NOENTRY;
    index = previous;
  }
  return index;
}

// Skips the remaining entries of the block to the next one at position 0. NOENTRY after the last
// block, and also when first is not a Zstandard entry.
size_t ZIPREADER::NextBlock(size_t first) const
{
  size_t index = first < List.size() ? BlockFollowing[first] : NOENTRY;
  while (index != NOENTRY && List[index].BlockPosition)
    index = BlockFollowing[index];
  return index;
}

// Decodes the block that starts at first into out, its entries one after the other, and lists
// their indexes in entries. On false, out and entries may hold part of a block and must not be
// used.
bool ZIPREADER::DecodeBlock(size_t first, size_t limit, std::vector<unsigned char>& out,
                            std::vector<size_t>& entries, ZIPDECODER& decoder) const
{
  entries.clear();
  if (first >= List.size() || List[first].Method != ZIPZSTD || List[first].BlockPosition)
    return false;
  unsigned long long total = 0;
  // The number of entries found so far is the position the next must have, so the loop ends at the
  // next block or at a gap. Sizes of 100, 200 and 300 with a limit of 500 fail at the third.
  for (size_t i = first; i != NOENTRY && List[i].BlockPosition == entries.size(); i = BlockFollowing[i]) {
    total += List[i].Size;
    if (total > limit)
      return false;
    entries.push_back(i);
  }
  // A context of its own, so that a block half read through Unzstd can still go on.
  if (!decoder.ZstdWhole) {
    decoder.ZstdWhole = ZSTD_createDCtx();
    if (!decoder.ZstdWhole)
      return false;
  }
  ZSTD_DCtx* context = decoder.ZstdWhole;
  ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTDWINDOWLOGMAX);
  // The decoder then refers back to earlier output in out itself. The buffer therefore gets its
  // full size before the first call and must not move or change until the frame ends.
  ZSTD_DCtx_setParameter(context, ZSTD_d_stableOutBuffer, 1);
  try {
    out.resize((size_t)total);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ZSTD_outBuffer output = {out.data(), out.size(), 0};
  size_t status = 1;
  for (size_t i : entries) {
    const ZIPENTRY& entry = List[i];
    unsigned long long start = 0, left = entry.CompressedSize;
    size_t from = output.pos;
    // A status of 0 here means the frame ended with an earlier entry although more are listed.
    if (status == 0 || DataStart(entry, start, decoder))
      return false;
    while (left) {
      size_t chunk = left < decoder.In.size() ? (size_t)left : decoder.In.size();
      const unsigned char* data = Data(start, chunk, decoder);
      if (!data)
        return false;
      start += chunk;
      left -= chunk;
      ZSTD_inBuffer input = {data, chunk, 0};
      while (input.pos < input.size) {
        status = ZSTD_decompressStream(context, &output, &input);
        if (ZSTD_isError(status) || (status == 0 && (input.pos < input.size || left)))
          return false;
      }
    }
    // Each entry's compressed bytes must yield exactly its own size; otherwise the borders between
    // the entries in out would be wrong.
    if (output.pos - from != entry.Size)
      return false;
  }
  if (status != 0)
    return false;
  // The decoder reads its history from out: the filter is undone once the whole block is there.
  size_t from = 0;
  for (size_t i : entries) {
    const ZIPENTRY& entry = List[i];
    // Filter and CRC run over each entry separately, from its own first byte, with the same result
    // as in UnzstdOne.
    ADDRESSFILTER((ADDRESSFILTER::KIND)entry.Filter, false).Run(out.data() + from, (size_t)entry.Size, true);
    if (crc32(0, out.data() + from, (uInt)entry.Size) != entry.Crc)
      return false;
    from += (size_t)entry.Size;
  }
  return true;
}
