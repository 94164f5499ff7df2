// STRING: growable, length-counted byte buffer with a 96-byte buffer pool,
// backslash/hex/base64 encodings and whole-file reading and writing.
#include "strings.h"
#include "ovalo.h"

#include <windows.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Buffer pool: a LIFO stack of free 96-byte buffers shared by all threads.

namespace {

// Equal to the default BlockSize, so a default STRING with up to 94 characters gets exactly this
// size from Grow; at 95 the rounding gives 192 bytes and the pool is bypassed.
const int POOLBUFSIZE = 96;
const int POOLMAX = 127;

CRITICAL_SECTION poolLock;
// Only state 2 means that poolLock may be entered. ReleasePool sets it back to 0 when it deletes
// the lock, and poolOff then keeps AllocBuffer and FreeBuffer from making it again.
volatile LONG poolLockState = 0; // 0 not made, 1 being made, 2 ready
volatile LONG poolOff = 0;
char* poolStack[POOLMAX];
int poolCount = 0;

// Made on the first allocation; static STRINGs may allocate before any thread
// exists, but a late first use from two threads must not initialise it twice.
void EnsurePoolLock()
{
  if (poolLockState == 2) return;
  // The thread that swaps 0 for 1 makes the lock; the others yield in the loop below until 2 is
  // published, because entering a half-made critical section is undefined.
  if (InterlockedCompareExchange(&poolLockState, 1, 0) == 0) {
    InitializeCriticalSection(&poolLock);
    InterlockedExchange(&poolLockState, 2);
  } else {
    while (poolLockState != 2) Sleep(0);
  }
}

// Bit 1 makes NullGuard return null instead of "<NULL>"; bit 2 adds a report, but only together
// with bit 1. While the variable is not set, the earlier value stays in force.
int nullHandling = 0;  // last value read from OVALOFAILONNULL
// Shared by every STRING and writable through the returned reference, so operator[] and At reset
// it to 0 each time before handing it out.
char spareByte = 0;    // what a bad index refers to

// The range is the allocated size, not StrLen, so a pointer to the terminator counts as inside
// too.
bool InBuffer(const STRING& s, const void* p)
{
  const char* c = static_cast<const char*>(p);
  return s.Buffer && c >= s.Buffer && c < s.Buffer + s.BufLen;
}

// Grows the buffer so that it holds at least l + 1 bytes, keeping the content
// and StrLen. When keepold is given, the old buffer is handed back to the
// caller (who still reads from it) instead of being freed.
struct OldBuffer {
  // Declared in the caller ahead of its copy step: the destructor frees the old buffer when that
  // function returns, on early returns as well. If Grow did not replace the buffer, it stays null
  // and nothing is freed.
  char* buffer = nullptr;
  int size = 0;
  ~OldBuffer() { if (buffer) STRING::FreeBuffer(buffer, size); }
};

bool Grow(STRING& s, int l, OldBuffer* keepold)
{
  if (s.BufLen >= l + 1) return true;
  int block = s.BlockSize > 0 ? s.BlockSize : 96;
  // Rounds up to whole blocks with at least one byte beyond l + 1. For l = 200 and block 96: 201 /
  // 96 = 2, plus 1 is 3, so 288 bytes. The 64-bit arithmetic lets the INT_MAX test below see a
  // size that an int could not hold.
  long long size = static_cast<long long>(block) * ((static_cast<long long>(l) + 1) / block + 1);
  char* buffer = size <= INT_MAX ? STRING::AllocBuffer(static_cast<int>(size)) : nullptr;
  ASSERT(buffer);
  if (!buffer) return false;
  int newsize = static_cast<int>(size);
  // Only StrLen bytes are copied below, without the terminator, so this clearing is what ends the
  // text in the new buffer. Pooled buffers still carry their former content.
  memset(buffer, 0, newsize);
  if (s.Buffer) {
    memcpy(buffer, s.Buffer, s.StrLen < newsize ? s.StrLen : newsize);
    if (keepold) {
      keepold->buffer = s.Buffer;
      keepold->size = s.BufLen;
    } else {
      STRING::FreeBuffer(s.Buffer, s.BufLen);
    }
  }
  s.Buffer = buffer;
  s.BufLen = newsize;

  // Half the new size becomes the next block, so growth steps rise with the text and repeated
  // appending copies less often. Halves from 4096 up are rounded to 1024 (24573 gives 24576) and
  // capped at 131072.
  if (s.Flags & STRINGFLAG_DYNABLOCK) {
    int half = newsize / 2;
    if (half >= 131072) half = 131072;
    else if (half >= 4096) half = (half + 1023) / 1024 * 1024;
    if (half != s.BlockSize) {
      s.BlockSize = half;
      LogPrintf("STRING::Make STRINGFLAG_DYNABLOCK new blocksize %d\n", s.BlockSize);
    }
  } else if (newsize >= 32768) {
    // Below this size the block follows the fixed steps further down; from here on the flag makes
    // later growths take the branch above.
    s.Flags |= STRINGFLAG_DYNABLOCK;
    s.BlockSize = 16382;
    LogPrintf("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\n");
  } else if (newsize >= 8192) {
    s.BlockSize = 4096;
  } else if (newsize >= 4096) {
    s.BlockSize = 2048;
  } else if (newsize >= 1024) {
    s.BlockSize = 1024;
  }
  return true;
}

// A missing argument text in fail mode acts as the empty text.
const char* Guarded(const char* text, const char* tag)
{
  const char* p = NullGuard(text, tag);
  return p ? p : "";
}

int HexValue(int c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works on the 26 ASCII letters without the locale, so bytes above 0x7F pass through unchanged and
// match only themselves in iPos and CompareNoCase.
int UpperAscii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// strchr also finds the terminator of the set, so without the test for 0 a zero byte would count
// as a member of any set.
bool InSet(const char* set, char c) { return c != 0 && strchr(set, c) != nullptr; }

bool IsTextMode(const char* mode) { return !mode || !strchr(mode, 'b'); }

} // namespace

// Returns uninitialised memory, or null when malloc fails. A request of exactly 96 bytes is served
// from the top of the stack if one is there. Pooled buffers come from malloc as well, so either
// kind can end in free.
char* STRING::AllocBuffer(int size)
{
  if (poolOff) return static_cast<char*>(malloc(size));
  EnsurePoolLock();
  if (size == POOLBUFSIZE) {
    EnterCriticalSection(&poolLock);
    if (poolCount > 0) {
      char* ptr = poolStack[--poolCount];
      poolStack[poolCount] = nullptr;
      LeaveCriticalSection(&poolLock);
      ASSERT(ptr);
      if (ptr) return ptr;
      return static_cast<char*>(malloc(size));
    }
    LeaveCriticalSection(&poolLock);
  }
  return static_cast<char*>(malloc(size));
}

// The size must be the one the buffer was allocated with, since it alone decides whether the
// buffer goes to the pool. A wrong 96 would later hand out a buffer of another length. When the
// stack is full, the buffer is freed.
void STRING::FreeBuffer(char* buffer, int size)
{
  if (!buffer) return;
  if (!poolOff && size == POOLBUFSIZE) {
    EnsurePoolLock();
    EnterCriticalSection(&poolLock);
    if (poolCount < POOLMAX) {
      poolStack[poolCount++] = buffer;
      LeaveCriticalSection(&poolLock);
      return;
    }
    LeaveCriticalSection(&poolLock);
  }
  free(buffer);
}

void STRING::ReleasePool()
{
  if (poolOff) return;
  // Without a ready lock nothing has been pooled, so turning the pool off is enough.
  if (poolLockState != 2) {
    InterlockedExchange(&poolOff, 1);
    return;
  }
  EnterCriticalSection(&poolLock);
  while (poolCount > 0) {
    free(poolStack[--poolCount]);
    poolStack[poolCount] = nullptr;
  }
  // Set before the lock is deleted: later calls then go straight to malloc and free, so STRINGs
  // destroyed after this point can still release their buffers.
  InterlockedExchange(&poolOff, 1);
  LeaveCriticalSection(&poolLock);
  DeleteCriticalSection(&poolLock);
  InterlockedExchange(&poolLockState, 0);
}

// ---------------------------------------------------------------------------
// Construction and lifetime

STRING::STRING(BLOCKSIZE blocksize) : BlockSize(blocksize) {}

// A null text leaves a null STRING, while "" allocates and gives the empty one.
STRING::STRING(const char* text)
{
  if (text) Make(static_cast<int>(strlen(text)), text);
}

STRING::STRING(int number)
{
  // The longest result, "-2147483648", takes 11 characters plus the terminator.
  char text[16];
  int n = snprintf(text, sizeof text, "%d", number);
  Make(n, text);
}

// Block size and flags are taken over before Make runs, so the copy's buffer is already sized by
// them. The length comes from StrLen, which keeps zero bytes inside the value.
STRING::STRING(const STRING& other) : BlockSize(other.BlockSize), Flags(other.Flags)
{
  if (other.Buffer) Make(other.StrLen, other.Buffer);
}

STRING::~STRING() { Free(); }

// Takes over content, flags and the null state, but keeps its own BlockSize. A buffer that is
// large enough is reused.
STRING& STRING::operator=(const STRING& other)
{
  if (this == &other) return *this;
  if (other.Buffer) Make(other.StrLen, other.Buffer);
  else Free();
  Flags = other.Flags;
  return *this;
}

STRING& STRING::operator=(const char* text)
{
  if (text) Make(static_cast<int>(strlen(text)), text);
  else Free();
  return *this;
}

// Sets the length to l and returns it, or a negative value on failure with the content unchanged.
// With src, exactly l bytes are copied, zero bytes included. With a null src only room and length
// are set: the caller must fill the bytes and write the terminator, as InsertChars, ToHex and Load
// do.
int STRING::Make(int l, const char* src)
{
  if (l < 0) return l;
  // A source inside the own buffer stays readable until it has been copied.
  OldBuffer old;
  bool own = src && InBuffer(*this, src);
  if (!Grow(*this, l, own ? &old : nullptr)) return -1;
  ASSERT(this->BufLen>=(l+1));
  if (BufLen < l + 1) return -1;
  if (src) {
    // Source and target can overlap when src lies in a buffer that was big enough to stay, hence
    // memmove.
    memmove(Buffer, src, l);
    // When the text gets shorter, the tail of the former content is wiped rather than left behind
    // the terminator.
    if (StrLen > l) memset(Buffer + l, 0, StrLen - l);
    Buffer[l] = 0;
  }
  StrLen = l;
  return l;
}

void STRING::MakeNotNull()
{
  if (!Buffer) Make(0, "");
}

// Leaves a null STRING that can be filled again; BlockSize and Flags survive.
void STRING::Free()
{
  FreeBuffer(Buffer, BufLen);
  Buffer = nullptr;
  StrLen = 0;
  BufLen = 0;
}

// ---------------------------------------------------------------------------
// Access

char& STRING::operator[](int i)
{
  // i == StrLen is allowed here and reads the terminator; At refuses it. The message is cut to the
  // size of info by snprintf.
  if (!(i>=0 && i<=this->StrLen)) {
    char info[160];
    snprintf(info, sizeof info, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : "");
    ASSERTINFO(i>=0 && i<=this->StrLen, info);
    spareByte = 0;
    return spareByte;
  }
  // A null STRING has no terminator to hand out.
  if (!Buffer) {
    spareByte = 0;
    return spareByte;
  }
  return Buffer[i];
}

char& STRING::At(int i)
{
  // A null STRING has length 0, so no index passes this test and Buffer needs no check of its own
  // below.
  if (!(i>=0 && i<this->StrLen)) {
    char info[160];
    snprintf(info, sizeof info, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : "");
    ASSERTINFO(i>=0 && i<this->StrLen, info);
    spareByte = 0;
    return spareByte;
  }
  return Buffer[i];
}

STRING::operator int() const
{
  // A null STRING converts to 0 in either null mode, since atoi finds no digits in "<NULL>".
  const char* p = NullGuard(Buffer, "atoi");
  return p ? atoi(p) : 0;
}

STRING::operator double() const
{
  const char* p = NullGuard(Buffer, "atof");
  return p ? atof(p) : 0.0;
}

// ---------------------------------------------------------------------------
// Building

STRING& STRING::Append(const char* text, int len)
{
  // By default a null text appends the six characters "<NULL>"; in fail mode nothing is appended.
  const char* p = NullGuard(text, "STRING::Append op1");
  if (!p) return *this;
  if (len == -1) len = static_cast<int>(strlen(p));
  if (len < 0) return *this;
  return AppendBytes(p, static_cast<unsigned>(len));
}

STRING& STRING::Append(const STRING& other)
{
  // Copies by length, so zero bytes inside are kept. Appending a null STRING to a null STRING
  // gives the empty one, because AppendBytes allocates even for 0 bytes.
  return AppendBytes(other.Buffer, static_cast<unsigned>(other.StrLen));
}

STRING& STRING::AppendBytes(const void* bytes, unsigned len)
{
  // Keeps StrLen + len + 1 within an int. Like a failed allocation, too long an addition leaves
  // the STRING as it was, so a caller can only tell by the length.
  if (len > static_cast<unsigned>(INT_MAX - 1 - StrLen)) return *this;
  int old = StrLen;
  OldBuffer keep;
  // Bytes taken from the own buffer are read from the old one after a growth.
  bool own = bytes && InBuffer(*this, bytes);
  if (!Grow(*this, old + static_cast<int>(len), own ? &keep : nullptr)) return *this;
  if (len && bytes) memmove(Buffer + old, bytes, len);
  StrLen = old + static_cast<int>(len);
  Buffer[StrLen] = 0;
  return *this;
}

namespace {

// Formats into a 2048/4096-byte work area; a longer result is formatted again
// into a heap buffer of its size, so nothing is cut.
int FormatTo(STRING& target, bool append, int workarea, const char* format, va_list args)
{
  char local[4096];
  va_list copy;
  // The first vsnprintf uses up args; the second pass for a long result needs a fresh copy.
  va_copy(copy, args);
  int rc = vsnprintf(local, workarea, Guarded(format, "STRING::Format"), args);
  if (rc < 0) {
    va_end(copy);
    return rc;
  }
  // vsnprintf returns the length without the terminator, so with a work area of 2048 a result of
  // 2047 fits and one of 2048 is formatted again. The target changes only after formatting, so
  // arguments may point into its own buffer.
  if (rc < workarea) {
    if (append) target.AppendBytes(local, rc);
    else target.Make(rc, local);
  } else {
    char* big = static_cast<char*>(malloc(static_cast<size_t>(rc) + 1));
    ASSERT(big);
    if (!big) {
      va_end(copy);
      return -1;
    }
    vsnprintf(big, static_cast<size_t>(rc) + 1, Guarded(format, "STRING::Format"), copy);
    if (append) target.AppendBytes(big, rc);
    else target.Make(rc, big);
    free(big);
  }
  va_end(copy);
  return rc;
}

} // namespace

int STRING::Format(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = FormatTo(*this, false, 2048, format, args);
  va_end(args);
  return rc;
}

int STRING::AppendFormat(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = FormatTo(*this, true, 4096, format, args);
  va_end(args);
  return rc;
}

STRING operator||(const STRING& a, const char* b)
{
  // Called only for the report it can make: a null left side adds no bytes, whereas a null right
  // side reads as "<NULL>" by default. As an overloaded operator, || evaluates both sides.
  NullGuard(a.Buffer, "STR::op1||");
  const char* second = Guarded(b, "STR::op2||");
  STRING result;
  result.AppendBytes(a.Buffer, static_cast<unsigned>(a.StrLen));
  result.AppendBytes(second, static_cast<unsigned>(strlen(second)));
  return result;
}

// The right side is passed as plain text, so it ends at its first zero byte; the left side is
// taken by length.
STRING operator||(const STRING& a, const STRING& b) { return a || b.Buffer; }

STRING operator||(const char* a, const STRING& b) { return STRING(a) || b.Buffer; }

// ---------------------------------------------------------------------------
// Pieces

STRING STRING::Mid(int pos, int n) const
{
  STRING result;
  // Out-of-range requests are trimmed: a negative pos means 0, a negative n means the rest, and a
  // pos at or past the end gives "" rather than a null STRING. Mid(3, 10) of "hello" gives "lo".
  if (pos < 0) pos = 0;
  if (pos >= StrLen) {
    result.MakeNotNull();
    return result;
  }
  int rest = StrLen - pos;
  if (n < 0 || n > rest) n = rest;
  result.Make(n, Buffer + pos);
  return result;
}

STRING STRING::Left(int n) const { return Mid(0, n); }

STRING STRING::Right(int n) const
{
  // Asking for more than the length gives the whole text; Right(0) starts at StrLen and gives "".
  int pos = StrLen - n;
  return Mid(pos > 0 ? pos : 0, n);
}

STRING STRING::Token(int index, const char* separators, unsigned flags) const
{
  const char* seps = Guarded(separators, "STRING::Token separators");
  const char* p = Buffer;
  // Every separator ends a token, so neighbours enclose an empty one: in "a,,b" token 1 is "" and
  // token 2 is "b". When the separators run out, p becomes null and a null STRING tells the caller
  // there is no such token, so a loop can stop on NotNull.
  for (int i = 0; i < index && p; ++i) {
    const char* q = strpbrk(p, seps);
    p = q ? q + 1 : nullptr;
  }
  if (!p) return STRING();
  int pos = static_cast<int>(p - Buffer);
  int len = StrLen - pos;
  // With flags 1 the token runs to the end of the text: Word(1, 1) of "a b c" gives "b c".
  if (flags != 1) {
    const char* q = strpbrk(p, seps);
    if (q) len = static_cast<int>(q - p);
  }
  return Mid(pos, len);
}

STRING STRING::Line(int index, unsigned flags) const { return Token(index, "\n", flags); }

STRING STRING::Word(int index, unsigned flags) const { return Token(index, " ", flags); }

// ---------------------------------------------------------------------------
// Editing in place

STRING& STRING::Truncate(int newlength)
{
  ASSERT(newlength>=0);
  if (newlength < 0) return *this;
  // Only shortens. A null STRING has length 0, so Buffer is not touched here.
  if (StrLen > newlength) {
    memset(Buffer + newlength, 0, StrLen - newlength);
    StrLen = newlength;
  }
  return *this;
}

STRING& STRING::DeleteLeft(int howmany)
{
  ASSERT(howmany>=0);
  if (howmany <= 0) return *this;
  if (howmany < StrLen) {
    // The extra byte moves the terminator along.
    memmove(Buffer, Buffer + howmany, StrLen - howmany + 1);
    StrLen -= howmany;
  } else {
    Truncate(0);
  }
  return *this;
}

STRING& STRING::DeleteRight(int howmany)
{
  ASSERT(howmany>=0);
  if (howmany < 0) return *this;
  if (howmany < StrLen) {
    StrLen -= howmany;
    Buffer[StrLen] = 0;
  } else {
    Truncate(0);
  }
  return *this;
}

STRING& STRING::InsertChars(int howmany, int pos, char ch)
{
  ASSERT(howmany>=0);
  // Inserting at the very end is refused here; Insert sends that case to AppendBytes.
  if (howmany <= 0 || pos < 0 || pos >= StrLen) return *this;
  int old = StrLen;
  if (Make(old + howmany, nullptr) < 0) return *this;
  // Make has already raised StrLen, so the tail is measured with the old length. For "abcd", pos 1
  // and howmany 2, three bytes move from 1 to 3 and the gap at 1 and 2 is filled. Make wrote no
  // terminator, so it follows here.
  memmove(Buffer + pos + howmany, Buffer + pos, old - pos);
  Buffer[StrLen] = 0;
  memset(Buffer + pos, ch, howmany);
  return *this;
}

STRING& STRING::Insert(const char* text, int pos)
{
  // A text from the own buffer is copied first: the buffer moves as it grows.
  if (text && InBuffer(*this, text)) {
    STRING copy(text);
    return Insert(copy.Buffer, pos);
  }
  const char* t = Guarded(text, "STRING::Insert text");
  int len = static_cast<int>(strlen(t));
  if (pos < 0 || pos > StrLen) return *this;
  if (pos == StrLen) return AppendBytes(t, len);
  if (len == 0) return *this;
  int old = StrLen;
  InsertChars(len, pos, ' ');
  // InsertChars does not report failure; only the new length shows that the gap was opened.
  if (StrLen == old + len) memcpy(Buffer + pos, t, len);
  return *this;
}

STRING& STRING::Replace(const char* from, const char* to, int casesensitive)
{
  if ((from && InBuffer(*this, from)) || (to && InBuffer(*this, to))) {
    STRING f(from), t(to);
    return Replace(f.Buffer, t.Buffer, casesensitive);
  }
  const char* f = Guarded(from, "STRING::Replace from");
  const char* t = Guarded(to, "STRING::Replace to");
  int flen = static_cast<int>(strlen(f));
  int tlen = static_cast<int>(strlen(t));
  // An empty search text would match at every position and the text would keep growing.
  if (flen == 0 || strcmp(f, t) == 0) return *this;
  int at = 0;
  for (;;) {
    int pos = casesensitive ? Pos(f, at) : iPos(f, at);
    if (pos < 0) break;
    int newlen = StrLen - flen + tlen;
    // Grow keeps the content, so pos, being an index and not a pointer, stays valid in a new
    // buffer.
    if (newlen + 1 > BufLen && !Grow(*this, newlen, nullptr)) break;
    if (flen != tlen) {
      memmove(Buffer + pos + tlen, Buffer + pos + flen, StrLen - pos - flen + 1);
      StrLen = newlen;
    }
    memcpy(Buffer + pos, t, tlen);
    // The search resumes behind the inserted text, so a replacement containing the search text
    // ends: "a" to "aa" turns "aba" into "aabaa".
    at = pos + tlen;
  }
  return *this;
}

STRING& STRING::Strip(char how, const char* chars)
{
  if (chars && InBuffer(*this, chars)) {
    STRING copy(chars);
    return Strip(how, copy.Buffer);
  }
  // Lower-case l, r and b are accepted too.
  how = static_cast<char>(UpperAscii(static_cast<unsigned char>(how)));
  ASSERT(how=='L' || how=='R' || how=='B');
  if (how != 'L' && how != 'R' && how != 'B') return *this;
  const char* set = Guarded(chars, "STRING::Strip chars");
  if ((how == 'L' || how == 'B') && Buffer && StrLen > 0) {
    int n = 0;
    while (n < StrLen && InSet(set, Buffer[n])) ++n;
    if (n > 0) {
      memmove(Buffer, Buffer + n, StrLen - n + 1);
      StrLen -= n;
    }
  }
  if (how == 'R' || how == 'B') {
    while (StrLen > 0 && InSet(set, Buffer[StrLen - 1])) Buffer[--StrLen] = 0;
  }
  return *this;
}

STRING& STRING::ToUpper()
{
  // Both tests are needed: by default NullGuard answers "<NULL>" for a null Buffer, which must not
  // lead into the loop.
  if (!NullGuard(Buffer, "ToUpper") || !Buffer) return *this;
  for (int i = 0; i < StrLen; ++i) Buffer[i] = static_cast<char>(UpperAscii(static_cast<unsigned char>(Buffer[i])));
  return *this;
}

// ---------------------------------------------------------------------------
// Searching

int STRING::Pos(const char* text, int start) const
{
  if (start < 0) start = 0;
  // A start at or past the end finds nothing, not even an empty text. The result counts from the
  // beginning of the buffer, not from start; strstr stops at the first zero byte.
  if (start >= StrLen) return -1;
  const char* p = NullGuard(Buffer, "Pos Buffer");
  const char* t = NullGuard(text, "Pos str");
  if (!p || !t) return -1;
  const char* hit = strstr(p + start, t);
  return hit ? static_cast<int>(hit - p) : -1;
}

int STRING::iPos(const char* text, int start) const
{
  if (start < 0) start = 0;
  if (start >= StrLen) return -1;
  const char* p = NullGuard(Buffer, "iPos Buffer");
  const char* t = NullGuard(text, "iPos str");
  if (!p || !t) return -1;
  int len = static_cast<int>(strlen(t));
  // Runs by StrLen, so unlike Pos it also finds text behind a zero byte. A search text longer than
  // the content gives a negative limit and no round.
  for (int i = start; i <= StrLen - len; ++i) {
    int j = 0;
    while (j < len && UpperAscii(static_cast<unsigned char>(p[i + j])) ==
                          UpperAscii(static_cast<unsigned char>(t[j])))
      ++j;
    if (j == len) return i;
  }
  return -1;
}

bool STRING::Find(const char* text, int* pos, int start) const
{
  int r = Pos(text, start);
  if (pos) *pos = r;
  return r >= 0;
}

bool STRING::iFind(const char* text, int* pos, int start) const
{
  int r = iPos(text, start);
  if (pos) *pos = r;
  return r >= 0;
}

// ---------------------------------------------------------------------------
// Free functions

const char* NullGuard(const char* text, const char* tag)
{
  if (text) return text;
  // The caller's last error stays as it was: a report shows it.
  DWORD lasterror = GetLastError();
  char value[32];
  // A variable that is set but empty also returns 0; with the error cleared first, only a really
  // absent one shows ERROR_ENVVAR_NOT_FOUND. Empty resets the handling to 0, absent keeps it.
  SetLastError(0);
  DWORD n = GetEnvironmentVariableA("OVALOFAILONNULL", value, sizeof value);
  if (n > 0 && n < sizeof value) nullHandling = atoi(value);
  else if (n == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) nullHandling = 0;
  SetLastError(lasterror);
  // The variable is read again at each null, so a change takes effect during the run. Value 1
  // returns null quietly, 3 also reports, and 0 or 2 give "<NULL>".
  if (!(nullHandling & 1)) return "<NULL>";
  if (nullHandling & 2) AssertCheck(0, "p!=NULL", __FILE__, __LINE__, tag ? tag : "<none>", 0);
  return nullptr;
}

int CompareNoCase(const char* a, const char* b, int nullsafe)
{
  // Here null equals only null, so a null STRING differs from "". The 1 for a single null is the
  // same in both orders and says nothing about sorting.
  if (nullsafe) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
  } else {
    a = Guarded(a, "stricmp p1");
    b = Guarded(b, "stricmp p2");
  }
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    int cx = LowerAscii(*x), cy = LowerAscii(*y);
    if (cx != cy) return cx < cy ? -1 : 1;
    if (!cx) return 0;
  }
}

