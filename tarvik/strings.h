#pragma once
// STRING: the text type of the whole library. A growable, length-counted byte
// buffer, always zero-terminated, that may hold zero bytes inside. A null STRING
// (no buffer) is distinct from the empty STRING "". Equality ignores case.

#include <cstdarg>

enum : unsigned {
  STRINGFLAG_BASE64 = 1,   // binary value, stored in base64 form in key/value files
  STRINGFLAG_DYNABLOCK = 2 // block size adapts to half the buffer size on each growth
};

// Tag for the constructor with block size, so that STRING(5) stays the text "5".
enum BLOCKSIZE : int {};

class STRING {
public:
  char* Buffer = nullptr;
  int StrLen = 0;
  int BufLen = 0;
  int BlockSize = 96;
  unsigned Flags = 0;

  STRING() = default;
  explicit STRING(BLOCKSIZE blocksize);
  STRING(const char* text);
  explicit STRING(int number);
  STRING(const STRING& other);
  ~STRING();
  STRING& operator=(const STRING& other);
  STRING& operator=(const char* text);

  int Make(int l, const char* src);
  void MakeNotNull();
  void Free();

  int Length() const { return StrLen; }
  bool NotNull() const { return Buffer != nullptr; }
  operator const char*() const { return Buffer; }
  char& operator[](int i);
  char& At(int i);
  explicit operator int() const;
  explicit operator double() const;

  STRING& Append(const char* text, int len = -1);
  STRING& Append(const STRING& other);
  STRING& AppendBytes(const void* bytes, unsigned len);
  int Format(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
  int AppendFormat(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

  STRING Mid(int pos, int n = -1) const;
  STRING Left(int n) const;
  STRING Right(int n) const;
  STRING Token(int index, const char* separators, unsigned flags = 0) const;
  STRING Line(int index, unsigned flags = 0) const; // Token with "\n"
  STRING Word(int index, unsigned flags = 0) const; // Token with " "

  STRING& Truncate(int newlength);
  STRING& DeleteLeft(int howmany);
  STRING& DeleteRight(int howmany);
  STRING& InsertChars(int howmany, int pos, char ch);
  STRING& Insert(const char* text, int pos);
  STRING& Replace(const char* from, const char* to, int casesensitive = 1);
  STRING& Strip(char how, const char* chars);
  STRING& ToUpper();

  int Pos(const char* text, int start = 0) const;
  int iPos(const char* text, int start = 0) const;
  bool Find(const char* text, int* pos = nullptr, int start = 0) const;
  bool iFind(const char* text, int* pos = nullptr, int start = 0) const;

  // Encodings; each leaves the STRING unchanged.
  STRING Escape(const char* specials) const;
  STRING Unescape(int lenient = 0) const;
  STRING ToHex() const;
  STRING ToBase64(int linebreaks) const;
  STRING FromBase64() const;
  // Whole files: mode "r"/"w" is text mode (CR LF <-> LF, 0x1A ends reading), "rb"/"wb" binary.
  int Load(const char* filename, const char* mode = "r");
  int Save(const char* filename, const char* mode = "w") const;

  static char* AllocBuffer(int size);
  static void FreeBuffer(char* buffer, int size);
  static void ReleasePool();
};

STRING operator||(const STRING& a, const char* b);
STRING operator||(const STRING& a, const STRING& b);
STRING operator||(const char* a, const STRING& b);

// Case-insensitive equality (CompareNoCase with nullsafe 1).
bool operator==(const STRING& a, const STRING& b);
bool operator==(const STRING& a, const char* b);
bool operator!=(const STRING& a, const STRING& b);
bool operator!=(const STRING& a, const char* b);
bool operator==(const char* a, const STRING& b);
bool operator!=(const char* a, const STRING& b);

// "<NULL>" for a missing text, as OVALOFAILONNULL says.
const char* NullGuard(const char* text, const char* tag);
int CompareNoCase(const char* a, const char* b, int nullsafe);
