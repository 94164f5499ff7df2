#pragma once
// DEFLATEPOOL: the files of an archive read and deflated by worker threads and
// handed out in archive order. A file is cut into chunks of CHUNKSIZE bytes;
// each chunk is deflated on its own with the 32 KiB before it as dictionary and
// ends on a byte boundary (a sync flush), so that the chunks of a file joined
// are one deflate stream and the output is the same whatever the number of
// threads. Only a window of chunks is in memory at a time, bounded in bytes
// (a few chunks a worker) and in count.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PACKFILE {
  std::wstring Path;              // for the wide file functions
  std::string Source;             // UTF-8, for messages
  unsigned long long Size = 0;    // as listed; a file that changes meanwhile is an error
  bool Store = false;             // never deflated
};

struct PACKCHUNK {
  size_t File = 0;                // index into the pool's files
  unsigned long long Offset = 0;  // of the chunk's first byte in the file
  unsigned Length = 0;            // bytes of the file in the chunk
  bool Last = false;              // the file's last chunk
  bool Deflated = false;          // Data holds deflate output, else the bytes themselves
  unsigned Crc = 0;               // CRC-32 of the chunk's bytes
  std::vector<unsigned char> Data;
  std::string Error;              // set when the file could not be read
};

// Reads length bytes of the file at offset; false with error set when the file
// cannot be read or is no longer the size it was listed with.
bool ReadPackFile(const PACKFILE& file, unsigned long long offset, unsigned char* buffer, size_t length,
                  std::string& error);

class DEFLATEPOOL {
public:
  static const unsigned CHUNKSIZE = 1u << 20;

  // Starts the workers. A single-chunk file that deflate does not make smaller
  // comes stored (Deflated false); the chunks of a larger one always come
  // deflated unless the file is Store (or level is 0): the caller decides when
  // it has them all.
  DEFLATEPOOL(const std::vector<PACKFILE>& files, int threads, int level);
  ~DEFLATEPOOL(); // stops the workers, also in the middle
  DEFLATEPOOL(const DEFLATEPOOL&) = delete;
  DEFLATEPOOL& operator=(const DEFLATEPOOL&) = delete;

  // The next chunk in order, once it is ready; valid until the next call.
  // Null after the last chunk of the last file.
  const PACKCHUNK* Next();

private:
  struct SLOT {
    PACKCHUNK Chunk;
    bool Ready = false;
  };
  void Work();
  bool MayClaim() const;
  unsigned NextLength() const;
  void Pack(PACKCHUNK& chunk, struct z_stream_s& stream, std::vector<unsigned char>& input);

  const std::vector<PACKFILE>& Files;
  int Level;
  std::vector<SLOT> Slots;       // chunk n lives in slot n % size
  std::vector<std::thread> Workers;
  std::mutex Lock;
  std::condition_variable ChunkReady, SlotFree;
  unsigned long long Total = 0;  // chunks of all files
  unsigned long long Claimed = 0, Released = 0;
  unsigned long long InFlight = 0, Budget = 0; // bytes of the claimed chunks not yet released
  size_t ClaimFile = 0;          // where the next claimed chunk lies
  unsigned long long ClaimOffset = 0;
  bool Holding = false;          // the caller holds chunk Released
  bool Stop = false;
};
