/*
 * Moves bytes between a device and its owner on two threads. The constructor starts the daemon,
 * which loops over DevGetNumAvail, DevRead and Feed; Feed hands the bytes to the feed handler or
 * puts them into the ring, which Read empties on the owner's thread. Writes bypass the ring and
 * call DevWrite directly. KillDaemon must end the thread while the derived device operations still
 * exist.
 */
#include "ios.h"

#include <cstring>

namespace {

const char* Text(const char* text) { return text ? text : ""; }

} // namespace

// The thread starts in the body, when the ring and the events it uses exist. With startsuspended
// it blocks on StartEvent, since virtual calls made before the derived constructor runs would
// reach the base operations.
BASEIO::BASEIO(const char* ourid, const char* calltype, const char* keeponerror, int startsuspended)
    : Ring(65536), KillEvent(0), OurId(Text(ourid)), CallType(Text(calltype)), KeepOnError(Text(keeponerror)),
      LastErrorString("<unknown>"), StartEvent(startsuspended ? 0 : 1)
{
  LogPrintf("BASEIO::BASEIO\n");
  Thread = OSYS::CreateThread(Daemon, this);
  LogPrintf("BASEIO::BASEIO done\n");
}

BASEIO::~BASEIO()
{
  LogPrintf("BASEIO::~BASEIO\n");
  KillDaemon();
  LogPrintf("BASEIO::~BASEIO done\n");
}

// Success with 0 bytes makes the daemon loop again without a pause of its own, so the sleep here
// sets its pace.
bool BASEIO::DevRead(char*, int* length)
{
  Sleep(250);
  if (length) *length = 0;
  return true;
}

int BASEIO::DevGetNumAvail() { return 0; }

void BASEIO::SetNotifyHandler(IONOTIFYHANDLER handler, void* context)
{
  NotifyHandler = handler;
  NotifyContext = context;
}

void BASEIO::SetFeedHandler(IOFEEDHANDLER handler, void* context)
{
  FeedHandler = handler;
  FeedContext = context;
}

void BASEIO::SetCallType(const char* text)
{
  LogPrintfLevel(256, "ISDNIO::SetCallType old=%s, new=%s\n", CallType.Buffer, Text(text));
  CallType = Text(text);
}

void BASEIO::SetOurId(const char* text)
{
  LogPrintfLevel(256, "ISDNIO::SetOurId old=%s, new=%s\n", OurId.Buffer, Text(text));
  OurId = Text(text);
}

STRING BASEIO::GetInfo(const char* key)
{
  STRING k(Text(key));
  k.ToUpper();
  if (k == "ONLINE") return "0";
  if (k == "LASTERROR") return STRING(LastError);
  if (k == "LASTERRORSTRING") return LastErrorString;
  if (k == "OWNID") return OurId;
  if (k == "CALLERID") return "<unknown>";
  if (k == "DEVICENAME") return "BASEIO";
  return "BASEIO::BAD-REQUEST";
}

bool BASEIO::Read(void* buffer, int* length, int timeout, const char* stopbytes)
{
  int wanted = length ? *length : 0;
  LogPrintfLevel(256, "BASEIO::Read %d %d\n", wanted, timeout);
  char* out = static_cast<char*>(buffer);
  int fill = 0;
  int start = OSYS::Milliseconds(0);
  int elapsed = 0;
  while (out && fill < wanted) {
    int got = wanted - fill;
    // Waiting in quarters lets the loop check the total time: a time-out of 5000 waits at most
    // 1250 per call. Bytes that came before the time-out still count as success; only an empty
    // read returns false.
    if (Ring.Read(out + fill, &got, timeout / 4, stopbytes)) {
      fill += got;
      LogPrintfLevel(257, "BASEIO::Read got %d byte packet\n", got);
    }
    int now = OSYS::Milliseconds(0);
    if (now < start) {
      LogPrintf("BASEIO::Read *** WARNING!!! *** negative time diff %d ms\n", start - now);
      now = start;
    }
    elapsed = now - start;
    LogPrintfLevel(257, "BASEIO::Read loop fill= %d, dura= %d\n", fill, elapsed);
    if (fill > 0 && stopbytes && strchr(stopbytes, out[fill - 1])) {
      LogPrintfLevel(257, "BASEIO::Read got readuntil byte ... break;\n");
      break;
    }
    if (elapsed >= timeout) break;
  }
  if (length) *length = fill;
  LogPrintfLevel(256, "BASEIO::~Read done l2=%d, *plen= %d, dura= %d\n", fill, fill, elapsed);
  return fill > 0;
}