// The comparison goes through the buffers as plain text: it ends at the first zero byte and StrLen
// plays no part.
bool operator==(const STRING& a, const STRING& b) { return CompareNoCase(a.Buffer, b.Buffer, 1) == 0; }
bool operator==(const STRING& a, const char* b) { return CompareNoCase(a.Buffer, b, 1) == 0; }
bool operator!=(const STRING& a, const STRING& b) { return !(a == b); }
bool operator!=(const STRING& a, const char* b) { return !(a == b); }
bool operator==(const char* a, const STRING& b) { return CompareNoCase(a, b.Buffer, 1) == 0; }
bool operator!=(const char* a, const STRING& b) { return !(a == b); }

// ---------------------------------------------------------------------------
// Encodings

STRING STRING::Escape(const char* specials) const
{
  STRING result;
  // Null stays null and empty stays empty, so the distinction survives Escape followed by
  // Unescape.
  if (!Buffer) return result;
  const char* set = Guarded(specials, "STRING::Escape specials");
  result.MakeNotNull();
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < StrLen; ++i) {
    unsigned char c = static_cast<unsigned char>(Buffer[i]);
    char out[4];
    int n = 2;
    out[0] = '\\';
    switch (c) {
    case '\\': out[1] = '\\'; break;
    case 0x00: out[1] = '0'; break;
    case '\r': out[1] = 'r'; break;
    case '\n': out[1] = 'n'; break;
    case '\t': out[1] = 't'; break;
    case 0x1A: out[1] = 'z'; break;
    default:
      // Printable bytes pass as they are unless listed in specials. Those and the remaining bytes
      // become \x with exactly two digits, so '=' in specials is written as \x3d and a digit
      // following it cannot be misread.
      if (c >= 0x20 && c <= 0x7F && !InSet(set, static_cast<char>(c))) {
        out[0] = static_cast<char>(c);
        n = 1;
      } else {
        out[1] = 'x';
        out[2] = hex[c >> 4];
        out[3] = hex[c & 15];
        n = 4;
      }
    }
    result.AppendBytes(out, n);
  }
  return result;
}

