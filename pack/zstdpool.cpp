#include "zstdpool.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "unzip/addressfilter.h"

namespace {

const size_t READSIZE = 1u << 20;

class CONTEXT {
public:
  CONTEXT() : Context(ZSTD_createCCtx())
  {
    if (Context && (ZSTD_isError(ZSTD_CCtx_setParameter(Context, ZSTD_c_compressionLevel, ZSTDPOOL::LEVEL)) ||
                    ZSTD_isError(ZSTD_CCtx_setParameter(Context, ZSTD_c_windowLog, ZSTDPOOL::WINDOWLOG)))) {
      ZSTD_freeCCtx(Context);
      Context = nullptr;
    }
  }
  ~CONTEXT() { ZSTD_freeCCtx(Context); }
  CONTEXT(const CONTEXT&) = delete;
  CONTEXT& operator=(const CONTEXT&) = delete;
  ZSTD_CCtx* Context;
};

// Compresses the files of one frame, in order, through write(file's position,
// bytes), each through its address filter.
bool Compress(ZSTD_CCtx* context, const std::vector<PACKFILE>& files, const std::vector<size_t>& order,
              const std::vector<unsigned char>& filters, const std::function<bool(size_t, const void*, size_t)>& write,
              std::vector<unsigned>& crcs, std::string& error)
{
  if (!context) {
    error = "no memory for the Zstandard encoder";
    return false;
  }
  ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
  std::vector<unsigned char> input(READSIZE + ADDRESSFILTER::MAXPENDING), output(ZSTD_CStreamOutSize());
  crcs.assign(order.size(), 0);
  for (size_t k = 0; k < order.size(); k++) {
    const PACKFILE& file = files[order[k]];
    ADDRESSFILTER filter((ADDRESSFILTER::KIND)filters[k], true);
    unsigned crc = crc32(0, nullptr, 0);
    size_t pending = 0; // bytes at the front of input that the filter has yet to finish
    for (unsigned long long at = 0; at < file.Size;) {
      size_t length = file.Size - at < READSIZE ? (size_t)(file.Size - at) : READSIZE;
      if (!ReadPackFile(file, at, input.data() + pending, length, error))
        return false;
      crc = crc32(crc, input.data() + pending, (uInt)length);
      at += length;
      size_t done = filter.Run(input.data(), pending + length, at == file.Size);
      // The frame is flushed after each file, so that its bytes end with it, and ends after the last.
      ZSTD_EndDirective mode = at < file.Size ? ZSTD_e_continue : k + 1 < order.size() ? ZSTD_e_flush : ZSTD_e_end;
      ZSTD_inBuffer in = {input.data(), done, 0};
      for (;;) {
        ZSTD_outBuffer out = {output.data(), output.size(), 0};
        size_t left = ZSTD_compressStream2(context, &out, &in, mode);
        if (ZSTD_isError(left)) {
          error = "Zstandard failed on " + file.Source + ": " + ZSTD_getErrorName(left);
          return false;
        }
        if (out.pos && !write(k, output.data(), out.pos))
          return false;
        if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0)
          break;
      }
      pending = pending + length - done;
      memmove(input.data(), input.data() + done, pending);
    }
    crcs[k] = crc;
  }
  return true;
}

} // namespace

ZSTDPOOL::ZSTDPOOL(const std::vector<PACKFILE>& files, const std::vector<bool>& inblock, int threads,
                   unsigned long long blocksize)
    : Files(files)
{
  ZSTDBLOCK block;
  unsigned long long bytes = 0;
  std::string kind;
  auto close = [&] {
    if (!block.Files.empty())
      Blocks.push_back(block);
    block = ZSTDBLOCK();
    bytes = 0;
  };
  for (size_t i = 0; i < files.size(); i++) {
    if (!inblock[i])
      continue;
    if (files[i].Size > blocksize) {
      close();
      block.Files.push_back(i);
      block.Streamed = true;
      close();
      continue;
    }
    std::string next = KindOf(files[i].Source);
    if (bytes + files[i].Size > blocksize || (bytes >= blocksize / 4 && next != kind))
      close();
    kind = next;
    block.Files.push_back(i);
    bytes += files[i].Size;
  }
  close();
  if (threads < 1)
    threads = 1;
  // One block ready beside those being compressed, so that no worker waits for the caller.
  Slots.resize(threads + 1);
  for (int i = 0; i < threads; i++)
    Workers.emplace_back(&ZSTDPOOL::Work, this);
}

