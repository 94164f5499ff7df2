/*
 * Lists a folder's tree as ZIP entries and writes such entries into one archive, stored or
 * compressed with deflate or Zstandard. WriteZip runs a ZIPWRITER: Prepare checks and sorts the
 * names and fills the records, one of two loops writes headers and data, and the central directory
 * is made from the same records. The pools' results are matched to the records by order alone, so
 * both must follow the order of Files. A header whose CRC or compressed size is known late is
 * written twice at the same length. The first failure ends the run with its text in Error.
 */
#include "zipwriter.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "archivefile.h"
#include "deflatepool.h"
#include "osys.h"
#include "utf8path.h"
#include "ziprecords.h"
#include "zstdpool.h"

namespace {

std::string SystemError(const char* what, const std::string& name)
{
  // Reads the thread's last error, so it must be called before another system call replaces the
  // code.
  return std::string(what) + " " + name + ": " + (const char*)OSYS::GetErrorText(GetLastError());
}

std::string FullPath(const std::wstring& path)
{
  // The first call returns the size with the terminating null, the second the length without it: 7
  // and then 6 for "C:\out". An empty or unresolvable path gives 0 and so an empty result.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  n = n ? GetFullPathNameW(path.c_str(), n, &full[0], nullptr) : 0;
  full.resize(n);
  // Three characters are kept so that a root such as "C:\" does not lose its separator.
  while (full.size() > 3 && full.back() == L'\\')
    full.pop_back();
  return WideToUtf8(full);
}

// The files and folders of one folder; its folders also go on the list of those to list.
bool ListFolder(const std::string& folder, const std::string& prefix, std::vector<ZIPITEM>& items,
                std::vector<std::pair<std::string, std::string>>& folders, std::string& error)
{
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((LongPathOf(folder) + L"\\*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no "." entry to find, so this error means an empty folder.
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
      return true;
    error = SystemError("cannot list", folder);
    return false;
  }
  do {
    std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..")
      continue;
    std::string name = WideToUtf8(wide), source = folder + "\\" + name;
    bool isfolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder link is left out: what it points to lies outside the folder listed.
    if (isfolder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    ZIPITEM item;
    item.Source = source.c_str();
    // The "/" at the end marks a folder entry; Prepare compares it with what is on the disk.
    item.Name = (prefix + name + (isfolder ? "/" : "")).c_str();
    items.push_back(item);
    if (isfolder)
      folders.emplace_back(source, prefix + name + "/");
  } while (FindNextFileW(find, &data));
  // Must be read before FindClose, which may change the last error. Any other code means the
  // listing broke off early.
  bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  if (!ok)
    error = SystemError("cannot list", folder);
  FindClose(find);
  return ok;
}

// The sort key of a name: "/" before every other byte, so that a folder's
// entries follow it and names are in byte order within each folder.
std::string SortKey(const STRING& name)
{
  // With plain bytes "a.txt" would come between "a/" and "a/b", since "." sorts before "/". The
  // keys "a", "a\0b" and "a.txt" keep the folder and its content together. Dropping the last "/"
  // also gives a file "a" and a folder "a/" the same key, which Prepare reports as a duplicate.
  std::string key(name.Buffer, name.Length());
  if (!key.empty() && key.back() == '/')
    key.pop_back();
  std::replace(key.begin(), key.end(), '/', '\0');
  return key;
}

// Zstandard blocks share what lies near in them: the folders first, then the
// files by kind, each kind in the usual order, so that files alike lie together.
void OrderByKind(const std::vector<ZIPITEM>& items, std::vector<std::pair<std::string, size_t>>& order)
{
  // Indexed by item, not by place in order, so the keys stay valid while order is being sorted.
  // False sorts before true, which puts the folders first.
  std::vector<std::pair<bool, std::string>> keys(items.size()); // file, kind
  for (auto& [key, i] : order) {
    std::string name(items[i].Name.Buffer, items[i].Name.Length());
    bool file = name.back() != '/';
    keys[i] = {file, file ? ZSTDPOOL::KindOf(name) : ""};
  }
  // The sort must be stable: entries of one kind keep the name order that Prepare gave them.
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return keys[a.second] < keys[b.second]; });
}

bool IsUtf8(const std::string& text)
{
  // Empty text also gives 0 and counts as not UTF-8; Prepare refuses empty names before it asks.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0) > 0;
}

int ThreadsOf(const ZIPOPTIONS& options)
{
  // Zero or less asks for the machine's thread count, which the library may report as 0; the lower
  // bound of 1 covers that. With 16 hardware threads Zstandard gets 4 and the other methods 16.
  int threads = options.Threads > 0 ? options.Threads : (int)std::thread::hardware_concurrency();
  // A Zstandard worker holds its block's window and match tables (about 200 MB):
  // a 32-bit process has room for a few.
  int most = options.Compression == ZIPCOMPRESSION::Zstd ? 4 : 32;
  return std::max(1, std::min(threads, most));
}

// Progress lines at every tenth of the bytes.
class PROGRESS {
public:
  // With nothing to pack there is no percentage, so progress is off when total is 0.
  PROGRESS(const char* path, unsigned long long total, bool on) : Total(total), On(on && total > 0)
  {
    std::string name = path;
    size_t cut = name.find_last_of("\\/");
    Name = cut == std::string::npos ? name : name.substr(cut + 1);
  }
  void Add(unsigned long long bytes)
  {
    Done += bytes;
    // With 50 of 200 bytes done this is 50 * 10 / 200 = 2, shown as 20%. One large step may pass
    // several tenths and then prints a single line.
    int tenth = (int)(Done * 10 / (Total ? Total : 1));
    if (!On || tenth <= Shown)
      return;
    Shown = tenth;
    printf("%s: %d%% of %.1f MB\n", Name.c_str(), tenth * 10, Total / 1048576.0);
    fflush(stdout);
  }

private:
  std::string Name;
  unsigned long long Total, Done = 0;
  int Shown = 0;
  bool On;
};

// Serves one archive: Write appends to Records, FileOf and Files and does not clear them, so a
// second archive needs a new object.
class ZIPWRITER {
public:
  ZIPWRITER(const char* path, const ZIPOPTIONS& options) : Path(path), Options(options) {}
  bool Write(std::vector<ZIPITEM>& items);
  std::string Error;

private:
  bool Prepare(std::vector<ZIPITEM>& items);
  bool WriteEntry(ZIPRECORD& record, const PACKFILE& file, DEFLATEPOOL& pool, PROGRESS& progress);
  bool WriteEntries(PROGRESS& progress);
  bool WriteZstdEntries(PROGRESS& progress);
  bool WriteBlocked(ZIPRECORD& record, const ZSTDBLOCK& block, size_t position, PROGRESS& progress);
  bool WriteStored(ZIPRECORD& record, const PACKFILE& file, unsigned& crc);
  bool Restore(ZIPRECORD& record, const PACKFILE& file, unsigned long long start);
  bool Failed(const std::string& text)
  {
    Error = text;
    return false;
  }