STRING STRING::Unescape(int lenient) const
{
  STRING result;
  if (!Buffer) return result;
  result.MakeNotNull();
  int i = 0;
  while (i < StrLen) {
    char c = Buffer[i++];
    if (c != '\\') {
      result.AppendBytes(&c, 1);
      continue;
    }
    if (i >= StrLen) {
      // A backslash with nothing behind it.
      if (lenient) result.AppendBytes(&c, 1);
      else AssertCheck(0, "FALSE", __FILE__, __LINE__, Buffer, 0);
      break;
    }
    char e = Buffer[i++];
    char out;
    switch (e) {
    case '0': out = 0; break;
    case '\\': out = '\\'; break;
    case 'n': out = '\n'; break;
    case 'r': out = '\r'; break;
    case 't': out = '\t'; break;
    case 'z': out = 0x1A; break;
    case 'x': {
      // Up to two hexadecimal digits; a byte that is none is left for the next round.
      int value = 0, digits = 0;
      for (; digits < 2; ++digits) {
        int v = i < StrLen ? HexValue(static_cast<unsigned char>(Buffer[i])) : -1;
        if (v < 0) {
          AssertCheck(0, digits == 0 ? "isxdigit(xdigit[0])" : "isxdigit(xdigit[1])", __FILE__, __LINE__,
                      Buffer, 0);
          break;
        }
        // For \x3d: 3, then 3 * 16 + 13 = 61, which is '='. With \x4g the value stays 4 and g is
        // read next as an ordinary character.
        value = value * 16 + v;
        ++i;
      }
      // Continues the outer while loop, so an \x without any digit adds nothing to the result.
      if (digits == 0) continue;
      out = static_cast<char>(value);
      break;
    }
    default:
      // An unknown escape such as \q keeps its backslash in lenient mode; otherwise only q is
      // added once AssertCheck returns.
      if (lenient) {
        result.AppendBytes(&c, 1);
      } else {
        AssertCheck(0, "FALSE", __FILE__, __LINE__, Buffer, 0);
      }
      out = e;
    }
    result.AppendBytes(&out, 1);
  }
  return result;
}

