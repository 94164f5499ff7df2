// Extraction benchmark, the Windows side: extracts a whole archive through the
// Unzipper the way the copy worker does (First, Extract, Next, with progress
// and a journal) and prints the times and the peak memory.
//
//   extract.exe ARCHIVE DESTINATION

#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "unzip/unzipper.h"

namespace {

class COUNTINGJOURNAL : public EXTRACTJOURNAL {
public:
  unsigned long Folders = 0, Files = 0, Replaced = 0;
  void FolderCreated(const char*) override { Folders++; }
  void FileCreated(const char*) override { Files++; }
  void FileReplaced(const char*, const char*) override { Replaced++; }
};

double Seconds()
{
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart)
    QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

void Progress(void* context, unsigned long long) { ++*static_cast<unsigned long*>(context); }

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: extract.exe ARCHIVE DESTINATION\n");
    return 2;
  }
  double start = Seconds();
  unsigned long entries = 0, failed = 0, progress = 0;
  double listed = 0, extracted = 0;
  COUNTINGJOURNAL journal;
  {
    Unzipper unzipper(argv[1], "", "");
    listed = Seconds();
    // Announced, as the copy worker's journal is, which names every file before the first
    // is extracted (this one only counts).
    unzipper.SetJournal(&journal, true);
    unzipper.SetProgress(Progress, &progress);
    STRING name;
    unzipper.First(name);
    while (name.Length()) {
      entries++;
      if (!unzipper.Extract(name, argv[2]))
        failed++;
      unzipper.Next(name);
    }
    extracted = Seconds();
  }
  double end = Seconds();
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  printf("entries %lu failed %lu folders %lu files %lu progress-calls %lu\n", entries, failed, journal.Folders,
         journal.Files, progress);
  printf("list %.3f s, extract %.3f s, release %.3f s, total %.3f s, peak memory %.1f MB\n", listed - start,
         extracted - listed, end - extracted, end - start, memory.PeakWorkingSetSize / 1048576.0);
  return failed ? 1 : 0;
}