bool BASEIO::Write(const void* bytes, int length)
{
  LogPrintfLevel(256, "BASEIO::Write len %d\n", length);
  if (!bytes) return false;
  if (length < 0) length = static_cast<int>(strlen(static_cast<const char*>(bytes)));
  bool ok = DevWrite(static_cast<const char*>(bytes), length);
  LogPrintfLevel(256, "BASEIO::~Write ok %d\n", length);
  return ok;
}

bool BASEIO::WriteSecret(const void* bytes, int length)
{
  WritingSecret = true;
  bool ok = Write(bytes, length);
  WritingSecret = false;
  return ok;
}

void BASEIO::DumpData(unsigned level, const char* title, const char* bytes, int length, bool outgoing)
{
  if (!LogPrintfLevel(level, "%s : \n", title)) return;
  // Only outgoing bytes are hidden, because the daemon may dump received data while the owner is
  // writing a secret.
  if (outgoing && WritingSecret) {
    LogPrintfLevel(level, "    ****** (%d bytes)\n", length);
    return;
  }
  for (int i = 0; i < length; i += 16) {
    // Sixteen bytes take 48 characters plus the final zero; a dump of 20 bytes gives lines of 16
    // and 4.
    char line[16 * 3 + 1];
    int n = 0;
    for (int j = i; j < length && j < i + 16; ++j) n += wsprintfA(line + n, "%02x ", static_cast<unsigned char>(bytes[j]));
    line[n] = 0;
    LogPrintfLevel(level, "    %s\n", line);
  }
}

// A feed handler runs on the daemon's thread and gets the daemon's own buffer, which the next read
// overwrites. The ring then receives nothing.
bool BASEIO::Feed(const char* bytes, int length)
{
  LogPrintfLevel(257, "BASEIO::Feed len %d\n", length);
  bool ok = true;
  if (FeedHandler)
    FeedHandler(FeedContext, bytes, length);
  else
    ok = Ring.Write(bytes, length);
  LogPrintfLevel(258, "BASEIO::~Feed ok %d\n", length);
  return ok;
}

void BASEIO::KillDaemon()
{
  LogPrintfLevel(256, "BASEIO::KillDaemon\n");
  if (Thread) {
    LogPrintfLevel(256, "BASEIO::KillDaemon about to post\n");
    // Set before the wake-ups below, so that a daemon released from StartEvent finds it and leaves
    // without touching the device.
    KillEvent.Set();
    // A daemon that waits for the device never started its reads.
    StartEvent.Set();
    // A daemon that waits for room in a full buffer nobody reads would never end.
    Ring.Close();
    LogPrintfLevel(256, "BASEIO::KillDaemon about posted\n");
    OSYS::WaitThread(Thread, -1);
    LogPrintfLevel(256, "BASEIO::KillDaemon thread completed\n");
    // A second call, such as the destructor's after a derived class has already stopped the
    // thread, then does nothing.
    Thread = nullptr;
  }
  LogPrintfLevel(256, "BASEIO::KillDaemon done\n");
}

DWORD WINAPI BASEIO::Daemon(void* self)
{
  BASEIO* io = static_cast<BASEIO*>(self);
  io->StartEvent.Wait(-1);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  LogPrintfLevel(256, "BASEIO::Daemon\n");
  static const int chunk = 8192;
  char* buffer = new char[chunk];
  while (!io->KillEvent.Wait(0)) {
    int n = io->DevGetNumAvail();
    LogPrintfLevel(258, "BASEIO::Daemon numavail %d\n", n);
    // DevRead is called even when nothing is waiting, with room for one byte; 20000 waiting bytes
    // are taken 8192 at a time.
    if (n <= 0) n = 1;
    if (n > chunk) n = chunk;
    if (io->DevRead(buffer, &n)) {
      LogPrintfLevel(258, "BASEIO::Daemon read %d\n", n);
      if (n > 0) io->Feed(buffer, n);
    } else {
      LogPrintfLevel(258, "BASEIO::Daemon about to Sleep(100)\n");
      Sleep(100);
    }
  }
  delete[] buffer;
  LogPrintfLevel(256, "BASEIO::~Daemon\n");
  return 0;
}