  // Path and Options are not copied; what they refer to must outlive the writer.
  const char* Path;
  const ZIPOPTIONS& Options;
  ARCHIVEFILE Archive;
  // In the order of the archive. FileOf runs parallel to it, while Files skips the folders but
  // keeps the same order.
  std::vector<ZIPRECORD> Records;
  static const size_t NOFILE = ~(size_t)0;
  std::vector<size_t> FileOf; // index into Files for each record, NOFILE for a folder
  std::vector<PACKFILE> Files;
};

// Settles everything that is known before compression: names, order, times, attributes and sizes.
// The CRC, the method and the compressed size are left to the write loops.
bool ZIPWRITER::Prepare(std::vector<ZIPITEM>& items)
{
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); i++) {
    const STRING& name = items[i].Name;
    std::string bytes = name.NotNull() ? std::string(name.Buffer, name.Length()) : std::string();
    // The headers hold the name's length in 16 bits, hence the upper limit. A null byte is refused
    // because SortKey uses it in place of "/", so two different names could get one key.
    if (bytes.empty() || bytes == "/" || bytes.size() > 0xFFFF || bytes.find('\0') != std::string::npos)
      return Failed("an entry name must be 1 to 65,535 bytes: \"" + bytes + "\"");
    if (!IsUtf8(bytes))
      return Failed("the entry name \"" + bytes + "\" is not UTF-8");
    order.emplace_back(SortKey(name), i);
  }
  std::sort(order.begin(), order.end());
  // Sorting made equal keys neighbours, so comparing each with the one before finds every
  // duplicate. OrderByKind may separate them and therefore comes later.
  for (size_t i = 1; i < order.size(); i++)
    if (order[i].first == order[i - 1].first)
      return Failed(std::string("two entries are named ") + (const char*)items[order[i].second].Name);
  if (Options.Compression == ZIPCOMPRESSION::Zstd)
    OrderByKind(items, order);

  // A fixed time is also stored as UTC in the DOS field; local time would make the archive depend
  // on the time zone of the machine.
  bool utc = Options.FixedTime;
  Records.reserve(items.size());
  for (auto& sorted : order) {
    const ZIPITEM& item = items[sorted.second];
    ZIPRECORD record;
    record.Name.assign(item.Name.Buffer, item.Name.Length());
    std::string source = item.Source.NotNull() ? (const char*)item.Source : "";
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The size taken here is the one used for reading and for the headers later. An empty source
    // fails here too, and the message then names the entry.
    if (!GetFileAttributesExW(LongPathOf(source).c_str(), GetFileExInfoStandard, &data))
      return Failed(SystemError("cannot read", source.empty() ? record.Name : source));
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder != (record.Name.back() == '/'))
      return Failed(source + (folder ? " is a folder, but its entry name " : " is a file, but its entry name ") +
                    record.Name + (folder ? " does not end with /" : " ends with /"));
    record.FileTime = utc ? FileTimeOfUnix(Options.Time)
                          : (unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    record.DosTime = DosTimeOf(record.FileTime, utc);
    // Other attributes, such as the archive bit, are dropped.
    record.Attributes = data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
    // Files.size() is the index the push below will fill: for "a/", "a/x" and "a/y" FileOf becomes
    // NOFILE, 0, 1.
    FileOf.push_back(folder ? NOFILE : Files.size());
    if (!folder) {
      PACKFILE file;
      file.Path = LongPathOf(source);
      file.Source = source;
      file.Size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
      file.Store = item.Store;
      Files.push_back(file);
    }
    Records.push_back(record);
  }
  return true;
}

