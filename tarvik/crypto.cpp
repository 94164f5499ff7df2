/*
 * Enciphers and deciphers 8-byte blocks through two libgcrypt handles, and turns bytes and keyed
 * digests into hex text. The constructor opens both handles once CryptoReady succeeds and keys
 * them through SetKey. Encrypt and Decrypt each pass their own handle to Run, so one direction's
 * chain advances without moving the other's.
 */
#include "crypto.h"

#include <gcrypt.h>

#include <cstring>

#include "ovalo.h"

namespace {

// The library must be told once that the program uses it; it keeps no
// secrets in its own locked memory here (the keys are the caller's texts).
bool CryptoReady()
{
  // The static is initialised once, even with several threads; a failure is remembered too and not
  // tried again.
  static const bool ready = [] {
    // This call comes first because it also initialises libgcrypt; INITIALIZATION_FINISHED must
    // follow the other settings.
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

const int BlowfishMaxKey = 72;
const unsigned char ZeroIV[8] = {0};

} // namespace

CRYPTO::CRYPTO(const char* key, int len)
{
  if (CryptoReady()) {
    gcry_cipher_open(&EncryptSchedule, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
    gcry_cipher_open(&DecryptSchedule, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
  }
  SetKey(key, len);
}

CRYPTO::~CRYPTO()
{
  if (EncryptSchedule) gcry_cipher_close(EncryptSchedule);
  if (DecryptSchedule) gcry_cipher_close(DecryptSchedule);
}

void CRYPTO::SetKey(const char* key, int len)
{
  if (!key) key = "";
  if (len < 0) len = static_cast<int>(strlen(key));
  AssertCheck(len % 8 == 0, "len%8==0", __FILE__, __LINE__, nullptr, 0);
  // Blowfish uses at most 72 key bytes; the library refuses longer keys.
  int used = len > BlowfishMaxKey ? BlowfishMaxKey : len;
  // The chain stops at the first failure, and a null handle fails it at once, so Keyed is true
  // only when both directions are ready. An 80-byte key passes the multiple-of-8 check and is used
  // up to byte 72.
  Keyed = EncryptSchedule && DecryptSchedule &&
          gcry_cipher_setkey(EncryptSchedule, key, static_cast<size_t>(used)) == 0 &&
          gcry_cipher_setkey(DecryptSchedule, key, static_cast<size_t>(used)) == 0 &&
          gcry_cipher_setiv(EncryptSchedule, ZeroIV, sizeof ZeroIV) == 0 &&
          gcry_cipher_setiv(DecryptSchedule, ZeroIV, sizeof ZeroIV) == 0;
  if (!Keyed) LogPrintf("CRYPTO::SetKey key of %d bytes refused\n", len);
}

bool CRYPTO::Run(gcry_cipher_handle* h, const void* in, void* out, int len, bool encrypt)
{
  AssertCheck(len % 8 == 0, "len%8==0", __FILE__, __LINE__, nullptr, 0);
  // -8 % 8 is 0, so the assertion lets negative multiples through; len < 0 has to be tested before
  // the cast to size_t.
  if (!Keyed || !in || !out || len < 0 || len % 8 != 0) return false;
  if (len == 0) return true;
  size_t n = static_cast<size_t>(len);
  // A null input of length 0 makes libgcrypt work in place on out.
  gcry_error_t rc = in == out ? (encrypt ? gcry_cipher_encrypt(h, out, n, nullptr, 0)
                                         : gcry_cipher_decrypt(h, out, n, nullptr, 0))
                              : (encrypt ? gcry_cipher_encrypt(h, out, n, in, n)
                                         : gcry_cipher_decrypt(h, out, n, in, n));
  return rc == 0;
}

bool CRYPTO::Encrypt(const void* in, void* out, int len) { return Run(EncryptSchedule, in, out, len, true); }

bool CRYPTO::Decrypt(const void* in, void* out, int len) { return Run(DecryptSchedule, in, out, len, false); }

STRING ToHexLines(const void* bytes, int len, int nolinebreaks)
{
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (p && len < 0) len = static_cast<int>(strlen(static_cast<const char*>(bytes)));
  STRING hex("");
  if (!p) return hex;
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < len; ++i) {
    // 30 bytes give one line, ended by the append after the loop; byte 31 starts a second.
    if (!nolinebreaks && i > 0 && i % 30 == 0) hex.Append("\r\n", 2);
    char pair[2] = {digits[p[i] >> 4], digits[p[i] & 15]};
    hex.Append(pair, 2);
  }
  if (!nolinebreaks) hex.Append("\r\n", 2);
  return hex;
}

STRING HmacMd5Hex(const STRING& key, const STRING& data)
{
  STRING hex;
  gcry_md_hd_t h = nullptr;
  if (!CryptoReady() || gcry_md_open(&h, GCRY_MD_MD5, GCRY_MD_FLAG_HMAC) != 0) return hex;
  if (gcry_md_setkey(h, key.Buffer ? key.Buffer : "", static_cast<size_t>(key.Length())) == 0) {
    gcry_md_write(h, data.Buffer ? data.Buffer : "", static_cast<size_t>(data.Length()));
    const unsigned char* digest = gcry_md_read(h, GCRY_MD_MD5);
    // The digest memory belongs to the handle, so it is converted before the close.
    if (digest) hex = ToHexLines(digest, 16, 1);
  }
  gcry_md_close(h);
  return hex;
}
