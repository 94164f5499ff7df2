#pragma once
// CRYPTO: Blowfish in CBC mode with an all-zero initial vector, for the
// enciphered mail block; one chaining value for enciphering and one for
// deciphering, each carried from call to call. Also the keyed digest the
// mail sender's challenge-response login needs.

#include "strings.h"

struct gcry_cipher_handle;

class CRYPTO {
public:
  // len -1: the length of the zero-terminated key.
  CRYPTO(const char* key, int len = -1);
  ~CRYPTO();
  CRYPTO(const CRYPTO&) = delete;
  CRYPTO& operator=(const CRYPTO&) = delete;

  // Keys both directions (only the first 72 bytes count, as Blowfish defines)
  // and starts both chains again from zero. The length must be a multiple of 8.
  void SetKey(const char* key, int len = -1);
  // Whole 8-byte blocks; in and out may be the same buffer. False when the
  // cipher refused the key or the length.
  bool Encrypt(const void* in, void* out, int len);
  bool Decrypt(const void* in, void* out, int len);

private:
  gcry_cipher_handle* EncryptSchedule = nullptr; // holds the enciphering chain value too
  gcry_cipher_handle* DecryptSchedule = nullptr; // and this one the deciphering one
  bool Keyed = false;

  bool Run(gcry_cipher_handle* h, const void* in, void* out, int len, bool encrypt);
};

// "%02x" per byte; unless nolinebreaks, CR LF after every 30 bytes and at the end.
STRING ToHexLines(const void* bytes, int len, int nolinebreaks);
// HMAC-MD5 of data under key, as 32 lower-case hex digits.
STRING HmacMd5Hex(const STRING& key, const STRING& data);