STRING STRING::ToHex() const
{
  STRING result;
  // The empty STRING gives a null result here, unlike in Escape and ToBase64.
  if (!Buffer || StrLen == 0) return result;
  static const char hex[] = "0123456789abcdef";
  if (result.Make(StrLen * 2, nullptr) < 0) return STRING();
  for (int i = 0; i < StrLen; ++i) {
    unsigned char c = static_cast<unsigned char>(Buffer[i]);
    result.Buffer[2 * i] = hex[c >> 4];
    result.Buffer[2 * i + 1] = hex[c & 15];
  }
  // Make with a null source does not write the terminator.
  result.Buffer[result.StrLen] = 0;
  return result;
}

STRING STRING::ToBase64(int linebreaks) const
{
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  STRING result;
  result.MakeNotNull();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Buffer);
  int linelen = 0;
  for (int i = 0; i < StrLen; i += 3) {
    int n = StrLen - i < 3 ? StrLen - i : 3;
    // Up to three bytes form a 24-bit number that is cut into four 6-bit indexes; missing bytes
    // count as 0 and show as '='. The single byte "M" (0x4D) gives indexes 19 and 16, hence
    // "TQ==".
    unsigned v = p[i] << 16;
    if (n > 1) v |= p[i + 1] << 8;
    if (n > 2) v |= p[i + 2];
    char group[4] = {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63],
                     n > 1 ? alphabet[(v >> 6) & 63] : '=', n > 2 ? alphabet[v & 63] : '='};
    // The break is put in before a group that would pass 76 characters, so a full line holds 19
    // groups. The last line gets its break after the loop.
    if (linebreaks && linelen + 4 > 76) {
      result.AppendBytes("\r\n", 2);
      linelen = 0;
    }
    result.AppendBytes(group, 4);
    linelen += 4;
  }
  if (linebreaks && StrLen > 0) result.AppendBytes("\r\n", 2);
  return result;
}

