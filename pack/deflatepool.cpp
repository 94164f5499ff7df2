/*
 * Worker threads claim chunks in archive order, read and deflate them without holding the lock,
 * and leave them in a ring of slots from which Next hands them out in the same order. Claimed,
 * Released, InFlight and the claim position are shared under Lock. A worker waits on SlotFree
 * until the window has room, and Next waits on ChunkReady until its chunk is done. Each call of
 * Next also gives back the chunk handed out before, so the caller's pace limits the memory in use.
 */
#include "deflatepool.h"

#include <windows.h>
#include <zlib.h>

#include "osys.h"

namespace {

const unsigned DICTIONARY = 32768; // deflate's window
// The window: a chunk that takes long must not stop the workers, which go on
// with the chunks after it; so a few chunks' bytes a worker, and many small files.
const unsigned long long BUDGETPERWORKER = 3ULL * DEFLATEPOOL::CHUNKSIZE;
const size_t SLOTSPERWORKER = 32;
// A released chunk keeps a small buffer for the next one, not a large one.
const size_t KEPTBUFFER = 65536;

// Rounds up: 2,500,000 bytes make 3 chunks. An empty file still gets one chunk, of length 0, so
// that the caller of Next sees it too.
unsigned long long ChunksOf(const PACKFILE& file)
{
  return file.Size == 0 ? 1 : (file.Size + DEFLATEPOOL::CHUNKSIZE - 1) / DEFLATEPOOL::CHUNKSIZE;
}

class READHANDLE {
public:
  explicit READHANDLE(const std::wstring& path)
      : Handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
  {
  }
  ~READHANDLE()
  {
    if (Handle != INVALID_HANDLE_VALUE)
      CloseHandle(Handle);
  }
  READHANDLE(const READHANDLE&) = delete;
  READHANDLE& operator=(const READHANDLE&) = delete;
  HANDLE Handle;
};

} // namespace

// Opens the file anew on each call, so workers reading the same file do not share a file position.
// The size is compared each time, even for a length of 0.
bool ReadPackFile(const PACKFILE& file, unsigned long long offset, unsigned char* buffer, size_t length,
                  std::string& error)
{
  READHANDLE in(file.Path);
  LARGE_INTEGER size, at;
  at.QuadPart = (LONGLONG)offset;
  if (in.Handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(in.Handle, &size) ||
      !SetFilePointerEx(in.Handle, at, nullptr, FILE_BEGIN)) {
    error = "cannot read " + file.Source + ": " + (const char*)OSYS::GetErrorText(GetLastError());
    return false;
  }
  if ((unsigned long long)size.QuadPart != file.Size) {
    error = file.Source + " changed while it was being packed";
    return false;
  }
  while (length) {
    DWORD chunk = length > (1u << 24) ? (1u << 24) : (DWORD)length, got = 0;
    if (!ReadFile(in.Handle, buffer, chunk, &got, nullptr)) {
      error = "cannot read " + file.Source + ": " + (const char*)OSYS::GetErrorText(GetLastError());
      return false;
    }
    if (got == 0) {
      error = file.Source + " changed while it was being packed";
      return false;
    }
    buffer += got;
    length -= got;
  }
  return true;
}

DEFLATEPOOL::DEFLATEPOOL(const std::vector<PACKFILE>& files, int threads, int level) : Files(files), Level(level)
{
  for (const PACKFILE& file : Files)
    Total += ChunksOf(file);
  if (threads < 1)
    threads = 1;
  Slots.resize(SLOTSPERWORKER * threads);
  Budget = BUDGETPERWORKER * threads;
  // The workers start last, because they use Total, Slots and Budget at once.
  for (int i = 0; i < threads; i++)
    Workers.emplace_back(&DEFLATEPOOL::Work, this);
}

DEFLATEPOOL::~DEFLATEPOOL()
{
  {
    // Set under the lock, so that no worker can miss it between testing its condition and going to
    // sleep. A worker in the middle of a chunk finishes it before it ends.
    std::lock_guard<std::mutex> hold(Lock);
    Stop = true;
  }
  SlotFree.notify_all();
  for (std::thread& worker : Workers)
    worker.join();
}

const PACKCHUNK* DEFLATEPOOL::Next()
{
  std::unique_lock<std::mutex> hold(Lock);
  if (Holding) {
    PACKCHUNK& done = Slots[Released % Slots.size()].Chunk;
    if (done.Data.capacity() > KEPTBUFFER)
      std::vector<unsigned char>().swap(done.Data);
    InFlight -= done.Length;
    Slots[Released % Slots.size()].Ready = false;
    Released++;
    Holding = false;
    SlotFree.notify_all();
  }
  if (Released == Total)
    return nullptr;
  SLOT& slot = Slots[Released % Slots.size()];
  // Later chunks may be ready sooner; their notifications wake this wait too, but only the slot of
  // chunk Released ends it.
  ChunkReady.wait(hold, [&] { return slot.Ready; });
  Holding = true;
  return &slot.Chunk;
}