// Writes the file's bytes as they are; crc receives their CRC-32.
bool ZIPWRITER::WriteStored(ZIPRECORD& record, const PACKFILE& file, unsigned& crc)
{
  // An empty file gets an empty buffer and skips the loop, leaving the CRC of no data, 0.
  std::vector<unsigned char> buffer((size_t)std::min<unsigned long long>(DEFLATEPOOL::CHUNKSIZE, file.Size));
  crc = crc32(0, nullptr, 0);
  for (unsigned long long at = 0; at < file.Size;) {
    size_t length = (size_t)std::min<unsigned long long>(buffer.size(), file.Size - at);
    if (!ReadPackFile(file, at, buffer.data(), length, Error))
      return false;
    crc = crc32(crc, buffer.data(), (uInt)length);
    if (!Archive.Write(buffer.data(), length))
      return Failed(Archive.ErrorText());
    at += length;
  }
  record.Method = 0;
  record.CompressedSize = file.Size;
  return true;
}

// Writes the file's stored bytes again from start, after deflate did not make
// the file smaller (known only once all its chunks were written).
bool ZIPWRITER::Restore(ZIPRECORD& record, const PACKFILE& file, unsigned long long start)
{
  // start lies just after the local header, so the header stays and only the deflated data goes.
  // WriteStored sets the method to 0 and the compressed size to the file's; the caller then
  // rewrites the header.
  if (!Archive.Truncate(start))
    return Failed(Archive.ErrorText());
  unsigned crc = 0;
  if (!WriteStored(record, file, crc))
    return false;
  // record.Crc comes from the first reading, so a difference means the two readings saw different
  // content.
  if (crc != record.Crc)
    return Failed(file.Source + " changed while it was being packed");
  return true;
}

// Takes all chunks of one file from the pool, up to the one marked Last. Stopping earlier without
// ending the run would give the rest to the next file.
bool ZIPWRITER::WriteEntry(ZIPRECORD& record, const PACKFILE& file, DEFLATEPOOL& pool, PROGRESS& progress)
{
  const PACKCHUNK* chunk = pool.Next();
  if (!chunk->Error.empty())
    return Failed(chunk->Error);
  record.Size = file.Size;
  if (chunk->Last) {
    // The whole file in one chunk: the header is final at once.
    record.Method = chunk->Deflated ? 8 : 0;
    record.Crc = chunk->Crc;
    record.CompressedSize = chunk->Data.size();
    progress.Add(chunk->Length);
    if (!Archive.Write(LocalHeader(record)) || !Archive.Write(chunk->Data.data(), chunk->Data.size()))
      return Failed(Archive.ErrorText());
    return true;
  }
  // A large file: its header is written again once the sizes and the CRC are known.
  record.Method = chunk->Deflated ? 8 : 0;
  // The CRC and compressed size are still 0 here. Size is already set, and it alone decides
  // whether the header has a ZIP64 field, so the final header has the same length.
  if (!Archive.Write(LocalHeader(record)))
    return Failed(Archive.ErrorText());
  unsigned long long start = Archive.Position();
  record.Crc = crc32(0, nullptr, 0);
  for (;;) {
    // Joins the CRCs of two neighbouring pieces without reading the data again; it needs the
    // uncompressed length of the second piece.
    record.Crc = (unsigned)crc32_combine(record.Crc, chunk->Crc, chunk->Length);
    record.CompressedSize += chunk->Data.size();
    progress.Add(chunk->Length);
    if (!Archive.Write(chunk->Data.data(), chunk->Data.size()))
      return Failed(Archive.ErrorText());
    if (chunk->Last)
      break;
    chunk = pool.Next();
    if (!chunk->Error.empty())
      return Failed(chunk->Error);
  }
  // Equal size also goes back to stored, as deflate then gains nothing. A file already stored
  // always has equal sizes and must not be written again, hence the test of the method.
  if (record.Method == 8 && record.CompressedSize >= record.Size && !Restore(record, file, start))
    return false;
  // The next entry takes its Offset from Position(), so Rewrite has to leave the writing position
  // at the end of the data.
  if (!Archive.Rewrite(record.Offset, LocalHeader(record)))
    return Failed(Archive.ErrorText());
  return true;
}

