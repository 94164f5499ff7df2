#pragma once
// RINGBUFFER: a fixed-size byte queue between one producer thread (a device's
// reader) and one consumer, with a data event that a waiting reader sleeps on.

#include "osys.h"

class RINGBUFFER {
public:
  MUTEXSEM Lock;         // guards every member below
  EVENTSEM DataEvent;    // set by every write, reset when a read empties the buffer
  char* Data = nullptr;
  int WritePos = 0;      // bytes written since the buffer was last empty
  int ReadPos = 0;       // bytes read since the buffer was last empty
  int Size = 0;

  explicit RINGBUFFER(int size);
  ~RINGBUFFER();
  RINGBUFFER(const RINGBUFFER&) = delete;
  RINGBUFFER& operator=(const RINGBUFFER&) = delete;

  // Blocks while there is no room; a write longer than Size goes in pieces of
  // at most Size bytes. False when Data is missing or the buffer was closed.
  bool Write(const void* bytes, int length);
  // Delivers up to *length bytes, waiting at most timeout ms for the first;
  // with stop bytes, the read ends after the first byte found in them (a zero
  // byte counts too). *length becomes the number delivered.
  bool Read(void* buffer, int* length, int timeout, const char* stopbytes);
  // Wakes and refuses every writer from now on, so that a reader thread blocked
  // on a full buffer can end.
  void Close();

private:
  bool Closed = false;
  bool WritePiece(const char* bytes, int length);
};
