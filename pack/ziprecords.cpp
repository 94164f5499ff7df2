#include "ziprecords.h"

#include <windows.h>

#include <algorithm>

namespace {

const unsigned LOCALSIG = 0x04034b50, CENTRALSIG = 0x02014b50, ENDSIG = 0x06054b50;
const unsigned ZIP64ENDSIG = 0x06064b50, ZIP64LOCATORSIG = 0x07064b50;
// Made by MS-DOS (high byte 0: the external attributes are its attributes), format 6.3 (UTF-8 names).
const unsigned MADEBY = 63;
const unsigned UTF8NAMES = 0x800;
const unsigned long long UNIXEPOCH = 116444736000000000ULL; // 1970-01-01 as a FILETIME

void Put16(std::string& out, unsigned value)
{
  out += (char)(value & 0xFF);
  out += (char)((value >> 8) & 0xFF);
}
void Put32(std::string& out, unsigned value)
{
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::string& out, unsigned long long value)
{
  Put32(out, (unsigned)value);
  Put32(out, (unsigned)(value >> 32));
}
unsigned Saturated(unsigned long long value) { return value >= ZIP32LIMIT ? 0xFFFFFFFFu : (unsigned)value; }

bool Zip64(const ZIPRECORD& r) { return r.Size >= ZIP32LIMIT || r.CompressedSize >= ZIP32LIMIT || r.Offset >= ZIP32LIMIT; }

unsigned VersionNeeded(const ZIPRECORD& r)
{
  if (r.Method == 93)
    return 63;
  if (Zip64(r))
    return 45;
  return r.Method == 8 || (!r.Name.empty() && r.Name.back() == '/') ? 20 : 10;
}

// The extended timestamp (seconds, UTC) where the time fits it: readers that
// take the time from the local header find it there.
std::string ExtendedTime(const ZIPRECORD& r)
{
  std::string extra;
  if (r.FileTime < UNIXEPOCH)
    return extra;
  unsigned long long seconds = (r.FileTime - UNIXEPOCH) / 10000000ULL;
  if (seconds > 0x7FFFFFFFULL)
    return extra;
  Put16(extra, 0x5455);
  Put16(extra, 5);
  extra += (char)1; // modification time only
  Put32(extra, (unsigned)seconds);
  return extra;
}

// The fields that the local header and the central record share, in their order.
void PutEntryFields(std::string& out, const ZIPRECORD& r, unsigned compressed, unsigned size, size_t extra)
{
  Put16(out, VersionNeeded(r));
  Put16(out, UTF8NAMES);
  Put16(out, r.Method);
  Put32(out, r.DosTime);
  Put32(out, r.Crc);
  Put32(out, compressed);
  Put32(out, size);
  Put16(out, (unsigned)r.Name.size());
  Put16(out, (unsigned)extra);
}

// The block field of a Zstandard entry, and its filter field when it has a
// filter (the reader's header documents both).
std::string BlockField(const ZIPRECORD& r)
{
  std::string extra;
  if (r.Method != 93)
    return extra;
  Put16(extra, 0x7A73);
  Put16(extra, 4);
  Put32(extra, r.BlockPosition);
  if (r.Filter) {
    Put16(extra, 0x7A66);
    Put16(extra, 1);
    extra += (char)r.Filter;
  }
  return extra;
}

} // namespace

std::string LocalHeader(const ZIPRECORD& r)
{
  // A local ZIP64 field holds both sizes; it is there whenever the size needs it,
  // which is known before the data, unlike the compressed size.
  bool zip64 = r.Size >= ZIP32LIMIT;
  std::string extra;
  if (zip64) {
    Put16(extra, 0x0001);
    Put16(extra, 16);
    Put64(extra, r.Size);
    Put64(extra, r.CompressedSize);
  }
  extra += ExtendedTime(r);
  extra += BlockField(r);
  std::string out;
  Put32(out, LOCALSIG);
  PutEntryFields(out, r, zip64 ? 0xFFFFFFFFu : (unsigned)r.CompressedSize, zip64 ? 0xFFFFFFFFu : (unsigned)r.Size,
                 extra.size());
  out += r.Name;
  out += extra;
  return out;
}

std::string CentralRecord(const ZIPRECORD& r)
{
  std::string extra, zip64;
  // Only the fields whose 32-bit value is saturated, in this order.
  if (r.Size >= ZIP32LIMIT)
    Put64(zip64, r.Size);
  if (r.CompressedSize >= ZIP32LIMIT)
    Put64(zip64, r.CompressedSize);
  if (r.Offset >= ZIP32LIMIT)
    Put64(zip64, r.Offset);
  if (!zip64.empty()) {
    Put16(extra, 0x0001);
    Put16(extra, (unsigned)zip64.size());
    extra += zip64;
  }
  // The NTFS field keeps the exact time (100 ns); the same time for all three,
  // since access and creation times would only make the archive irreproducible.
  Put16(extra, 0x000a);
  Put16(extra, 32);
  Put32(extra, 0);
  Put16(extra, 1);
  Put16(extra, 24);
  for (int i = 0; i < 3; i++)
    Put64(extra, r.FileTime);
  extra += BlockField(r);

  std::string out;
  Put32(out, CENTRALSIG);
  Put16(out, MADEBY);
  PutEntryFields(out, r, Saturated(r.CompressedSize), Saturated(r.Size), extra.size());
  Put16(out, 0); // comment
  Put16(out, 0); // disk
  Put16(out, 0); // internal attributes
  Put32(out, r.Attributes);
  Put32(out, Saturated(r.Offset));
  out += r.Name;
  out += extra;
  return out;
}

std::string EndOfDirectory(unsigned long long count, unsigned long long offset, unsigned long long size)
{
  std::string out;
  if (count >= 0xFFFF || offset >= ZIP32LIMIT || size >= ZIP32LIMIT) {
    unsigned long long record = offset + size;
    Put32(out, ZIP64ENDSIG);
    Put64(out, 44); // the record's size after this field
    Put16(out, MADEBY);
    Put16(out, 45);
    Put32(out, 0); // this disk
    Put32(out, 0); // the directory's disk
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, offset);
    Put32(out, ZIP64LOCATORSIG);
    Put32(out, 0);
    Put64(out, record);
    Put32(out, 1); // disks
  }
  unsigned count16 = count >= 0xFFFF ? 0xFFFF : (unsigned)count;
  Put32(out, ENDSIG);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, Saturated(size));
  Put32(out, Saturated(offset));
  Put16(out, 0); // comment
  return out;
}

unsigned DosTimeOf(unsigned long long filetime, bool utc)
{
  FILETIME ft = {(DWORD)filetime, (DWORD)(filetime >> 32)}, local = ft;
  if (!utc)
    FileTimeToLocalFileTime(&ft, &local);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&local, &st) || st.wYear < 1980)
    return (1u << 5 | 1u) << 16; // 1980-01-01 00:00:00
  if (st.wYear > 2107)
    return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  unsigned date = (unsigned)(st.wYear - 1980) << 9 | st.wMonth << 5 | st.wDay;
  unsigned time = (unsigned)st.wHour << 11 | st.wMinute << 5 | st.wSecond / 2;
  return date << 16 | time;
}

unsigned long long FileTimeOfUnix(long long seconds)
{
  // Within what a FILETIME holds (the years 1601 to 30827).
  seconds = std::max(seconds, -11644473600LL);
  seconds = std::min(seconds, 910692730085LL);
  return (unsigned long long)(seconds * 10000000LL + (long long)UNIXEPOCH);
}
