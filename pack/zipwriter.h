#pragma once
// Writes ZIP archives of files on the disk: entries in a fixed order, UTF-8 names,
// Zstandard blocks, deflate (zlib) or stored, ZIP64 when needed, compressed in
// parallel, bounded memory.
#include <vector>
#include "strings.h"

struct ZIPITEM {
  STRING Source;      // full Windows path of the file or folder on the disk, UTF-8
  STRING Name;        // entry name, "/"-separated; a folder's name ends with "/"
  bool Store = false; // never deflate this entry (the one-file setup's inner archives)
};

// Zstd: the files in Zstandard blocks (method 93, which only the installer's
// reader extracts; see zipreader.h); Deflate: each file deflated on its own,
// which every ZIP tool extracts; Store: every file stored.
enum class ZIPCOMPRESSION { Zstd, Deflate, Store };

struct ZIPOPTIONS {
  ZIPCOMPRESSION Compression = ZIPCOMPRESSION::Deflate;
  bool FixedTime = false; // every entry gets Time instead of the file's own time
  long long Time = 0;     // seconds since 1970-01-01 UTC (SOURCE_DATE_EPOCH)
  int Threads = 0;        // compressing threads; 0: the machine's cores
  bool Progress = false;  // progress lines on the console (for large products)
  int Level = 6;          // zlib level (Deflate)
  unsigned long long BlockSize = 0; // Zstd: bytes of files per block at most; 0: the default
};

// Every file and folder below folder (recursively, not through reparse points:
// a folder link is left out), named relative to it with prefix before each name
// ("" for none). False with error set when folder cannot be listed.
bool ListZipItems(const char* folder, const char* prefix, std::vector<ZIPITEM>& items, STRING& error);

// Writes the archive at path with the items in the fixed order (the writer sorts:
// folders before their files, names sorted byte-wise within a folder). Read-only
// and hidden attributes are kept (external attributes, MS-DOS "made by"). Times
// are exact in an NTFS extra field; the DOS time is local time, or with
// FixedTime the UTC calendar time, so that the archive does not depend on the
// machine's time zone. A deflated entry is stored when deflate does not make it
// smaller; empty files and Store items are stored in every mode.
// False with error set on any failure; then nothing is left at path.
bool WriteZip(const char* path, std::vector<ZIPITEM> items, const ZIPOPTIONS& options, STRING& error);
