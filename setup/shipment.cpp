/*
 * Settles once, in Open, where the product's files come from, and then answers lookups, text
 * loads, archive opens and copies from that source. Open has PAYLOADCHECK read the stamp and check
 * the CRC, opens the payload as a ZIP archive and writes its setup*.dll files into a locked folder
 * below TEMP. The Status it leaves steers the later calls: with PAYLOAD a relative name goes
 * through Find to an index shared by Names and Payload.Entries(), otherwise the name goes to the
 * file system. Close takes the folder away, and RemoveStale clears those whose lock can be taken.
 */
#include "shipment.h"

#include <zlib.h>

#include <cstring>

#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"
#include "peimage.h"
#include "safepath.h"
#include "stringarray.h"
#include "tempfolder.h"
#include "unzip/zipnames.h"

SHIPMENT Shipment;

// RemoveStale searches TEMP for this prefix and "*", so a folder named this way is treated as a
// run's folder.
const char* const SHIPMENT::Prefix = "setup-shipment-";

namespace {

// Four characters without a closing zero: compare and copy them by length, not as a string.
const unsigned char Magic[4] = {'T', 'S', 'P', '1'};
// Held open by the run that owns the folder: a folder whose lock can be taken belongs to no running program.
const char* const LockName = "running.lock";
// The payload's bytes are checked in pieces on several threads.
const unsigned long long CRCPIECE = 16ULL << 20;
// The calling thread counts as one of the eight; each of them has its own buffer of BUFFERSIZE.
const unsigned MAXCRCTHREADS = 8;
const size_t BUFFERSIZE = 1 << 20;

void Put32(unsigned char* p, unsigned v)
{
  // Lowest byte first: 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
unsigned Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24); }

bool IsAbsolutePath(const char* name)
{
  // Rooted names ("\x") and drive-relative ones ("C:x") count too. An empty name stops at name[0],
  // so name[1] is not read past the end.
  return name && (name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':'));
}

