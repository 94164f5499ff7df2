/*
 * Finds where a PE file's own image ends and computes the header checksum over bytes fed in
 * pieces. PEIMAGE::Read walks from the DOS header to the section table, checking each offset
 * against the file size before ReadFileAt fetches it. Its results count only when it returns true;
 * ChecksumAt is then the offset that PECHECKSUM's constructor needs.
 */
#include "peimage.h"

#include <vector>

namespace {

unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned Get32(const unsigned char* p) { return Get16(p) | ((unsigned)Get16(p + 2) << 16); }

} // namespace

bool ReadFileAt(HANDLE file, unsigned long long offset, void* buffer, size_t length)
{
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (length) {
    // The offset travels with each call, so the handle's own file position is not relied on.
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD chunk = length > 0x1000000 ? 0x1000000 : (DWORD)length, got = 0;
    if (!ReadFile(file, p, chunk, &got, &at) || got == 0)
      return false;
    p += got;
    offset += got;
    length -= got;
  }
  return true;
}

bool PEIMAGE::Read(HANDLE file)
{
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size))
    return false;
  FileSize = size.QuadPart;
  unsigned char dos[64];
  if (FileSize < sizeof dos || !ReadFileAt(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
    return false;
  unsigned pe = Get32(dos + 0x3C);
  unsigned char coff[24];
  // The subtraction cannot wrap, since the file holds at least 64 bytes here.
  if (pe > FileSize - sizeof coff || !ReadFileAt(file, pe, coff, sizeof coff) || Get32(coff) != 0x00004550)
    return false;
  unsigned sections = Get16(coff + 6), symbols = Get32(coff + 16), symboltable = Get32(coff + 12);
  unsigned optionalsize = Get16(coff + 20), optional = pe + 24;
  unsigned long long tableend = (unsigned long long)optional + optionalsize + 40ULL * sections;
  if (optionalsize < 96 || tableend > FileSize)
    return false;
  std::vector<unsigned char> headers(optionalsize + 40 * sections);
  if (!ReadFileAt(file, optional, headers.data(), headers.size()))
    return false;
  unsigned magic = Get16(headers.data());
  unsigned directories = magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0;
  if (!directories || optionalsize < directories)
    return false;
  ChecksumAt = optional + 64;
  // The entry count is the last field before the directories, at 108 or 92.
  unsigned count = Get32(headers.data() + directories - 4);
  CertificateEntryAt = 0;
  CertificateOffset = CertificateSize = 0;
  if (count > 4 && directories + 5 * 8 <= optionalsize) {
    CertificateEntryAt = optional + directories + 4 * 8;
    CertificateOffset = Get32(headers.data() + directories + 4 * 8);
    CertificateSize = Get32(headers.data() + directories + 4 * 8 + 4);
  }
  ImageEnd = tableend;
  for (unsigned i = 0; i < sections; i++) {
    const unsigned char* s = headers.data() + optionalsize + 40 * i;
    unsigned long long raw = Get32(s + 16), at = Get32(s + 20);
    // Sections without raw data are skipped, as their file offset says nothing about the image's
    // end.
    if (raw && at + raw > ImageEnd)
      ImageEnd = at + raw;
  }
  if (symboltable) {
    // The string table follows the symbols; its first four bytes give its size, themselves included.
    unsigned long long strings = symboltable + 18ULL * symbols;
    unsigned char length[4];
    unsigned long long end = strings;
    if (strings + 4 <= FileSize && ReadFileAt(file, strings, length, 4) && Get32(length) >= 4)
      end += Get32(length);
    if (end > ImageEnd)
      ImageEnd = end;
  }
  return ImageEnd <= FileSize;
}

void PECHECKSUM::Add(const void* data, size_t length)
{
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; i++, Position++) {
    // Position runs on across calls, so the field is zeroed even when split between two pieces.
    unsigned byte = Position >= At && Position < At + 4 ? 0 : p[i];
    if (Low < 0) {
      Low = (int)byte;
      continue;
    }
    Sum += (unsigned)Low | (byte << 8);
    // The carry returns to the low end: 0xFFFF + 2 gives 0x10001, which folds to 2.
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
    Low = -1;
  }
}

unsigned PECHECKSUM::Value() const
{
  unsigned sum = Sum;
  // An odd last byte counts as a word with a zero high half; working on a copy lets Add continue
  // afterwards.
  if (Low >= 0) {
    sum += (unsigned)Low;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return (unsigned)((sum & 0xFFFF) + Position);
}