unsigned DEFLATEPOOL::NextLength() const
{
  unsigned long long left = Files[ClaimFile].Size - ClaimOffset;
  return left < CHUNKSIZE ? (unsigned)left : CHUNKSIZE;
}

bool DEFLATEPOOL::MayClaim() const
{
  // The first test keeps a slot from being reused before its release: with 32 slots and 5 chunks
  // released, chunk 36 is the last that may be claimed. InFlight == 0 lets a chunk through
  // whatever its size, so the pool cannot stall on the budget.
  return Claimed < Released + Slots.size() && (InFlight == 0 || InFlight + NextLength() <= Budget);
}

void DEFLATEPOOL::Work()
{
  z_stream stream = {};
  // Negative window bits give raw deflate data, without zlib's header and checksum.
  bool ready = deflateInit2(&stream, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::vector<unsigned char> input;
  for (;;) {
    std::unique_lock<std::mutex> hold(Lock);
    // Claimed == Total must be tested before MayClaim, which reads Files[ClaimFile]; after the
    // last claim that index is past the end.
    SlotFree.wait(hold, [&] { return Stop || Claimed == Total || MayClaim(); });
    if (Stop || Claimed == Total)
      break;
    SLOT& slot = Slots[Claimed % Slots.size()];
    PACKCHUNK& chunk = slot.Chunk;
    const PACKFILE& file = Files[ClaimFile];
    chunk.File = ClaimFile;
    chunk.Offset = ClaimOffset;
    chunk.Length = NextLength();
    InFlight += chunk.Length;
    chunk.Last = ClaimOffset + chunk.Length == file.Size;
    ClaimOffset += chunk.Length;
    if (chunk.Last) {
      ClaimFile++;
      ClaimOffset = 0;
    }
    if (++Claimed == Total)
      SlotFree.notify_all(); // the other workers end
    hold.unlock();

    chunk.Error.clear();
    if (ready)
      Pack(chunk, stream, input);
    else
      chunk.Error = "no memory for deflate";

    hold.lock();
    slot.Ready = true;
    ChunkReady.notify_one();
  }
  if (ready)
    deflateEnd(&stream);
}

void DEFLATEPOOL::Pack(PACKCHUNK& chunk, z_stream& stream, std::vector<unsigned char>& input)
{
  const PACKFILE& file = Files[chunk.File];
  bool compress = !file.Store && Level != 0;
  // The chunk at offset 1,048,576 gets 32,768 bytes of dictionary and is read from 1,015,808; the
  // chunk at offset 0 gets none.
  unsigned dictionary = compress ? (unsigned)(chunk.Offset < DICTIONARY ? chunk.Offset : DICTIONARY) : 0;
  input.resize(dictionary + chunk.Length);
  if (!ReadPackFile(file, chunk.Offset - dictionary, input.data(), input.size(), chunk.Error))
    return;
  const unsigned char* bytes = input.data() + dictionary;
  chunk.Crc = crc32(crc32(0, nullptr, 0), bytes, chunk.Length);
  chunk.Deflated = false;
  if (compress) {
    deflateReset(&stream);
    if (dictionary)
      deflateSetDictionary(&stream, input.data(), dictionary);
    chunk.Data.resize(deflateBound(&stream, chunk.Length) + 16);
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = chunk.Length;
    stream.total_out = 0;
    int flush = chunk.Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream.next_out = chunk.Data.data() + stream.total_out;
      stream.avail_out = (uInt)(chunk.Data.size() - stream.total_out);
      int status = deflate(&stream, flush);
      // A sync flush is complete only if output space is left over. Otherwise the buffer is
      // doubled and deflate goes on at total_out; next_out is set anew each time because the
      // resize may move the data.
      if (status == Z_STREAM_END || (flush == Z_SYNC_FLUSH && status == Z_OK && stream.avail_out != 0))
        break;
      if (status != Z_OK && status != Z_BUF_ERROR) {
        chunk.Error = "deflate failed on " + file.Source;
        return;
      }
      chunk.Data.resize(chunk.Data.size() * 2);
    }
    chunk.Data.resize(stream.total_out);
    // A whole file in one chunk is stored when deflate does not make it smaller.
    chunk.Deflated = !(chunk.Offset == 0 && chunk.Last && chunk.Data.size() >= chunk.Length);
  }
  if (!chunk.Deflated)
    chunk.Data.assign(bytes, bytes + chunk.Length);
}
