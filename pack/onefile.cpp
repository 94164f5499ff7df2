/*
 * Turns a finished shipment folder into a single executable, then optionally signs it and writes
 * its package manifest. The shipment's files except setup.exe are packed into a temporary ZIP,
 * which Assemble appends to a stamped copy of setup.exe. The result is built beside the target
 * under a temporary name and moved into place only when whole. PackOneFile drives the steps, and
 * their order matters: signing changes the file, so the hash for the manifest is taken afterwards.
 */
#include "onefile.h"

#include <windows.h>
#include <zlib.h>

#include <vector>

#include "install/uninstallentry.h"
#include "installscope.h"
#include "osys.h"
#include "packoptions.h"
#include "packrun.h"
#include "packsource.h"
#include "peimage.h"
#include "shipment.h"
#include "utf8path.h"

namespace {

// The first chunk of the program has to reach past the stamp, because Assemble writes the stamp
// into the buffer; keep this well above the size of the image's headers.
const size_t BUFFERSIZE = 1 << 20;

// Reads the system's last error, so call it before another system call can replace that.
std::string SystemError(const std::string& what)
{
  return what + ": " + static_cast<const char*>(OSYS::GetErrorText(OSYS_LASTERROR));
}

bool Fail(std::string& error, const std::string& text)
{
  error = text;
  return false;
}

// The whole entry name is compared, so a file of the same name in a subfolder does not match.
bool IsTopLevel(const STRING& name, const char* wanted) { return CompareNoCase(name, wanted, 1) == 0; }

// Closes the handle when it goes.
class FILEHANDLE {
public:
  explicit FILEHANDLE(HANDLE handle) : Handle(handle) {}
  ~FILEHANDLE()
  {
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
  }
  // A copy would close the same handle a second time.
  FILEHANDLE(const FILEHANDLE&) = delete;
  FILEHANDLE& operator=(const FILEHANDLE&) = delete;
  HANDLE Handle;
};

bool Write(HANDLE file, const unsigned char* data, size_t length)
{
  DWORD written = 0;
  // A short write counts as a failure. The length has to fit a DWORD, which chunks of at most
  // BUFFERSIZE do.
  return WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

// The program's image stamped for the payload, then the payload, and the
// CheckSum of the whole written last.
bool Assemble(const std::wstring& program, const std::wstring& payload, const std::wstring& out, std::string& error)
{
  FILEHANDLE exe(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  FILEHANDLE zip(CreateFileW(payload.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (exe.Handle == INVALID_HANDLE_VALUE || zip.Handle == INVALID_HANDLE_VALUE)
    return Fail(error, SystemError("setup.exe or the payload cannot be read"));
  PAYLOADCHECK check;
  if (!check.Read(exe.Handle)) return Fail(error, "setup.exe is no Win32 program");
  // What the shipment holds is setup.exe as built: nothing behind its image, no stamp.
  if (check.Stamped || check.Image.CertificateSize || check.Image.FileSize != check.Image.ImageEnd)
    return Fail(error, "setup.exe is not the program as built (it carries a payload or a signature)");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(zip.Handle, &size)) return Fail(error, SystemError("the payload"));

  PAYLOADSTAMP stamp;
  // The stamp lies in the program's head but holds the payload's length and CRC. The payload is
  // therefore read twice: here for the CRC, and again below to copy it.
  stamp.Length = size.QuadPart;
  std::vector<unsigned char> buffer(BUFFERSIZE);
  uLong crc = crc32(0, nullptr, 0);
  for (unsigned long long at = 0; at < stamp.Length;) {
    // The last chunk is what remains: 2.5 MiB gives 1048576, 1048576 and 524288 bytes. An empty
    // payload skips the loop and keeps the starting CRC.
    size_t chunk = stamp.Length - at < buffer.size() ? static_cast<size_t>(stamp.Length - at) : buffer.size();
    if (!ReadFileAt(zip.Handle, at, buffer.data(), chunk)) return Fail(error, SystemError("the payload"));
    crc = crc32(crc, buffer.data(), static_cast<uInt>(chunk));
    at += chunk;
  }
  stamp.Crc = static_cast<unsigned>(crc);

  FILEHANDLE to(CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (to.Handle == INVALID_HANDLE_VALUE) return Fail(error, SystemError("cannot write the one file"));
  PECHECKSUM checksum(check.Image.ChecksumAt);
  struct {
    HANDLE From;
    unsigned long long Length;
  } parts[] = {{exe.Handle, check.Image.ImageEnd}, {zip.Handle, stamp.Length}};
  // The program goes first, so the payload begins exactly at ImageEnd.
  for (const auto& part : parts) {
    for (unsigned long long at = 0; at < part.Length;) {
      size_t chunk = part.Length - at < buffer.size() ? static_cast<size_t>(part.Length - at) : buffer.size();
      if (!ReadFileAt(part.From, at, buffer.data(), chunk)) return Fail(error, SystemError("cannot read"));
      // Done before the chunk is summed and written, so that the checksum and the file both
      // contain the stamp. Only the program's first chunk is touched.
      if (part.From == exe.Handle && at == 0) stamp.Write(&buffer[PAYLOADSTAMP::Offset]);
      checksum.Add(buffer.data(), chunk);
      if (!Write(to.Handle, buffer.data(), chunk)) return Fail(error, SystemError("cannot write the one file"));
      at += chunk;
    }
  }
  unsigned value = checksum.Value();
  // Lowest byte first, as the PE header stores it: 0x00012345 becomes 45 23 01 00.
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  OVERLAPPED at = {};
  // The offset in the OVERLAPPED makes this write go to the checksum field instead of the end of
  // the file, replacing four bytes there.
  at.Offset = check.Image.ChecksumAt;
  DWORD written = 0;
  if (!WriteFile(to.Handle, bytes, 4, &written, &at) || written != 4)
    return Fail(error, SystemError("cannot write the one file"));
  // Closed here and not by the destructor, which could not report a failure. The handle is then
  // marked invalid so that the destructor does not close it again.
  if (!CloseHandle(to.Handle)) return Fail(error, SystemError("cannot write the one file"));
  to.Handle = INVALID_HANDLE_VALUE;
  return true;
}

} // namespace

bool WriteOneFile(const std::string& shipment, const std::string& out, const ZIPOPTIONS& options, std::string& error)
{
  std::vector<ZIPITEM> items, payload;
  STRING why;
  if (!ListZipItems(shipment.c_str(), "", items, why)) {
    error = why.NotNull() ? why.Buffer : "the shipment cannot be listed";
    return false;
  }
  // The program itself is the one file's head, not an entry.
  for (ZIPITEM& item : items) {
    if (IsTopLevel(item.Name, "setup.exe")) continue;
    // Set for each entry, so whatever ListZipItems chose is replaced: true for these two files,
    // false for the rest.
    item.Store = IsTopLevel(item.Name, "setup.fil") || IsTopLevel(item.Name, "custom.fil");
    payload.push_back(item);
  }
  // Both temporary files lie in the target's folder, so the final move is a rename on one volume.
  // For out.exe they are out.exe.payload.tmp and out.exe.tmp.
  std::wstring target = Utf8ToWide(out), zip = target + L".payload.tmp", temp = target + L".tmp";
  bool ok = WriteZip(WideToUtf8(zip).c_str(), payload, options, why);
  if (!ok) error = "the payload: " + std::string(why.NotNull() ? why.Buffer : "cannot be written");
  ok = ok && Assemble(Utf8ToWide(shipment + "\\setup.exe"), zip, temp, error);
  // Runs whether or not the steps above succeeded. Assemble has closed its handles by now; an open
  // one would block the deletion.
  DeleteFileW(zip.c_str());
  // A file already at the target stays untouched up to this point and survives a failure before
  // it.
  if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = SystemError("cannot write " + out);
    ok = false;
  }
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

std::string OneFileProblem(const PACKOPTIONS& options)
{
  if (!options.Sign.Certificate.empty() && FindSigner(options.Sign).empty())
    return "--certificate given, but no osslsigncode to sign with (give it with --signer)";
  return "";
}

bool PackOneFile(const PACKOPTIONS& options, PACKSOURCE& source, const std::string& shipment, PACKRUN& run,
                 std::string& error, std::string& step)
{
  ZIPOPTIONS zip;
  zip.FixedTime = options.FixedTime;
  zip.Time = options.Time;
  zip.Threads = options.Threads;
  zip.Progress = options.Progress;
  step = "writing the one file";
  // The output is claimed before it is written, so the run knows of it even if writing fails. The
  // step is likewise named before its work begins.
  if (!run.Claim(options.OneFile, false, error) || !WriteOneFile(shipment, options.OneFile, zip, error)) return false;
  // The language whose values the manifest and the signature show.
  std::string locale = options.Manifest.Locale.substr(0, 2);
  // A locale of de-AT is cut to "de" and gives 1; en-US, like any language not listed, gives 0.
  int language = locale == "de" ? 1 : locale == "fr" ? 2 : locale == "hu" ? 3 : 0;
  auto value = [&](const char* key) { return std::string(source.Setup->Value(language, key)); };
  SIGNOPTIONS sign = options.Sign;
  sign.Description = value("AppName");
  step = "signing the one file";
  if (!sign.Certificate.empty() && !SignOneFile(options.OneFile, sign, error)) return false;
  // Without a manifest folder the work ends here, signed or not.
  if (options.ManifestFolder.empty()) return true;
  step = "writing the manifest";
  MANIFEST manifest = options.Manifest;
  manifest.Version = value("AppVersion");
  manifest.Name = value("AppName");
  manifest.DisplayName = value("StartmenuName");
  manifest.ProductCode = value("IniKey");
  manifest.Publisher = PublisherName;
  manifest.Scope = ParseScopeSetting(value("InstallScope").c_str());
  // Has to follow SignOneFile, since a hash of the unsigned file would not match the one that is
  // published.
  manifest.Sha256 = FileSha256(options.OneFile);
  if (manifest.Sha256.empty()) {
    error = SystemError("cannot read " + options.OneFile);
    return false;
  }
  // A folder the run makes goes whole; in an existing one only the run's files.
  DWORD attributes = GetFileAttributesW(Utf8ToWide(options.ManifestFolder).c_str());
  // Taken to mean that the folder does not exist yet; WriteManifest makes it after the claim.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!run.Claim(options.ManifestFolder, true, error)) return false;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = options.ManifestFolder + " is a file, not a folder";
    return false;
  } else {
    // These are the very paths WriteManifest will use, so Identifier and Locale must not change
    // between the two calls.
    for (const std::string& file : ManifestFiles(options.ManifestFolder, manifest))
      if (!run.Claim(file, false, error)) return false;
  }
  return WriteManifest(options.ManifestFolder, manifest, error);
}
