#pragma once
// BASEIO: the base of the communication devices. A reader thread (the daemon)
// reads the device continuously into a ring buffer, from which the owner reads
// with a time-out and optional stop bytes; writes go straight to the device on
// the caller's thread. Derived classes supply the device operations.

#include "osys.h"
#include "ringbuffers.h"
#include "strings.h"

typedef void (*IONOTIFYHANDLER)(void* context, int event);
typedef void (*IOFEEDHANDLER)(void* context, const char* bytes, int length);

class BASEIO {
public:
  // A derived device whose operations must not run before its own constructor
  // has finished passes startsuspended non-zero and sets StartEvent at its end.
  BASEIO(const char* ourid, const char* calltype, const char* keeponerror, int startsuspended);
  BASEIO(const BASEIO&) = delete;
  BASEIO& operator=(const BASEIO&) = delete;

  // Device operations, called by the daemon (DevRead, DevGetNumAvail) and the
  // owner (DevWrite). The base device delivers nothing, every 250 ms.
  virtual bool DevRead(char* buffer, int* length);
  virtual bool DevWrite(const char* bytes, int length) = 0;
  virtual int DevGetNumAvail();
  // A derived device drops its connection and calls KillDaemon before this runs.
  virtual ~BASEIO();
  virtual int IsReady() = 0;
  virtual bool MakeCall(const char* destination) = 0;
  virtual bool AcceptCall() = 0;
  virtual bool DropCall() = 0;
  virtual void SetNotifyHandler(IONOTIFYHANDLER handler, void* context);
  virtual void SetFeedHandler(IOFEEDHANDLER handler, void* context);
  virtual void SetCallType(const char* text);
  virtual void SetOurId(const char* text);
  // Status by key, any case: ONLINE, LASTERROR, LASTERRORSTRING, OWNID, CALLERID, DEVICENAME.
  virtual STRING GetInfo(const char* key);

  // Reads until *length bytes, a stop byte or the time-out; *length becomes the fill.
  bool Read(void* buffer, int* length, int timeout, const char* stopbytes = nullptr);
  // length -1: the zero-terminated text.
  bool Write(const void* bytes, int length = -1);
  // The same for bytes that carry a secret: their data dump shows only the length.
  bool WriteSecret(const void* bytes, int length = -1);
  // Received bytes: to the feed handler when one is set, else into the ring buffer.
  bool Feed(const char* bytes, int length);
  // Ends the reader thread and waits for it.
  void KillDaemon();

protected:
  RINGBUFFER Ring;
  EVENTSEM KillEvent;
  HANDLE Thread = nullptr;
  STRING OurId;
  STRING CallType;
  STRING KeepOnError;
  int LastError = 0;
  STRING LastErrorString;
  EVENTSEM StartEvent;
  IONOTIFYHANDLER NotifyHandler = nullptr;
  void* NotifyContext = nullptr;
  IOFEEDHANDLER FeedHandler = nullptr;
  void* FeedContext = nullptr;
  // Set while the owner writes a secret; the data dump leaves its bytes out.
  bool WritingSecret = false;

  // A data dump at the device's log level: the line "<title> : ", then the
  // bytes as lines of at most 16 "%02x " entries. Outgoing bytes of a secret
  // write appear as their length and "******" only.
  void DumpData(unsigned level, const char* title, const char* bytes, int length, bool outgoing);

private:
  static DWORD WINAPI Daemon(void* self);
};
