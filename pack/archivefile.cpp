/*
 * Appends to a new file through a 1 MiB buffer. Flushed counts the bytes in the file and Buffer
 * holds those that follow, so Rewrite and Truncate can tell from an offset whether to change
 * memory or the file. Between successful calls the file pointer stands at Flushed, which lets
 * WriteThrough append without seeking. Create comes first and Close last; a file still open in the
 * destructor is deleted.
 */
#include "archivefile.h"

#include <cstring>

#include "osys.h"
#include "utf8path.h"

namespace {
const size_t BUFFERSIZE = 1 << 20;
}

ARCHIVEFILE::ARCHIVEFILE() { Buffer.reserve(BUFFERSIZE); }

ARCHIVEFILE::~ARCHIVEFILE()
{
  // Closed first, because the file was opened without sharing and could not be deleted while the
  // handle is open.
  if (File != INVALID_HANDLE_VALUE) {
    CloseHandle(File);
    DeleteFileW(Path.c_str());
  }
}

bool ARCHIVEFILE::Fail(const char* what)
{
  Error = std::string(what) + " " + WideToUtf8(Path) + ": " + (const char*)OSYS::GetErrorText(GetLastError());
  return false;
}

bool ARCHIVEFILE::Create(const std::wstring& path)
{
  Path = path;
  File = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return Fail("cannot create");
  return true;
}

bool ARCHIVEFILE::WriteThrough(const unsigned char* p, size_t length)
{
  while (length) {
    DWORD chunk = length > (1u << 24) ? (1u << 24) : (DWORD)length, done = 0;
    if (!WriteFile(File, p, chunk, &done, nullptr) || done == 0)
      return Fail("cannot write");
    p += done;
    length -= done;
    Flushed += done;
  }
  return true;
}

bool ARCHIVEFILE::Flush()
{
  bool ok = WriteThrough(Buffer.data(), Buffer.size());
  Buffer.clear();
  return ok;
}

bool ARCHIVEFILE::Seek(unsigned long long offset)
{
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)offset;
  if (!SetFilePointerEx(File, at, nullptr, FILE_BEGIN))
    return Fail("cannot seek in");
  return true;
}

bool ARCHIVEFILE::Write(const void* data, size_t length)
{
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Flushing first keeps the bytes in order: with 1,000,000 buffered, 100,000 more would exceed
  // 1,048,576. A block of BUFFERSIZE or more therefore finds the buffer empty below.
  if (Buffer.size() + length > BUFFERSIZE && !Flush())
    return false;
  if (length >= BUFFERSIZE)
    return WriteThrough(p, length); // large blocks go straight to the file
  Buffer.insert(Buffer.end(), p, p + length);
  return true;
}

bool ARCHIVEFILE::Rewrite(unsigned long long offset, const std::string& bytes)
{
  if (offset >= Flushed && offset + bytes.size() <= Position()) {
    memcpy(Buffer.data() + (offset - Flushed), bytes.data(), bytes.size());
    return true;
  }
  unsigned long long end = Position();
  if (!Flush() || !Seek(offset))
    return false;
  // WriteThrough advances Flushed, though these bytes replace old ones; it is set back to the old
  // end afterwards.
  Flushed = offset;
  if (!WriteThrough(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
    return false;
  Flushed = end;
  return Seek(end);
}

bool ARCHIVEFILE::Truncate(unsigned long long offset)
{
  if (offset >= Flushed) {
    Buffer.resize((size_t)(offset - Flushed));
    return true;
  }
  Buffer.clear();
  if (!Seek(offset) || !SetEndOfFile(File))
    return Fail("cannot truncate");
  Flushed = offset;
  return true;
}

bool ARCHIVEFILE::Close()
{
  if (!Flush())
    return false;
  bool closed = CloseHandle(File);
  File = INVALID_HANDLE_VALUE;
  if (closed)
    return true;
  Fail("cannot close");
  DeleteFileW(Path.c_str());
  return false;
}