bool ZIPWRITER::WriteEntries(PROGRESS& progress)
{
  // Store uses the same pool with level 0 in place of the chosen level.
  DEFLATEPOOL pool(Files, ThreadsOf(Options), Options.Compression == ZIPCOMPRESSION::Store ? 0 : Options.Level);
  for (size_t i = 0; i < Records.size(); i++) {
    ZIPRECORD& record = Records[i];
    // Set before the header is written: both the rewriting and the central record find the header
    // through it.
    record.Offset = Archive.Position();
    if (FileOf[i] != NOFILE) {
      if (!WriteEntry(record, Files[FileOf[i]], pool, progress))
        return false;
    } else if (!Archive.Write(LocalHeader(record))) {
      return Failed(Archive.ErrorText());
    }
  }
  return true;
}

// The entry at position in its block: its compressed bytes are ready, unless
// the block is one large file, which is compressed here as it is written.
bool ZIPWRITER::WriteBlocked(ZIPRECORD& record, const ZSTDBLOCK& block, size_t position, PROGRESS& progress)
{
  if (!block.Error.empty())
    return Failed(block.Error);
  const PACKFILE& file = Files[block.Files[position]];
  // Method and filter must be set before LocalHeader is called, since both decide which extra
  // fields the header holds and so its length.
  record.Method = 93;
  record.BlockPosition = (unsigned)position;
  record.Size = file.Size;
  if (!block.Streamed) {
    record.Filter = block.Filter[position];
    record.Crc = block.Crc[position];
    record.CompressedSize = block.Data[position].size();
    progress.Add(file.Size);
    if (!Archive.Write(LocalHeader(record)) || !Archive.Write(block.Data[position]))
      return Failed(Archive.ErrorText());
    return true;
  }
  // Its header is written again once the compressed size and the CRC are known.
  std::string error;
  // The filter has to be known before the first header: a filter field adds 5 bytes, and a header
  // rewritten with it would run into the data.
  if (!ZSTDPOOL::FilterOf(file, record.Filter, error))
    return Failed(error);
  if (!Archive.Write(LocalHeader(record)))
    return Failed(Archive.ErrorText());
  unsigned long long start = Archive.Position();
  // Stream can fail in its own work, which sets error, or because the callback could not write;
  // error is then empty and the archive has the reason.
  if (!ZSTDPOOL::Stream(file, record.Filter,
                        [&](const void* data, size_t length) { return Archive.Write(data, length); }, record.Crc,
                        error))
    return Failed(error.empty() ? Archive.ErrorText() : error);
  progress.Add(file.Size);
  // The callback only appends, so the distance is the compressed size: from 1,000 to 5,000 it is
  // 4,000 bytes.
  record.CompressedSize = Archive.Position() - start;
  if (!Archive.Rewrite(record.Offset, LocalHeader(record)))
    return Failed(Archive.ErrorText());
  return true;
}