ZSTDPOOL::~ZSTDPOOL()
{
  {
    std::lock_guard<std::mutex> hold(Lock);
    Stop = true;
  }
  SlotFree.notify_all();
  for (std::thread& worker : Workers)
    worker.join();
}

const ZSTDBLOCK* ZSTDPOOL::Next()
{
  std::unique_lock<std::mutex> hold(Lock);
  if (Holding) {
    SLOT& done = Slots[Released % Slots.size()];
    done.Block = ZSTDBLOCK();
    done.Ready = false;
    Released++;
    Holding = false;
    SlotFree.notify_all();
  }
  if (Released == Blocks.size())
    return nullptr;
  SLOT& slot = Slots[Released % Slots.size()];
  BlockReady.wait(hold, [&] { return slot.Ready; });
  Holding = true;
  return &slot.Block;
}

void ZSTDPOOL::Work()
{
  CONTEXT context;
  for (;;) {
    std::unique_lock<std::mutex> hold(Lock);
    SlotFree.wait(hold, [&] { return Stop || Claimed == Blocks.size() || Claimed < Released + Slots.size(); });
    if (Stop || Claimed == Blocks.size())
      break;
    SLOT& slot = Slots[Claimed % Slots.size()];
    slot.Block = Blocks[Claimed];
    if (++Claimed == Blocks.size())
      SlotFree.notify_all(); // the other workers end
    hold.unlock();

    ZSTDBLOCK& block = slot.Block;
    if (!block.Streamed) {
      block.Data.assign(block.Files.size(), std::string());
      block.Filter.assign(block.Files.size(), ADDRESSFILTER::NONE);
      bool known = true;
      for (size_t k = 0; k < block.Files.size() && known; k++)
        known = FilterOf(Files[block.Files[k]], block.Filter[k], block.Error);
      if (known)
        Compress(context.Context, Files, block.Files, block.Filter,
                 [&](size_t k, const void* data, size_t length) {
                   block.Data[k].append(static_cast<const char*>(data), length);
                   return true;
                 },
                 block.Crc, block.Error);
    }

    hold.lock();
    slot.Ready = true;
    BlockReady.notify_all();
  }
}

bool ZSTDPOOL::Stream(const PACKFILE& file, unsigned char filter,
                      const std::function<bool(const void*, size_t)>& write, unsigned& crc, std::string& error)
{
  CONTEXT context;
  std::vector<PACKFILE> one = {file};
  std::vector<unsigned> crcs;
  if (!Compress(context.Context, one, {0}, {filter},
                [&](size_t, const void* data, size_t length) { return write(data, length); }, crcs, error))
    return false;
  crc = crcs[0];
  return true;
}

bool ZSTDPOOL::FilterOf(const PACKFILE& file, unsigned char& filter, std::string& error)
{
  unsigned char head[4096];
  size_t length = file.Size < sizeof head ? (size_t)file.Size : sizeof head;
  if (!ReadPackFile(file, 0, head, length, error))
    return false;
  filter = ADDRESSFILTER::Of(head, length);
  return true;
}

std::string ZSTDPOOL::KindOf(const std::string& name)
{
  size_t base = name.find_last_of("\\/"), dot = name.rfind('.');
  if (dot == std::string::npos || (base != std::string::npos && dot < base))
    return "";
  std::string kind = name.substr(dot + 1);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  static const char* const programs[] = {"exe", "dll", "sys", "ocx", "cpl", "drv", "scr", "ax", "acm", "efi", "mui"};
  for (const char* program : programs)
    if (kind == program)
      return "exe";
  return kind;
}
