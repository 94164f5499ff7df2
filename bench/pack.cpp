// Packing benchmark, the Windows side: packs a folder into a ZIP archive with
// the packager's writer and prints the time and the peak memory.
//
//   pack.exe FOLDER ARCHIVE [THREADS]

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "zipwriter.h"

int main(int argc, char** argv)
{
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: pack.exe FOLDER ARCHIVE [THREADS]\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, listed, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  std::vector<ZIPITEM> items;
  STRING error;
  ZIPOPTIONS options;
  options.Threads = argc == 4 ? atoi(argv[3]) : 0;
  bool ok = ListZipItems(argv[1], "", items, error);
  QueryPerformanceCounter(&listed);
  ok = ok && WriteZip(argv[2], items, options, error);
  QueryPerformanceCounter(&end);
  if (!ok) {
    fprintf(stderr, "pack.exe: %s\n", (const char*)error);
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  auto seconds = [&](LARGE_INTEGER a, LARGE_INTEGER b) { return (double)(b.QuadPart - a.QuadPart) / frequency.QuadPart; };
  printf("entries %zu, list %.3f s, write %.3f s, total %.3f s, peak memory %.1f MB\n", items.size(),
         seconds(start, listed), seconds(listed, end), seconds(start, end), memory.PeakWorkingSetSize / 1048576.0);
  return 0;
}