bool ZIPWRITER::WriteZstdEntries(PROGRESS& progress)
{
  // Empty files have no data to share; Store items stay stored.
  std::vector<bool> inblock(Files.size());
  for (size_t f = 0; f < Files.size(); f++)
    inblock[f] = Files[f].Size > 0 && !Files[f].Store;
  // A BlockSize of 0 selects the pool's default.
  ZSTDPOOL pool(Files, inblock, ThreadsOf(Options), Options.BlockSize ? Options.BlockSize : ZSTDPOOL::BLOCKSIZE);
  const ZSTDBLOCK* block = nullptr;
  size_t position = 0;
  for (size_t i = 0; i < Records.size(); i++) {
    ZIPRECORD& record = Records[i];
    record.Offset = Archive.Position();
    size_t f = FileOf[i];
    if (f != NOFILE && inblock[f]) {
      // A block of three files serves positions 0, 1 and 2; at 3 the next block is fetched.
      // Folders and stored files in between do not advance position, so a block can continue after
      // them.
      if (!block || position == block->Files.size()) {
        block = pool.Next();
        position = 0;
      }
      if (!WriteBlocked(record, *block, position++, progress))
        return false;
      continue;
    }
    if (f != NOFILE) {
      const PACKFILE& file = Files[f];
      // Method keeps its default 0, and both sizes are known in advance, so only the CRC is
      // missing from the first header.
      record.Size = file.Size;
      record.CompressedSize = file.Size;
      // The CRC is known after the data: the header goes again (its length does not change).
      if (!Archive.Write(LocalHeader(record)))
        return Failed(Archive.ErrorText());
      if (!WriteStored(record, file, record.Crc))
        return false;
      progress.Add(file.Size);
      if (!Archive.Rewrite(record.Offset, LocalHeader(record)))
        return Failed(Archive.ErrorText());
    } else if (!Archive.Write(LocalHeader(record))) {
      return Failed(Archive.ErrorText());
    }
  }
  return true;
}

bool ZIPWRITER::Write(std::vector<ZIPITEM>& items)
{
  // -1 is let through because zlib takes it as its default level.
  if (Options.Level < -1 || Options.Level > 9)
    return Failed("the compression level must be 0 to 9");
  if (!Prepare(items))
    return false;
  if (!Archive.Create(LongPathOf(Path)))
    return Failed(Archive.ErrorText());
  unsigned long long total = 0;
  for (const PACKFILE& file : Files)
    total += file.Size;
  PROGRESS progress(Path, total, Options.Progress);
  if (!(Options.Compression == ZIPCOMPRESSION::Zstd ? WriteZstdEntries(progress) : WriteEntries(progress)))
    return false;
  // The central directory starts where the last entry ends. Its size is measured before the end
  // record is written: from 9,000 to 9,400 it is 400 bytes.
  unsigned long long start = Archive.Position();
  for (const ZIPRECORD& record : Records)
    if (!Archive.Write(CentralRecord(record)))
      return Failed(Archive.ErrorText());
  if (!Archive.Write(EndOfDirectory(Records.size(), start, Archive.Position() - start)) || !Archive.Close())
    return Failed(Archive.ErrorText());
  return true;
}

} // namespace

// Appends to items, without an entry for the folder itself. The prefix is joined as it stands:
// "docs/" gives "docs/a.txt", but "docs" gives "docsa.txt".
bool ListZipItems(const char* folder, const char* prefix, std::vector<ZIPITEM>& items, STRING& error)
{
  std::string path = FullPath(Utf8ToWide(folder ? folder : ""));
  DWORD attributes = GetFileAttributesW(LongPathOf(path).c_str());
  if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = (std::string("cannot list ") + (folder ? folder : "") + ": it is not a folder").c_str();
    return false;
  }
  // Folder by folder, not recursively: any depth of folders fits.
  std::vector<std::pair<std::string, std::string>> folders = {{path, prefix ? prefix : ""}};
  // On failure items is cut back to this size, so the caller keeps its earlier entries and gets no
  // partial listing.
  size_t listed = items.size();
  std::string text;
  while (!folders.empty()) {
    // These are copies, not references: the element is popped next, and ListFolder adds to the
    // same vector. The order of listing does not matter to the archive, since Prepare sorts.
    auto [source, name] = folders.back();
    folders.pop_back();
    if (!ListFolder(source, name, items, folders, text)) {
      items.resize(listed);
      error = text.c_str();
      return false;
    }
  }
  return true;
}

bool WriteZip(const char* path, std::vector<ZIPITEM> items, const ZIPOPTIONS& options, STRING& error)
{
  std::string text;
  {
    // The inner scope ends the writer and its ARCHIVEFILE before the file is deleted, because
    // Windows normally refuses to delete a file that is still open. The error text is copied out
    // first.
    ZIPWRITER writer(path ? path : "", options);
    if (writer.Write(items))
      return true;
    text = writer.Error;
  }
  // Also an archive of an earlier run goes: what is at path is this run's or nothing.
  DeleteFileW(LongPathOf(path ? path : "").c_str());
  error = text.c_str();
  return false;
}
