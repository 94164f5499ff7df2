/*
 * Moves bytes between threads through one fixed block of memory. Write splits its input into
 * pieces that fit and polls until each has room; Read waits on DataEvent only when nothing is
 * stored. ReadPos and WritePos count upwards and are taken modulo Size on access, until a read
 * empties the buffer and sets both to 0. Both sides change them under Lock, which is not held
 * while they wait.
 */
#include "ringbuffers.h"

#include <cstdlib>
#include <cstring>

namespace {

// The development-tree rule: the program runs beside its main source file.
bool InDevelopmentTree() { return GetFileAttributesA("main.cpp") != INVALID_FILE_ATTRIBUTES; }

} // namespace

RINGBUFFER::RINGBUFFER(int size) : DataEvent(0)
{
  Data = size > 0 ? static_cast<char*>(calloc(static_cast<size_t>(size), 1)) : nullptr;
  ASSERT(this->Data);
  Size = Data ? size : 0;
  LogPrintf("RINGBUFFER::RINGBUFFER initsize=%d\n", size);
}

RINGBUFFER::~RINGBUFFER()
{
  Lock.Obtain();
  free(Data);
  Data = nullptr;
  Size = 0;
  Lock.Release();
}

void RINGBUFFER::Close()
{
  Lock.Obtain();
  // A waiting writer sees this at its next pass, after 100 ms or so. Read does not test it, so
  // stored bytes can still be fetched.
  Closed = true;
  Lock.Release();
}

bool RINGBUFFER::Write(const void* bytes, int length)
{
  LogPrintfLevel(259, "RINGBUFFER::Write %d\n", length);
  if (!Data || length < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  // Room for more than Size bytes never comes: longer writes go in pieces.
  while (length > 0) {
    // With Size 100, a write of 250 goes as 100, 100 and 50; a false result may follow pieces
    // already stored.
    int piece = length < Size ? length : Size;
    if (!WritePiece(p, piece)) return false;
    p += piece;
    length -= piece;
  }
  return true;
}

bool RINGBUFFER::WritePiece(const char* bytes, int length)
{
  Lock.Obtain();
  // Held bytes are WritePos - ReadPos. Lock is released around the sleep, or Read could never make
  // room.
  for (int pass = 1; !Closed && Data && Size - (WritePos - ReadPos) < length; ++pass) {
    LogPrintf("RINGBUFFER::Write Buffer full -- waiting ...\n");
    if (pass >= 22 && InDevelopmentTree())
      AssertCheck(0, "Size-(WritePos-ReadPos)>=length", __FILE__, __LINE__, "Ringbuffer Write waits more than 2 Sec", 0);
    Lock.Release();
    Sleep(100);
    Lock.Obtain();
  }
  if (Closed || !Data) {
    Lock.Release();
    return false;
  }
  // With Size 10 and WritePos 8, two bytes fit in one copy; three wrap to indexes 8, 9 and 0.
  if (WritePos % Size + length <= Size) {
    memcpy(Data + WritePos % Size, bytes, static_cast<size_t>(length));
    WritePos += length;
  } else {
    for (int i = 0; i < length; ++i) Data[WritePos++ % Size] = bytes[i];
  }
  DataEvent.Set();
  int r = ReadPos, w = WritePos;
  Lock.Release();
  LogPrintfLevel(259, "RINGBUFFER::~Write %d (%d, %d)\n", 1, r, w);
  return true;
}

bool RINGBUFFER::Read(void* buffer, int* length, int timeout, const char* stopbytes)
{
  int wanted = length ? *length : 0;
  if (length) *length = 0;
  if (!buffer || wanted <= 0) return false;
  Lock.Obtain();
  int avail = WritePos - ReadPos;
  Lock.Release();
  LogPrintfLevel(259, "RINGBUFFER::Read %d (avail=%d)\n", wanted, avail);
  if (avail == 0 && (timeout <= 0 || !DataEvent.Wait(timeout))) return false;

  Lock.Obtain();
  // Counted again, since a writer may have added bytes while Lock was free.
  avail = WritePos - ReadPos;
  int count = wanted < avail ? wanted : avail;
  if (stopbytes && Size > 0) {
    for (int i = 0; i < count; ++i) {
      // strchr finds the terminating zero too: a zero byte also stops the read.
      if (strchr(stopbytes, Data[(ReadPos + i) % Size])) {
        count = i + 1;
        break;
      }
    }
  }
  char* out = static_cast<char*>(buffer);
  // The count is tested first: without Data, Size is 0 and the modulo would divide by zero.
  if (count > 0 && ReadPos % Size + count <= Size) {
    memcpy(out, Data + ReadPos % Size, static_cast<size_t>(count));
    ReadPos += count;
  } else {
    for (int i = 0; i < count; ++i) out[i] = Data[ReadPos++ % Size];
  }
  if (ReadPos == WritePos) {
    ReadPos = WritePos = 0;
    DataEvent.Reset();
  }
  Lock.Release();
  *length = count;
  LogPrintfLevel(259, "RINGBUFFER::~Read %d\n", count);
  return count > 0;
}