STRING STRING::FromBase64() const
{
  // The leading '=' shifts the alphabet by one: after subtracting 1, 'A' is 0 and '=' is -1, which
  // marks the end of the data.
  static const char lookup[] = "=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  STRING result;
  if (!Buffer) return result;
  result.MakeNotNull();
  int values[4];
  int count = 0;
  bool end = false;
  // The round at i == StrLen has no character; it only flushes an unfinished group.
  for (int i = 0; i <= StrLen && !end; ++i) {
    int v;
    if (i == StrLen) {
      end = true; // an unpadded last group is decoded as far as it goes
      v = 255;
    } else {
      char c = Buffer[i];
      const char* at = c ? strchr(lookup, c) : nullptr;
      // Characters outside the alphabet, such as line breaks, are skipped. The zero test is needed
      // because strchr would match the terminator of lookup.
      if (!at) continue;
      v = static_cast<int>(at - lookup) - 1;
      if (v < 0) {
        v = 255;
        end = true;
      }
    }
    if (v != 255) values[count++] = v;
    if (count == 4 || (v == 255 && count > 0)) {
      char out[3];
      int n = 0;
      // Two values give one byte, three give two and four give three; a single left-over value
      // holds too few bits and is dropped. "TQ==": 19 << 2 is 76, plus 16 >> 4 is 77, which is
      // "M".
      if (count >= 2) out[n++] = static_cast<char>((values[0] << 2) | (values[1] >> 4));
      if (count >= 3) out[n++] = static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2));
      if (count >= 4) out[n++] = static_cast<char>(((values[2] & 3) << 6) | values[3]);
      result.AppendBytes(out, n);
      count = 0;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Whole files

int STRING::Load(const char* filename, const char* mode)
{
  if (!filename) return 0;
  // Readers may share the file; writers are refused while it is read.
  HANDLE file = CreateFileA(filename, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  bool text = IsTextMode(mode);
  // From here on the former content is gone; if the file could not be opened, it is still there.
  // An empty file gives "" and not a null STRING.
  Make(0, "");
  const int PIECE = 8192;
  // Room for the whole file at once: beyond its largest block size a STRING
  // grows by fixed steps, which would copy a large file many times over.
  LARGE_INTEGER size;
  // The additional PIECE leaves room for the last read, which asks for a full piece although
  // nothing remains. If this fails, the loop below still grows the buffer as it goes. Make set the
  // length, so it is put back to 0.
  if (GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000 &&
      Make(static_cast<int>(size.QuadPart) + PIECE, nullptr) >= 0) {
    StrLen = 0;
    Buffer[0] = 0;
  }
  bool pendingcr = false; // a CR at the end of the previous piece
  int ok = 1;
  for (;;) {
    int old = StrLen;
    int extra = pendingcr ? 1 : 0;
    if (Make(old + extra + PIECE, nullptr) < 0) {
      StrLen = old;
      Buffer[StrLen] = 0;
      ok = 0;
      break;
    }
    DWORD got = 0;
    BOOL read = ReadFile(file, Buffer + old + extra, PIECE, &got, nullptr);
    if (!read) {
      // Counts as a short piece, so a held-back CR is still stored before the loop ends; what was
      // read so far stays in the STRING and 0 is returned.
      got = 0;
      ok = 0;
    }
    int n = static_cast<int>(got);
    if (!text) {
      StrLen = old + n;
      Buffer[StrLen] = 0;
    } else {
      // CR LF becomes LF; 0x1A ends the data. A CR held back from the last
      // piece is placed in front of this one.
      char* data = Buffer + old;
      if (pendingcr) data[0] = '\r';
      int len = n + extra;
      // A full piece means another read follows, so a CR at its end has to wait for the next byte.
      // After a short piece nothing follows and the CR is kept.
      bool more = n == PIECE;
      int w = 0;
      bool eof = false;
      pendingcr = false;
      for (int r = 0; r < len; ++r) {
        char c = data[r];
        if (c == 0x1A) {
          eof = true;
          break;
        }
        if (c == '\r') {
          if (r + 1 < len) {
            // Only the CR is dropped; the LF is copied in the next round. A CR without LF stays.
            if (data[r + 1] == '\n') continue;
          } else if (more) {
            pendingcr = true;
            break;
          }
        }
        // Compacts in place: w does not overtake r, so no unread byte is overwritten.
        data[w++] = c;
      }
      StrLen = old + w;
      if (w < len) memset(Buffer + StrLen, 0, static_cast<size_t>(len - w));
      if (eof) break;
    }
    // A file whose length is a multiple of PIECE takes one more round that reads 0 bytes.
    if (n < PIECE) break;
  }
  CloseHandle(file);
  return ok;
}

int STRING::Save(const char* filename, const char* mode) const
{
  if (!filename) return 0;
  // An existing file is emptied at once, so a later write error leaves it incomplete.
  HANDLE file = CreateFileA(filename, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const char* data = NullGuard(Buffer, "STRING::Save");
  // A null STRING has length 0, so the file comes out empty and the "<NULL>" from NullGuard is not
  // written.
  int len = data ? StrLen : 0;
  bool ok = true;
  auto put = [&](const char* p, int n) {
    DWORD done = 0;
    // A write that stores fewer bytes than asked counts as a failure too.
    if (n > 0 && (!WriteFile(file, p, static_cast<DWORD>(n), &done, nullptr) || done != static_cast<DWORD>(n)))
      ok = false;
  };
  if (!IsTextMode(mode)) {
    put(data, len);
  } else {
    // One round adds up to two bytes and starts with at most 8191 in the buffer, so the fill level
    // reaches 8193 at most before it is written out.
    char out[8192 + 2];
    int o = 0;
    for (int i = 0; i < len && ok; ++i) {
      // Each LF gets a CR, whatever precedes it, so the text should hold bare LF as a text-mode
      // Load leaves it; CR LF would become CR CR LF.
      if (data[i] == '\n') out[o++] = '\r';
      out[o++] = data[i];
      if (o >= 8192) {
        put(out, o);
        o = 0;
      }
    }
    put(out, o);
  }
  // A failed close is reported as a failed save.
  if (!CloseHandle(file)) ok = false;
  return ok ? 1 : 0;
}
