#pragma once
// PEIMAGE: what a payload appended to a Win32 executable needs to know of the
// executable's file: where the image's own bytes end, where a signer's
// certificate table lies, and the header fields that change when the file
// does. PECHECKSUM: the optional header's CheckSum of a file's bytes.

#include <windows.h>

struct PEIMAGE {
  unsigned long long FileSize = 0;
  // End of the image's own bytes: the last section's data, or the COFF symbol
  // table and its string table when the linker put them behind it.
  unsigned long long ImageEnd = 0;
  unsigned ChecksumAt = 0;        // file offset of the optional header's CheckSum
  unsigned CertificateEntryAt = 0; // file offset of data directory entry 4 (offset, size); 0 when absent
  // The certificate table a signer appended (the entry's offset is a file offset); 0 when unsigned.
  unsigned long long CertificateOffset = 0, CertificateSize = 0;

  // Reads the headers and the section table; false when the file is not a PE image.
  bool Read(HANDLE file);
};

// Adds the file's bytes in order; the four bytes at the CheckSum field count as zero.
class PECHECKSUM {
public:
  explicit PECHECKSUM(unsigned long long checksumat) : At(checksumat) {}
  void Add(const void* data, size_t length);
  // The CheckSum of a file made of the bytes added so far.
  unsigned Value() const;

private:
  unsigned long long At, Position = 0;
  unsigned Sum = 0;
  int Low = -1; // the byte at an even offset, waiting for the one after it
};

// Reads length bytes at offset; false when the file ends before.
bool ReadFileAt(HANDLE file, unsigned long long offset, void* buffer, size_t length);