// A file of the run's folder, or the claim of a stale one: no other opener,
// gone when its handle closes, also when the process is killed.
HANDLE TakeLock(const char* folder)
{
  // CREATE_NEW fails when the file exists, so of several takers only one wins. Share mode 0 keeps
  // others from opening or deleting the file while the handle is open.
  return CreateFileA(JoinPath(folder, LockName), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

class TEXTSINK : public ZIPSINK {
public:
  explicit TEXTSINK(STRING& text) : Text(text) {}
  bool Write(const void* data, size_t length) override
  {
    // The total stays below 1 GiB (0x40000000), within the int and unsigned lengths used here.
    return Text.Length() + length < 0x40000000 && Text.AppendBytes(data, static_cast<unsigned>(length)).NotNull();
  }

private:
  STRING& Text;
};

// Shared by all workers of one PayloadCrc call. Next and Failed change through Interlocked calls;
// Crcs has its full size before a thread starts, and each piece writes its own slot, so no lock is
// needed.
struct CRCWORK {
  HANDLE File;
  unsigned long long Start, Length;
  LONG Pieces;
  volatile LONG Next;
  volatile LONG Failed;
  std::vector<unsigned> Crcs;
};

DWORD WINAPI CrcWorker(void* parameter)
{
  CRCWORK& work = *static_cast<CRCWORK*>(parameter);
  std::vector<unsigned char> buffer(BUFFERSIZE);
  // InterlockedIncrement returns the new value, so the first taker gets 1 - 1 = piece 0 and no
  // piece goes to two threads. A failure in one worker stops the others before their next piece.
  for (LONG piece; (piece = InterlockedIncrement(&work.Next) - 1) < work.Pieces && !work.Failed;) {
    // CRCPIECE is 64 bits wide, so the product is too. In a payload of 40 MiB, piece 2 begins at
    // 32 MiB and has 8 MiB left.
    unsigned long long at = piece * CRCPIECE;
    unsigned long long left = work.Length - at < CRCPIECE ? work.Length - at : CRCPIECE;
    uLong crc = crc32(0, nullptr, 0);
    while (left) {
      size_t chunk = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      if (!ReadFileAt(work.File, work.Start + at, buffer.data(), chunk)) {
        InterlockedExchange(&work.Failed, 1);
        return 0;
      }
      crc = crc32(crc, buffer.data(), static_cast<uInt>(chunk));
      at += chunk;
      left -= chunk;
    }
    work.Crcs[piece] = static_cast<unsigned>(crc);
  }
  return 0;
}

// The CRC-32 of length bytes at start, the pieces on the machine's cores and
// put together with crc32_combine; false when the file cannot be read.
bool PayloadCrc(HANDLE file, unsigned long long start, unsigned long long length, unsigned& crc)
{
  // Rounds up: 40 MiB gives three pieces of 16, 16 and 8 MiB. A length of 0 gives no piece, and
  // the result is the CRC of no bytes, 0.
  CRCWORK work{file, start, length, static_cast<LONG>((length + CRCPIECE - 1) / CRCPIECE), 0, 0, {}};
  work.Crcs.resize(work.Pieces);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  unsigned threads = system.dwNumberOfProcessors < MAXCRCTHREADS ? system.dwNumberOfProcessors : MAXCRCTHREADS;
  if (threads > static_cast<unsigned>(work.Pieces)) threads = static_cast<unsigned>(work.Pieces);
  std::vector<HANDLE> running;
  // Counts from 1 because the calling thread works as well: three pieces on eight processors take
  // two extra threads. If a thread cannot be created, the others take its pieces.
  for (unsigned i = 1; i < threads; i++)
    if (HANDLE thread = OSYS::CreateThread(CrcWorker, &work)) running.push_back(thread);
  CrcWorker(&work);
  // The threads use work, which lies on this stack, so they must have ended before the function
  // returns, also after a failure.
  for (HANDLE thread : running) OSYS::WaitThread(thread);
  if (work.Failed) return false;
  uLong total = crc32(0, nullptr, 0);
  for (LONG i = 0; i < work.Pieces; i++) {
    unsigned long long size = i + 1 < work.Pieces ? CRCPIECE : length - i * CRCPIECE;
    // crc32_combine needs the CRC of the bytes before, that of the bytes after and the length of
    // the latter. So the pieces are joined in file order, whichever finished first, and the last
    // one with its shorter size.
    total = crc32_combine(total, work.Crcs[i], static_cast<z_off_t>(size));
  }
  crc = static_cast<unsigned>(total);
  return true;
}

HANDLE Duplicate(HANDLE file)
{
  // The copy refers to the same open file, so a reader can close its handle while File stays open.
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return INVALID_HANDLE_VALUE;
  return copy;
}

bool IsLibraryName(const std::string& name)
{
  size_t n = name.size();
  // More than 9 characters means at least one between "setup" and ".dll": "setupenglish.dll"
  // passes, "setup.dll" does not. Names with a "/" are left out, so the run's folder needs no
  // subfolders.
  return n > 9 && name.find('/') == std::string::npos && _strnicmp(name.c_str(), "setup", 5) == 0 &&
         _stricmp(name.c_str() + n - 4, ".dll") == 0;
}

} // namespace

void PAYLOADSTAMP::Write(unsigned char bytes[Size]) const
{
  memcpy(bytes, Magic, 4);
  Put32(bytes + 4, static_cast<unsigned>(Length));
  Put32(bytes + 8, static_cast<unsigned>(Length >> 32));
  Put32(bytes + 12, Crc);
  Put32(bytes + 16, 0);
}

bool PAYLOADSTAMP::Read(const unsigned char bytes[Size])
{
  // A refusal leaves Length and Crc as they were.
  if (memcmp(bytes, Magic, 4) != 0 || Get32(bytes + 16) != 0) return false;
  // The cast must come before the shift, as a 32-bit value cannot be shifted by 32. Length
  // 0x100000005 is stored as 5 and then 1.
  Length = Get32(bytes + 4) | (static_cast<unsigned long long>(Get32(bytes + 8)) << 32);
  Crc = Get32(bytes + 12);
  return true;
}

// True says only that the file is a PE image. A caller must look at Stamped next, and at Cause
// when it is set.
bool PAYLOADCHECK::Read(HANDLE file)
{
  unsigned char bytes[PAYLOADSTAMP::Size];
  Stamped = false;
  Cause = nullptr;
  if (!Image.Read(file)) return false;
  Stamped = ReadFileAt(file, PAYLOADSTAMP::Offset, bytes, sizeof bytes) && Stamp.Read(bytes);
  if (!Stamped) return true;

  // The payload ends where the signer's certificate table begins, or with the file.
  unsigned long long start = Image.ImageEnd, limit = Image.FileSize;
  if (Image.CertificateSize) {
    limit = Image.CertificateOffset;
    if (limit < start || Image.CertificateSize > Image.FileSize - limit) Cause = "its certificate table is cut short";
  }
  // The steps below ask for !Cause first, because the unsigned differences from limit would wrap
  // if limit were smaller. With start 1000, Length 500 and a certificate table at 1504, end is
  // 1500 and the 4 bytes between must be zero.
  unsigned long long end = start + Stamp.Length;
  unsigned char gap[8] = {};
  // Compares the length rather than end, since a huge Length could make end wrap around.
  if (!Cause && Stamp.Length > limit - start) Cause = "the payload is cut short";
  if (!Cause && limit - end >= sizeof gap) Cause = "bytes follow the payload";
  if (!Cause && limit > end) {
    if (!ReadFileAt(file, end, gap, static_cast<size_t>(limit - end)) ||
        memcmp(gap, "\0\0\0\0\0\0\0", static_cast<size_t>(limit - end)) != 0)
      Cause = "bytes follow the payload";
  }
  unsigned crc = 0;
  if (!Cause && !PayloadCrc(file, start, Stamp.Length, crc)) Cause = "the payload cannot be read";
  if (!Cause && crc != Stamp.Crc) Cause = "a byte of the payload differs from what was packed (CRC)";
  return true;
}

SHIPMENT::~SHIPMENT()
{
  Close();
  if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
}

SHIPMENT::STATUS SHIPMENT::Open(const char* programpath)
{
  // A repeated Open starts over: the earlier folder and file handle go before new ones are made.
  Close();
  if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
  Names.clear();
  RemoveStale(TempFolder());
  ProgramPath = programpath ? programpath : "";
  Status = FOLDER;
  // Sharing for reading only keeps the file from being written or deleted while it is open, so
  // later reads get the bytes that were checked.
  File = CreateFileA(ProgramPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  PAYLOADCHECK check;
  if (File == INVALID_HANDLE_VALUE || !check.Read(File) || !check.Stamped) {
    LogPrintf("SHIPMENT::Open %s carries no payload: the shipment is its folder\n", ProgramPath.c_str());
    if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
    File = INVALID_HANDLE_VALUE;
    return Status;
  }
  ImageEnd = check.Image.ImageEnd;
  ChecksumAt = check.Image.ChecksumAt;
  CertificateEntryAt = check.Image.CertificateEntryAt;
  // Stays until the checks below have passed, so the early return reports it.
  Status = DAMAGED;
  PAYLOADSTAMP& stamp = check.Stamp;
  const char* cause = check.Cause;
  if (!cause && !Payload.Open(Duplicate(File), ImageEnd, stamp.Length, ProgramPath.c_str()))
    cause = "the payload is no ZIP archive";
  if (!cause) {
    const std::vector<ZIPENTRY>& entries = Payload.Entries();
    // Names[i] belongs to entries[i]; Find returns this index for both.
    Names.resize(entries.size());
    bool english = false;
    for (size_t i = 0; i < entries.size() && !cause; i++) {
      ZipNameToAnsi(entries[i], Names[i]);
      unsigned long long start;
      bool archive = _stricmp(Names[i].c_str(), "setup.fil") == 0 || _stricmp(Names[i].c_str(), "custom.fil") == 0;
      // OpenArchive reads an archive in place, as a plain range of the program file, which a
      // compressed entry does not offer.
      if (archive && !Payload.StoredData(i, start)) cause = "an archive of the payload is not stored";
      if (_stricmp(Names[i].c_str(), "setupenglish.dll") == 0) english = true;
    }
    // Every language falls back to English: without it nothing could be shown.
    if (!cause && !english) cause = "the payload lacks setupenglish.dll";
  }
  if (cause) {
    LogPrintf("SHIPMENT::Open %s is damaged: %s\n", ProgramPath.c_str(), cause);
    return Status;
  }
  Status = PAYLOAD;
  LogPrintf("SHIPMENT::Open %s: a payload of %llu bytes with %u files, checked\n", ProgramPath.c_str(),
            stamp.Length, static_cast<unsigned>(Names.size()));

  bool written = MakeRunFolder();
  for (size_t i = 0; i < Names.size() && written; i++) {
    // The other entries stay in the payload and are read from there on demand.
    if (!IsLibraryName(Names[i])) continue;
    STRING path = JoinPath(RunFolder, Names[i].c_str());
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      ZIPFILESINK sink(out);
      written = Payload.Extract(i, sink);
      // Hands the sink's error to the log line below.
      SetLastError(sink.Error);
      CloseHandle(out);
    } else {
      written = false;
    }
    if (!written)
      LogPrintf("SHIPMENT::Open cannot write %s: %s\n", path.Buffer, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
  }
  if (!written) {
    // Removes the libraries written so far, a partly written one included. Close leaves Status
    // alone, so it is set here.
    Close();
    Status = NOFOLDER;
  }
  return Status;
}

bool SHIPMENT::MakeRunFolder()
{
  STRING temp = TempFolder();
  // A start that cleans up may claim a new folder before this run locks it: then another one.
  for (int attempt = 0; attempt < 3; attempt++) {
    STRING folder = MakeFreshFolder(temp, Prefix);
    if (!folder.NotNull()) break;
    HANDLE lock = TakeLock(folder);
    if (lock != INVALID_HANDLE_VALUE) {
      // RunFolder and RunLock are set together: a non-null RunFolder means that this run holds the
      // lock. Close relies on it.
      RunFolder = folder;
      RunLock = lock;
      LogPrintf("SHIPMENT::Open the libraries go into %s\n", folder.Buffer);
      return true;
    }
  }
  LogPrintf("SHIPMENT::Open no folder of its own below TEMP %s\n", NullGuard(temp, "TEMP"));
  return false;
}

void SHIPMENT::Close()
{
  // Without a folder there is nothing to do, so a second call, or the destructor after an explicit
  // Close, is harmless.
  if (!RunFolder.NotNull()) return;
  // The libraries and whatever they made there (a hook library may write beside itself).
  ::DeleteTree(RunFolder, "*", 1);
  // The lock is held while the tree is deleted, so that no other run claims the folder midway.
  // Closing it deletes the lock file, without which the folder could not become empty for
  // RemoveDirectoryA.
  CloseHandle(RunLock);
  RunLock = INVALID_HANDLE_VALUE;
  if (!RemoveDirectoryA(RunFolder))
    LogPrintf("SHIPMENT::Close %s stays: %s\n", RunFolder.Buffer, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
  RunFolder = STRING();
}

void SHIPMENT::RemoveStale(const char* temp)
{
  if (!temp || !IsDirectory(temp)) return;
  STRING name;
  FINDFILE find(JoinPath(temp, STRING(Prefix) || "*"), &name);
  // The names are collected first, so that nothing is deleted while the search is still running.
  // Reparse points are left out because they may lead to a folder elsewhere.
  STRINGARRAY folders;
  for (bool more = name.NotNull(); more; more = find.Next()) {
    DWORD a = find.Attributes();
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) folders.Add(JoinPath(temp, name));
  }
  for (int i = 0; i < folders.Count(); i++) {
    const STRING& folder = *folders.Get(i);
    // A running program holds its lock: neither deleted nor taken.
    if (!DeleteFileA(JoinPath(folder, LockName)) && GetLastError() != ERROR_FILE_NOT_FOUND) continue;
    // A lock file left without an owner was deleted just above; taking the lock anew decides
    // between several runs that clean up at once.
    HANDLE claim = TakeLock(folder);
    if (claim == INVALID_HANDLE_VALUE) continue;
    LogPrintf("SHIPMENT::RemoveStale %s\n", folder.Buffer);
    ::DeleteTree(folder, "*", 1);
    // Must come before RemoveDirectoryA: the lock file lies in the folder and goes with this
    // handle.
    CloseHandle(claim);
    RemoveDirectoryA(folder);
  }
}

STRING SHIPMENT::LibraryModulePath(const char* programpath) const
{
  if (!RunFolder.NotNull()) return STRING(programpath);
  // Only a name to look beside: Open writes libraries into the folder, not the program.
  return JoinPath(RunFolder, FILENAME(programpath).Name());
}

long SHIPMENT::Find(const char* name) const
{
  // Names that IsSafeRelativePath refuses count as not found.
  if (!name || !IsSafeRelativePath(name)) return -1;
  std::string wanted = name;
  for (char& c : wanted)
    if (c == '\\') c = '/';
  // Compared without case and with "/" as separator, so "Prices\Alpha.cfg" finds
  // "prices/alpha.cfg". The first match wins.
  for (size_t i = 0; i < Names.size(); i++)
    if (!Payload.Entries()[i].IsFolder() && _stricmp(Names[i].c_str(), wanted.c_str()) == 0)
      return static_cast<long>(i);
  return -1;
}

bool SHIPMENT::Exists(const char* name)
{
  if (Status != PAYLOAD || IsAbsolutePath(name)) return FileExists(name);
  // A name the payload lacks is not looked for on the disk. setup.exe exists without an entry,
  // since CopyFile makes it from the program itself.
  return Find(name) >= 0 || CompareNoCase(name, "setup.exe", 1) == 0;
}

bool SHIPMENT::LoadText(const char* name, STRING& text)
{
  if (Status != PAYLOAD || IsAbsolutePath(name)) return text.Load(name, "r") != 0;
  long index = Find(name);
  STRING data("");
  TEXTSINK sink(data);
  // text is assigned only at the end, so a missing entry or a failed extraction leaves the
  // caller's string as it was.
  if (index < 0 || !Payload.Extract(static_cast<size_t>(index), sink)) return false;
  // As a file read in text mode.
  if (const void* eof = memchr(data.Buffer, 0x1A, static_cast<size_t>(data.Length())))
    data.Truncate(static_cast<int>(static_cast<const char*>(eof) - data.Buffer));
  // Comes after the cut at 0x1A: "A", CR LF, "B", 0x1A, "C" becomes "A", LF, "B". A CR without LF
  // stays.
  data.Replace("\r\n", "\n");
  text = data;
  return true;
}

bool SHIPMENT::LoadTable(HASH& table, const char* name)
{
  LogPrintf("HASH::Load %s\n", NullGuard(name, "HASH::Load"));
  STRING text;
  bool ok = LoadText(name, text);
  if (ok) table.FromText(text);
  LogPrintf("HASH::Load returns\n");
  return ok;
}

bool SHIPMENT::OpenArchive(ZIPREADER& reader, const char* name)
{
  if (Status != PAYLOAD || IsAbsolutePath(name)) return reader.Open(name);
  long index = Find(name);
  unsigned long long start = 0;
  if (index < 0) {
    LogPrintf("SHIPMENT::OpenArchive the payload holds no %s\n", NullGuard(name, "OpenArchive"));
    return false;
  }
  if (!Payload.StoredData(static_cast<size_t>(index), start)) return false;
  // The reader gets a range of the program file, so the archive is not unpacked to disk first.
  return reader.Open(Duplicate(File), start, Payload.Entries()[index].Size, ProgramPath.c_str());
}

bool SHIPMENT::CopyFile(const char* name, const char* path, bool failifexists)
{
  if (Status != PAYLOAD || IsAbsolutePath(name)) return ::CopyFileA(name, path, failifexists) != 0;
  long index = Find(name);
  // An entry of that name in the payload would go first.
  bool program = index < 0 && CompareNoCase(name, "setup.exe", 1) == 0;
  if (index < 0 && !program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  HANDLE to = CreateFileA(path, GENERIC_WRITE, 0, nullptr, failifexists ? CREATE_NEW : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (to == INVALID_HANDLE_VALUE) return false;
  FILETIME modified = {0, 0};
  bool ok;
  if (program) {
    ok = WriteProgram(to) && GetFileTime(File, nullptr, nullptr, &modified);
  } else {
    ZIPFILESINK sink(to);
    ok = Payload.Extract(static_cast<size_t>(index), sink);
    modified = Payload.Entries()[index].Modified();
  }
  if (ok) SetFileTime(to, nullptr, nullptr, &modified);
  CloseHandle(to);
  if (!ok) {
    // Possible only after the handle is closed, as it was opened without sharing. The error code
    // is set last because these calls may change it.
    DeleteFileA(path);
    SetLastError(ERROR_WRITE_FAULT);
  }
  return ok;
}

bool CopyFromShipment(const char* name, const char* path, bool failifexists)
{
  return Shipment.CopyFile(name, path, failifexists);
}

bool SHIPMENT::WriteProgram(HANDLE to)
{
  // The image as the linker wrote it: no stamp, no certificate table, its own CheckSum.
  PECHECKSUM checksum(ChecksumAt);
  std::vector<unsigned char> buffer(BUFFERSIZE);
  for (unsigned long long at = 0; at < ImageEnd;) {
    size_t chunk = ImageEnd - at < buffer.size() ? static_cast<size_t>(ImageEnd - at) : buffer.size();
    if (!ReadFileAt(File, at, buffer.data(), chunk)) return false;
    // Takes file offsets and clears the part that falls into the current chunk, so a field that
    // crosses a chunk border is cleared in two goes.
    auto clear = [&](unsigned long long from, unsigned long long length) {
      for (unsigned long long i = from; i < from + length; i++)
        if (i >= at && i < at + chunk) buffer[static_cast<size_t>(i - at)] = 0;
    };
    clear(PAYLOADSTAMP::Offset, PAYLOADSTAMP::Size);
    if (CertificateEntryAt) clear(CertificateEntryAt, 8);
    // Added after the clearing, so that the sum covers the bytes that are written.
    checksum.Add(buffer.data(), chunk);
    DWORD written = 0;
    if (!WriteFile(to, buffer.data(), static_cast<DWORD>(chunk), &written, nullptr) || written != chunk) return false;
    at += chunk;
  }
  unsigned char value[4];
  Put32(value, checksum.Value());
  OVERLAPPED at = {};
  // The sum is known only after the last chunk; the offset sends these 4 bytes back into the
  // header.
  at.Offset = ChecksumAt;
  DWORD written = 0;
  return WriteFile(to, value, 4, &written, &at) && written == 4;
}
