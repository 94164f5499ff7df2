#include "addressfilter.h"

namespace {

unsigned Get32(const unsigned char* p)
{
  return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

// The length of the instruction bytes before a 32-bit address at p, or 0.
inline size_t Lead(const unsigned char* p, ADDRESSFILTER::KIND kind)
{
  if (p[0] == 0xE8 || p[0] == 0xE9) // call, jmp
    return 1;
  if (kind != ADDRESSFILTER::X64)
    return 0;
  if (p[0] == 0xFF && (p[1] == 0x15 || p[1] == 0x25)) // call, jmp [rip+d]
    return 2;
  // mov, lea, mov with a 64-bit operand and [rip+d]
  if ((p[0] & 0xF8) == 0x48 && (p[1] == 0x8B || p[1] == 0x8D || p[1] == 0x89) && (p[2] & 0xC7) == 0x05)
    return 3;
  return 0;
}

} // namespace

size_t ADDRESSFILTER::Run(unsigned char* data, size_t length, bool last)
{
  if (Kind == NONE) {
    Position += length;
    return length;
  }
  // Every instruction looked at is whole in the bytes: at most 3 lead bytes and the address.
  size_t i = 0, safe = last ? length : length > MAXPENDING ? length - MAXPENDING : 0;
  while (i < safe) {
    size_t lead = i + 5 <= length ? Lead(data + i, Kind) : 0;
    if (!lead || i + lead + 4 > length) {
      i++;
      continue;
    }
    // The whole instruction is passed over, its address turned or not, so that
    // no later one changes a byte that this decision rests on.
    unsigned char* at = data + i + lead;
    if (at[3] == 0x00 || at[3] == 0xFF) {
      // An address within 16 MiB either way, as 25 bits, sign-extended again.
      unsigned end = (unsigned)(Position + i + lead + 4);
      unsigned value = (Encode ? Get32(at) + end : Get32(at) - end) & 0x01FFFFFF;
      if (value & 0x01000000)
        value |= 0xFE000000;
      at[0] = (unsigned char)value;
      at[1] = (unsigned char)(value >> 8);
      at[2] = (unsigned char)(value >> 16);
      at[3] = (unsigned char)(value >> 24);
    }
    i += lead + 4;
  }
  Position += i;
  return i;
}

ADDRESSFILTER::KIND ADDRESSFILTER::Of(const unsigned char* data, size_t length)
{
  if (length < 0x40 || data[0] != 'M' || data[1] != 'Z')
    return NONE;
  unsigned pe = Get32(data + 0x3C);
  if (pe > length - 6 || data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] || data[pe + 3])
    return NONE;
  unsigned machine = data[pe + 4] | data[pe + 5] << 8;
  return machine == 0x014C ? X86 : machine == 0x8664 ? X64 : NONE;
}
