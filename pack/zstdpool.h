#pragma once
// ZSTDPOOL: the files of an archive's Zstandard blocks, read and compressed by
// worker threads and handed out in archive order. Files are taken in order into
// blocks of at most BLOCKSIZE bytes; a block is one frame, flushed after each
// file, so that each file's compressed bytes are a range of their own and each
// file is compressed with the files before it in its block as its history.
// Files of one kind share the most, so the caller orders them by kind (see
// KindOf), and a block that holds at least a quarter of BLOCKSIZE ends where
// the kind changes. Windows programs go through the address filter.
// Blocks are independent, so each worker compresses one. A file larger than a
// block is a block of its own that the caller compresses through Stream while
// it writes it, so that its output is never whole in memory. Only a few blocks
// are in memory at a time.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deflatepool.h"

struct ZSTDBLOCK {
  std::vector<size_t> Files;          // indices into the pool's files, in order
  bool Streamed = false;              // one large file: the caller compresses it through Stream
  std::vector<std::string> Data;      // compressed bytes of each file
  std::vector<unsigned> Crc;          // CRC-32 of each file's bytes
  std::vector<unsigned char> Filter;  // ADDRESSFILTER::KIND of each file
  std::string Error;                  // set when a file could not be read or compressed
};

class ZSTDPOOL {
public:
  static const unsigned long long BLOCKSIZE = 32ULL << 20; // the default
  static const int LEVEL = 19, WINDOWLOG = 25;

  // Starts the workers on the files that are in blocks (inblock true), blocksize bytes at most a block.
  ZSTDPOOL(const std::vector<PACKFILE>& files, const std::vector<bool>& inblock, int threads,
           unsigned long long blocksize = BLOCKSIZE);
  ~ZSTDPOOL(); // stops the workers, also in the middle
  ZSTDPOOL(const ZSTDPOOL&) = delete;
  ZSTDPOOL& operator=(const ZSTDPOOL&) = delete;

  // The next block in order, once it is compressed; valid until the next call.
  // Null after the last.
  const ZSTDBLOCK* Next();

  // Compresses file as a block of its own, handing out the compressed bytes as
  // they come; false with error set.
  static bool Stream(const PACKFILE& file, unsigned char filter, const std::function<bool(const void*, size_t)>& write,
                     unsigned& crc, std::string& error);
  // The address filter for the file, from its first bytes; false with error set.
  static bool FilterOf(const PACKFILE& file, unsigned char& filter, std::string& error);
  // The kind of a file by its name: its extension in lower case, the same one
  // for all Windows programs and libraries.
  static std::string KindOf(const std::string& name);

private:
  struct SLOT {
    ZSTDBLOCK Block;
    bool Ready = false;
  };
  void Work();

  const std::vector<PACKFILE>& Files;
  std::vector<ZSTDBLOCK> Blocks;   // what each block holds; filled in by the workers
  std::vector<SLOT> Slots;         // block n lives in slot n % size
  std::vector<std::thread> Workers;
  std::mutex Lock;
  std::condition_variable BlockReady, SlotFree;
  size_t Claimed = 0, Released = 0;
  bool Holding = false;            // the caller holds block Released
  bool Stop = false;
};
