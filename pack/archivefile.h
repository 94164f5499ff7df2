#pragma once
// ARCHIVEFILE: the archive being written. Buffers what is appended (each write
// call costs much under Wine), lets bytes already written be rewritten in place
// (a header whose sizes are known only after the data), and deletes the file
// unless it was completed.

#include <windows.h>

#include <string>
#include <vector>

class ARCHIVEFILE {
public:
  ARCHIVEFILE();
  ~ARCHIVEFILE(); // an archive not completed by Close is deleted
  ARCHIVEFILE(const ARCHIVEFILE&) = delete;
  ARCHIVEFILE& operator=(const ARCHIVEFILE&) = delete;

  // All return false with Error set on failure.
  bool Create(const std::wstring& path);
  bool Write(const void* data, size_t length);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  bool Rewrite(unsigned long long offset, const std::string& bytes);
  // Drops everything from offset on; appending goes on there.
  bool Truncate(unsigned long long offset);
  bool Close();

  unsigned long long Position() const { return Flushed + Buffer.size(); }
  const std::string& ErrorText() const { return Error; }

private:
  bool WriteThrough(const unsigned char* data, size_t length);
  bool Flush();
  bool Seek(unsigned long long offset);
  bool Fail(const char* what);

  HANDLE File = INVALID_HANDLE_VALUE;
  std::wstring Path;
  std::vector<unsigned char> Buffer;
  unsigned long long Flushed = 0; // bytes in the file; the buffer follows them
  std::string Error;
};
