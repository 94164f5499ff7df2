// The ring buffer between a device's reader thread and its owner, and the
// reader itself over a test device that delivers what the test gives it.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ios.h"
#include "osys.h"
#include "ringbuffers.h"
#include "testing.h"

namespace {

// The length goes in as the room available and comes back as the bytes delivered. The result of
// the call is dropped: an empty string means nothing came. With the default time-out of 0 an empty
// ring is not waited for.
std::string Read(RINGBUFFER& ring, int n, int timeout = 0, const char* stop = nullptr)
{
  std::string out(static_cast<size_t>(n), '\0');
  int got = n;
  ring.Read(&out[0], &got, timeout, stop);
  out.resize(static_cast<size_t>(got));
  return out;
}

TEST(RingBuffer, WrapAroundKeepsOrderAndEmptyingRestarts)
{
  RINGBUFFER ring(8);
  ASSERT_TRUE(ring.Write("abcdef", 6));
  EXPECT_EQ(Read(ring, 4), "abcd");
  ASSERT_TRUE(ring.Write("ghijk", 5)); // crosses the end of Data
  // Two bytes lie at the end of Data and three at its start, yet the difference is still the fill:
  // 2 left over plus 5 new. A write position wrapped at 8 would give -1.
  EXPECT_EQ(ring.WritePos - ring.ReadPos, 7);
  EXPECT_EQ(Read(ring, 3), "efg");
  EXPECT_EQ(Read(ring, 10), "hijk");
  // Reading the last byte puts both positions back to 0 and clears DataEvent, so the next write
  // starts at Data[0].
  EXPECT_EQ(ring.ReadPos, 0);
  EXPECT_EQ(ring.WritePos, 0);
  EXPECT_FALSE(ring.DataEvent.Wait(0));
  ASSERT_TRUE(ring.Write("xy", 2));
  EXPECT_EQ(std::string(ring.Data, 2), "xy");
}

TEST(RingBuffer, StopBytesEndARead)
{
  // A read ends just after the first stop byte, at n bytes, or when the data runs out. In the
  // first case 9 of 15 bytes are taken and 6 stay for the next read.
  struct Case {
    std::string data;
    const char* stop;
    int n;
    std::string first;
  } cases[] = {
      {"250 one\r\n250 tw", "\n", 64, "250 one\r\n"},
      {std::string("ab\0cd\n", 6), "\n", 64, std::string("ab\0", 3)}, // a zero byte stops too
      {"abcdef", "\n", 4, "abcd"},
      {"no stop", nullptr, 64, "no stop"},
  };
  for (const Case& c : cases) {
    RINGBUFFER ring(64);
    ring.Write(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(Read(ring, c.n, 0, c.stop), c.first);
    EXPECT_EQ(ring.WritePos - ring.ReadPos, static_cast<int>(c.data.size() - c.first.size()));
  }
}

TEST(RingBuffer, EmptyReadWaitsForTheTimeOut)
{
  RINGBUFFER ring(16);
  int start = OSYS::Milliseconds(0);
  char b[4];
  int n = 4;
  EXPECT_FALSE(ring.Read(b, &n, 300, nullptr));
  EXPECT_EQ(n, 0);
  // The bound lies under the 300 asked for, to allow for a coarse clock.
  EXPECT_GE(OSYS::Milliseconds(0) - start, 250);
  // The failed read has set n to 0, so the room must be given again.
  n = 4;
  EXPECT_FALSE(ring.Read(b, &n, 0, nullptr));
  // A write while the reader waits wakes it.
  std::thread writer([&] {
    Sleep(100);
    ring.Write("z", 1);
  });
  // One byte ends the wait although 4 were asked for: the time-out applies to the first data, not
  // to a full buffer.
  EXPECT_EQ(Read(ring, 4, 5000), "z");
  writer.join();
}

TEST(RingBuffer, FullBufferBlocksTheWriter)
{
  RINGBUFFER ring(8);
  ring.Write("123456", 6);
  ASSERT_TRUE(ring.Write("78", 2)); // fits exactly
  EXPECT_EQ(Read(ring, 1), "1");
  std::atomic<bool> done(false);
  std::thread writer([&] {
    ring.Write("9ab", 3);
    done = true;
  });
  Sleep(300);
  EXPECT_FALSE(done) << "a write of 3 bytes into 1 free byte must wait";
  // Two more bytes read make 3 free, just enough for the waiting write. The ring then holds 5 + 3
  // = 8 bytes.
  EXPECT_EQ(Read(ring, 2), "23");
  // Joined before the last read, so that all three new bytes are in the ring.
  writer.join();
  EXPECT_EQ(Read(ring, 16), "456789ab");
}

TEST(RingBuffer, WriteLongerThanTheBufferArrivesWhole)
{
  RINGBUFFER ring(8);
  std::string data;
  for (int i = 0; i < 100; i++) data += static_cast<char>('A' + i % 26);
  std::thread writer([&] { EXPECT_TRUE(ring.Write(data.data(), static_cast<int>(data.size()))); });
  std::string got;
  // The ring holds 8 of the 100 bytes at most, so this loop must drain it while the writer runs.
  // Pieces may be shorter than 5, hence the count by bytes.
  while (got.size() < data.size()) {
    std::string piece = Read(ring, 5, 5000);
    if (piece.empty()) break;
    got += piece;
  }
  writer.join();
  EXPECT_EQ(got, data);
}

TEST(RingBuffer, CloseReleasesABlockedWriter)
{
  RINGBUFFER ring(4);
  ring.Write("1234", 4);
  // -1 means the write has not returned; 0 and 1 are its result.
  std::atomic<int> result(-1);
  std::thread writer([&] { result = ring.Write("5", 1) ? 1 : 0; });
  Sleep(200);
  EXPECT_EQ(result, -1);
  ring.Close();
  writer.join();
  EXPECT_EQ(result, 0);
}

// A device that delivers the chunks the test queues, one per read, and
// records what is written to it; a read of an empty queue waits a little.
class TESTDEVICE : public BASEIO {
public:
  // Guards incoming, which the test fills while the reader thread empties it.
  std::mutex lock;
  std::deque<std::string> incoming;
  std::string written;
  int readdelay = 20;
  bool endless = false; // delivers 8 KiB on every read

  // When this body runs the members exist and virtual calls reach this class, so the event is set
  // here and not earlier.
  TESTDEVICE() : BASEIO("own", "type", nullptr, 1) { StartEvent.Set(); }
  // The thread must end here: after this destructor the queue and its lock are gone, and DevRead
  // no longer resolves to this class.
  ~TESTDEVICE() override { KillDaemon(); }

  void Queue(const std::string& chunk)
  {
    std::lock_guard<std::mutex> g(lock);
    incoming.push_back(chunk);
  }
  bool DevRead(char* buffer, int* length) override
  {
    // Sleeps before taking the lock, so Queue is not held up by a slow device.
    Sleep(static_cast<DWORD>(readdelay));
    std::lock_guard<std::mutex> g(lock);
    // The length is left as it came in: the whole buffer counts as read.
    if (endless) {
      memset(buffer, 'e', static_cast<size_t>(*length));
      return true;
    }
    // No data is a success with length 0, not an error.
    if (incoming.empty()) {
      *length = 0;
      return true;
    }
    std::string chunk = incoming.front();
    incoming.pop_front();
    memcpy(buffer, chunk.data(), chunk.size());
    *length = static_cast<int>(chunk.size());
    return true;
  }
  int DevGetNumAvail() override
  {
    std::lock_guard<std::mutex> g(lock);
    // Only the first chunk counts, because one DevRead delivers one chunk.
    return endless ? 8192 : incoming.empty() ? 0 : static_cast<int>(incoming.front().size());
  }
  bool DevWrite(const char* bytes, int length) override
  {
    written.append(bytes, static_cast<size_t>(length));
    return true;
  }
  int IsReady() override { return 1; }
  bool MakeCall(const char*) override { return false; }
  bool AcceptCall() override { return false; }
  bool DropCall() override { return true; }
};

std::string Read(BASEIO& io, int n, int timeout, const char* stop)
{
  std::string out(static_cast<size_t>(n), '\0');
  int got = n;
  io.Read(&out[0], &got, timeout, stop);
  out.resize(static_cast<size_t>(got));
  return out;
}

TEST(BaseIo, LineReadsTakeOneLineFromSeveralPackets)
{
  TESTDEVICE device;
  device.Queue("250-first li");
  device.Queue("ne\r\n250 sec");
  device.Queue("ond\r\n");
  // The line ends inside the second packet; its rest, "250 sec", must be kept and joined with the
  // third.
  EXPECT_EQ(Read(device, 256, 3000, "\n"), "250-first line\r\n");
  EXPECT_EQ(Read(device, 256, 3000, "\n"), "250 second\r\n");
  // A block read without stop bytes returns at its length.
  device.Queue("0123456789");
  EXPECT_EQ(Read(device, 4, 3000, nullptr), "0123");
  EXPECT_EQ(Read(device, 6, 3000, nullptr), "456789");
}

TEST(BaseIo, ReadWithoutDataWaitsTheTimeOut)
{
  TESTDEVICE device;
  int start = OSYS::Milliseconds(0);
  char b[16];
  int n = sizeof b;
  EXPECT_FALSE(device.Read(b, &n, 2000, "\n"));
  int waited = OSYS::Milliseconds(0) - start;
  EXPECT_EQ(n, 0);
  EXPECT_GE(waited, 1900);
  EXPECT_LT(waited, 10000);
}

TEST(BaseIo, InfoWriteAndFeedHandler)
{
  TESTDEVICE device;
  struct Case {
    const char* key;
    const char* answer;
  } cases[] = {
      {"online", "0"}, {"LastError", "0"}, {"LASTERRORSTRING", "<unknown>"}, {"ownid", "own"},
      {"CALLERID", "<unknown>"}, {"DEVICENAME", "BASEIO"}, {"BANDWIDTH", "BASEIO::BAD-REQUEST"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing_util::Bytes(device.GetInfo(c.key)), c.answer) << c.key;
  device.SetOurId(nullptr);
  // A null id reads back as an empty text, not as "<unknown>".
  EXPECT_EQ(testing_util::Bytes(device.GetInfo("OWNID")), "");

  // Length -1 writes up to the closing zero; an explicit length carries zero bytes along, so 4 + 5
  // = 9 bytes arrive.
  EXPECT_TRUE(device.Write("text", -1));
  EXPECT_TRUE(device.Write("ab\0cd", 5));
  EXPECT_EQ(device.written, std::string("textab\0cd", 9));

  struct Sink {
    std::mutex lock;
    std::string got;
  } sink;
  // A lambda passed as a plain function cannot capture, so the sink travels as the context
  // pointer. It has its own lock because the test polls it while the handler may be appending.
  device.SetFeedHandler([](void* context, const char* bytes, int length) {
    Sink* s = static_cast<Sink*>(context);
    std::lock_guard<std::mutex> g(s->lock);
    s->got.append(bytes, static_cast<size_t>(length));
  }, &sink);
  device.Queue("to the handler");
  for (int i = 0; i < 100; i++) {
    {
      std::lock_guard<std::mutex> g(sink.lock);
      if (!sink.got.empty()) break;
    }
    Sleep(20);
  }
  EXPECT_EQ(sink.got, "to the handler");
  // Bytes given to the handler do not also reach the ring buffer.
  EXPECT_EQ(Read(device, 16, 100, nullptr), "");
}

TEST(BaseIo, DestroyedWhileReadingOrBlocked)
{
  // Whatever the reader thread is doing, destruction ends it after its pass:
  // sleeping in a slow device, or waiting for room in a full buffer nobody reads.
  for (bool endless : {false, true}) {
    SCOPED_TRACE(endless ? "full buffer" : "slow device");
    int start = OSYS::Milliseconds(0);
    {
      // The inner block destroys the device before the time is taken, so the measured span
      // includes the destructor's wait for the thread.
      TESTDEVICE device;
      device.readdelay = endless ? 1 : 500;
      device.endless = endless;
      Sleep(300);
    }
    EXPECT_LT(OSYS::Milliseconds(0) - start, 10000);
  }
}

} // namespace

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "ios_test"); }
