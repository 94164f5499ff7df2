// The ZIP writer and the archive reader from the command line, for the checks
// by other readers (zipwriter_readers.py):
//   zipdriver write ARCHIVE FOLDER [threads=N] [time=SECONDS] [progress] [zstd|store] [block=BYTES] [store=NAME ...]
//   zipdriver list ARCHIVE
// write packs every file and folder below FOLDER and prints the peak working
// set ("peak working set N MB"); list extracts every entry
// through the installer's reader and prints one line an entry: name, size,
// CRC-32 of the bytes read, the UTC time in 100 ns since 1970, R and H for
// read-only and hidden (or -), the method.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unzip/zipreader.h"
#include "zipwriter.h"

namespace {

class CRCSINK : public ZIPSINK {
public:
  unsigned Crc = crc32(0, nullptr, 0);
  unsigned long long Size = 0;
  bool Write(const void* data, size_t length) override
  {
    Crc = crc32(Crc, static_cast<const Bytef*>(data), (uInt)length);
    Size += length;
    return true;
  }
};

int Write(int argc, char** argv)
{
  std::vector<ZIPITEM> items;
  STRING error;
  if (!ListZipItems(argv[3], "", items, error)) {
    fprintf(stderr, "zipdriver: %s\n", (const char*)error);
    return 1;
  }
  ZIPOPTIONS options;
  for (int i = 4; i < argc; i++) {
    if (!strncmp(argv[i], "threads=", 8))
      options.Threads = atoi(argv[i] + 8);
    else if (!strncmp(argv[i], "time=", 5)) {
      options.FixedTime = true;
      options.Time = atoll(argv[i] + 5);
    } else if (!strcmp(argv[i], "progress")) {
      options.Progress = true;
    } else if (!strcmp(argv[i], "zstd")) {
      options.Compression = ZIPCOMPRESSION::Zstd;
    } else if (!strncmp(argv[i], "block=", 6)) {
      options.BlockSize = strtoull(argv[i] + 6, nullptr, 10);
    } else if (!strcmp(argv[i], "store")) {
      options.Compression = ZIPCOMPRESSION::Store;
    } else if (!strncmp(argv[i], "store=", 6)) {
      for (ZIPITEM& item : items)
        if (item.Name == argv[i] + 6)
          item.Store = true;
    }
  }
  if (!WriteZip(argv[2], items, options, error)) {
    fprintf(stderr, "zipdriver: %s\n", (const char*)error);
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  printf("peak working set %u MB\n", (unsigned)(memory.PeakWorkingSetSize >> 20));
  return 0;
}

int List(const char* archive)
{
  ZIPREADER reader;
  if (!reader.Open(archive)) {
    fprintf(stderr, "zipdriver: %s cannot be read\n", archive);
    return 1;
  }
  int failed = 0;
  for (size_t i = 0; i < reader.Entries().size(); i++) {
    const ZIPENTRY& entry = reader.Entries()[i];
    CRCSINK sink;
    if (!entry.IsFolder() && !reader.Extract(i, sink)) {
      fprintf(stderr, "zipdriver: %s cannot be extracted\n", entry.Name.c_str());
      failed = 1;
    }
    FILETIME modified = entry.Modified();
    unsigned long long ticks = (unsigned long long)modified.dwHighDateTime << 32 | modified.dwLowDateTime;
    printf("%s\t%llu\t%08x\t%lld\t%s%s\t%u\n", entry.Name.c_str(), sink.Size, sink.Crc,
           (long long)(ticks - 116444736000000000ULL), entry.ReadOnly() ? "R" : "-", entry.Hidden() ? "H" : "-",
           entry.Method);
  }
  return failed;
}

} // namespace

int main(int argc, char** argv)
{
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc >= 4 && !strcmp(argv[1], "write"))
    return Write(argc, argv);
  if (argc == 3 && !strcmp(argv[1], "list"))
    return List(argv[2]);
  fprintf(stderr, "usage: zipdriver write ARCHIVE FOLDER [threads=N] [time=SECONDS] [progress] [store=NAME ...]\n"
                  "       zipdriver list ARCHIVE\n");
  return 2;
}
