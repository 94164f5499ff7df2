#pragma once
// SHIPMENT: the files a maker ships with setup.exe, wherever they lie. Every
// flow asks it for them instead of opening them beside the program: a text
// file (setup.cfg, licences, the advertisement, order.cfg and the price
// lists), an archive (setup.fil, custom.fil), a file to copy (CopyToDest), and
// the libraries that must be files to be loaded (the language libraries and
// SETUPHOOK.dll). Without a payload the answers come from the current folder,
// as they always did; with one, from the payload only.
//
// The one-file setup (what setup-pack writes, byte for byte):
//   1. setup.exe as built: the PE image up to the end of its last section's
//      data, or of the COFF symbol table and its string table when the linker
//      put them after it (PEIMAGE::ImageEnd);
//   2. the payload, starting right there: a ZIP archive written on its own and
//      appended unchanged, so its offsets count from the payload's first byte.
//      It holds the shipment's files by their names in the folder (setup.cfg,
//      setup.fil, setupenglish.dll, prices/alpha.cfg ...; never setup.exe,
//      which is the program itself); setup.fil and custom.fil are stored (ZIP
//      method 0), so that each is one contiguous range of the file, and
//      setupenglish.dll is there (every language falls back to it);
//   3. the stamp, in the DOS header's reserved words e_res2 (file offset 0x28,
//      20 bytes, zero in every image the linker writes): the magic "TSP1", the
//      payload's length (8 bytes) and the CRC-32 of all its bytes (4 bytes),
//      both little-endian, then 4 zero bytes. The optional header's CheckSum
//      is that of the stamped file;
//   4. after signing, whatever the signer appends: up to 7 zero bytes of
//      alignment and the certificate table that data directory entry 4 names.
// A stamp with a payload that is shorter, longer or different from what it
// says makes the file damaged: nothing is shown but the box that says so.

#include <windows.h>

#include <string>
#include <vector>

#include "peimage.h"
#include "strings.h"
#include "unzip/zipreader.h"

class HASH;

struct PAYLOADSTAMP {
  static const unsigned Offset = 0x28, Size = 20;
  unsigned long long Length = 0;
  unsigned Crc = 0;

  void Write(unsigned char bytes[Size]) const;
  // False when the bytes hold no stamp.
  bool Read(const unsigned char bytes[Size]);
};

// The bytes of a program file as the stamp announces them.
struct PAYLOADCHECK {
  PEIMAGE Image;
  bool Stamped = false; // the file carries a stamp
  PAYLOADSTAMP Stamp;
  const char* Cause = nullptr; // why the stamped payload is damaged; null when it is sound

  // Reads the image and checks every byte of a stamped payload; false when
  // the file is not a PE image.
  bool Read(HANDLE file);
};

class SHIPMENT {
public:
  // NOFOLDER: the payload is sound, but its libraries could not be written below TEMP.
  enum STATUS { FOLDER, PAYLOAD, DAMAGED, NOFOLDER };
  // Names of the runs' folders below TEMP begin with this.
  static const char* const Prefix;

  SHIPMENT() = default;
  ~SHIPMENT();
  SHIPMENT(const SHIPMENT&) = delete;
  SHIPMENT& operator=(const SHIPMENT&) = delete;

  // Looks at the program's own file. A payload is checked, every byte of it,
  // and its libraries are written into a fresh folder of this run below TEMP;
  // a damaged file writes nothing. Folders that ended runs left below TEMP go
  // first, whatever the program holds.
  STATUS Open(const char* programpath);
  // Removes the run's folder; the libraries loaded from it must be freed first.
  void Close();
  bool HasPayload() const { return Status == PAYLOAD; }

  // The path the language and hook libraries are looked for beside: the
  // program itself, or a name in the run's folder.
  STRING LibraryModulePath(const char* programpath) const;

  // Relative names are the shipment's files; an absolute path is always a
  // file on the disk.
  bool Exists(const char* name);
  // The file read whole in text mode (CR LF read as LF, 0x1A ends it).
  bool LoadText(const char* name, STRING& text);
  // HASH::Load of the file.
  bool LoadTable(HASH& table, const char* name);
  // Opens an archive of the shipment in place.
  bool OpenArchive(ZIPREADER& reader, const char* name);
  // Copies a file of the shipment to path, replacing a file there unless
  // failifexists; setup.exe is the program without its payload. False with
  // the system's error code set.
  bool CopyFile(const char* name, const char* path, bool failifexists);

  // Deletes the folders below temp that runs which ended left, unless a run
  // still holds them.
  static void RemoveStale(const char* temp);

private:
  long Find(const char* name) const;
  bool WriteProgram(HANDLE to);
  bool MakeRunFolder();

  STATUS Status = FOLDER;
  HANDLE File = INVALID_HANDLE_VALUE; // the program's own file
  std::string ProgramPath;
  unsigned long long ImageEnd = 0;
  unsigned ChecksumAt = 0, CertificateEntryAt = 0;
  ZIPREADER Payload;
  std::vector<std::string> Names; // per payload entry: ANSI, "/" separated
  STRING RunFolder;
  HANDLE RunLock = INVALID_HANDLE_VALUE;
};

// The shipment of this run, opened by SetupMain.
extern SHIPMENT Shipment;

// Shipment.CopyFile, in the form of a copy function.
bool CopyFromShipment(const char* name, const char* path, bool failifexists);
