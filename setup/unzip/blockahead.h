#pragma once
// BLOCKAHEAD: decodes an archive's Zstandard blocks on two helper threads,
// each block whole into memory: the block of the caller's entry and the block
// after it, no more, so that decoding runs beside the writing of the files and
// the threads that fill files ahead take their bytes from memory. A block
// larger than LIMIT, or one that does not decode whole, is left to the
// caller's own decoder, which extracts its entries one by one and tells what
// is wrong.

#include <windows.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "osys.h"
#include "zipreader.h"

class BLOCKAHEAD {
public:
  static const size_t LIMIT = 32u << 20;

  // Entry bytes from memory; Data keeps them valid while it is held.
  struct HELD {
    std::shared_ptr<const std::vector<unsigned char>> Data;
    const unsigned char* Bytes = nullptr; // null: not held
  };

  explicit BLOCKAHEAD(const ZIPREADER& reader);
  ~BLOCKAHEAD();
  BLOCKAHEAD(const BLOCKAHEAD&) = delete;
  BLOCKAHEAD& operator=(const BLOCKAHEAD&) = delete;

  // The caller has reached Zstandard entry index: the blocks before its block
  // are given up, its block and the next are decoded.
  void Reached(size_t index);
  // The bytes of Zstandard entry index, checked against its size and CRC, once
  // its block is decoded; not held when the block is neither the caller's nor
  // the next, or did not decode whole. Safe on any thread.
  HELD Get(size_t index);

private:
  struct BLOCK {
    size_t First = ZIPREADER::NOENTRY;
    bool Busy = false, Ready = false;
    std::shared_ptr<const std::vector<unsigned char>> Data; // null: not whole
    std::unordered_map<size_t, size_t> Offsets;             // entry -> where its bytes start
  };
  static DWORD WINAPI Run(void* self);
  void Work();
  BLOCK* Find(size_t first);

  const ZIPREADER& Reader;
  std::vector<BLOCK> Window; // the caller's block and the next
  size_t CallerBlock = ZIPREADER::NOENTRY;
  bool Stopping = false;
  CRITSECT Lock;
  CONDITION_VARIABLE Changed;
  HANDLE Threads[2] = {}; // none when the first could not be started
};
