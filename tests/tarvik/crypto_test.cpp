// The enciphered mail block, read back by an independent reader on the host
// (Python's cryptography package, or OpenSSL's libcrypto for key lengths it
// does not take), the cipher's chaining, and the keyed digest of the login.

#include <gtest/gtest.h>

#include <string>

#include "crypto.h"
#include "email.h"
#include "mail/host.h"
#include "testing.h"

namespace {

using testing_util::Bytes;
using testing_util::Make;

std::string Hex(const std::string& bytes) { return Bytes(Make(bytes).ToHex()); }

// What the independent reader makes of a block enciphered with key.
std::string ReadBlock(const std::string& key, const std::string& block)
{
  // The counter gives each block of one run its own input and .out file, block1, block2 and so on,
  // so a later read cannot pick up the answer to an earlier one.
  static int serial = 0;
  std::string folder = host::Folder("crypto_test");
  std::string name = folder + "/block" + std::to_string(++serial);
  testing_util::WriteBytes(testing_util::HostPath(name), block);
  return host::RunPython("bfdecipher.py", Hex(key) + " " + name, name + ".out");
}

// The letters A to Z over and over: Body(28) ends in "YZAB". No '@' occurs in it, so the padding
// stays distinguishable from the text when the reader hands both back.
std::string Body(int n)
{
  std::string body;
  for (int i = 0; i < n; i++) body += static_cast<char>('A' + i % 26);
  return body;
}

// Its length is a multiple of 8, so the len%8==0 assertion that the twelve-byte key below sets off
// stays quiet.
const std::string Key = "Order-Key-0123456789abcdef-XYZ!!"; // 32 bytes

TEST(EncryptBody, ReaderGetsBodyAndPadding)
{
  // The lines column lists the hex digits on each line of the block. A body of 100 bytes is padded
  // to 104, which gives 208 digits: three lines of 60 and one of 28. The 232-byte body becomes 240
  // bytes, or exactly eight full lines, and no empty line may follow them.
  struct Case {
    int length;
    const char* lines;
  } cases[] = {
      {16, "48"}, {100, "60,60,60,28"}, {0, "16"}, {8, "32"}, {13, "32"}, {232, "60,60,60,60,60,60,60,60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string body = Body(c.length);
    EMAIL mail("", "to@example.com", "s", body.c_str(), "localhost");
    ASSERT_EQ(mail.EncryptBody(Key.c_str(), nullptr), 1);
    std::string block = Bytes(mail.Body);
    // At least one '@' is added, even to a body that already fills its last cipher block: 13 bytes
    // become 16, but 16 become 24 and 0 becomes 8.
    size_t padded = (c.length / 8) * 8 + 8;
    EXPECT_EQ(ReadBlock(Key, block),
              std::string("lines: ") + c.lines + "\nplain: " + Hex(body + std::string(padded - c.length, '@')) + "\n");
    EXPECT_EQ(mail.Attachments.Count(), 0);
  }
}

TEST(EncryptBody, AttachmentCarriesTheBlock)
{
  EMAIL mail("", "to@example.com", "s", "An order of some length.", "localhost");
  ASSERT_EQ(mail.EncryptBody(Key.c_str(), "order.skf"), 1);
  ASSERT_EQ(mail.Attachments.Count(), 1);
  std::string part = Bytes(*mail.Attachments.Get(0));
  // The first blank line ends the part's headers. Adding 4 keeps that CR LF CR LF with the
  // headers, so what follows is the base64 data alone.
  size_t data = part.find("\r\n\r\n");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(part.substr(0, data + 4),
            "Content-Type: application/octet-stream; name=\"order.skf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"order.skf\"\r\n\r\n");
  // The attachment decodes to the hex text that also replaced the body, not to raw cipher bytes.
  EXPECT_EQ(Bytes(Make(part.substr(data + 4)).FromBase64()), Bytes(mail.Body));
}

TEST(EncryptBody, SameBodySameBlock)
{
  // Two separate mails must give equal blocks: nothing random and nothing left from the first mail
  // may enter the chain.
  EMAIL a("", "x@y", "s", "The same body twice", "h"), b("", "x@y", "s", "The same body twice", "h");
  ASSERT_EQ(a.EncryptBody(Key.c_str(), nullptr), 1);
  ASSERT_EQ(b.EncryptBody(Key.c_str(), nullptr), 1);
  EXPECT_EQ(Bytes(a.Body), Bytes(b.Body));
}

TEST(EncryptBody, LongKeyActsAsItsFirst72Bytes)
{
  std::string key80;
  // The modulus keeps the characters between '0' and 'z', so no zero byte cuts the C string short.
  // Bytes 72 to 79 are ordinary characters too, and the cut key differs from the long one by
  // exactly these.
  for (int i = 0; i < 80; i++) key80 += static_cast<char>('0' + i % 75);
  std::string body = Body(40);
  EMAIL longkey("", "x@y", "s", body.c_str(), "h"), cut("", "x@y", "s", body.c_str(), "h");
  ASSERT_EQ(longkey.EncryptBody(key80.c_str(), nullptr), 1);
  ASSERT_EQ(cut.EncryptBody(key80.substr(0, 72).c_str(), nullptr), 1);
  EXPECT_EQ(Bytes(longkey.Body), Bytes(cut.Body));
  // OpenSSL's own key setup with all 80 bytes reads it too.
  EXPECT_EQ(ReadBlock(key80, Bytes(longkey.Body)), "lines: 60,36\nplain: " + Hex(body + std::string(8, '@')) + "\n");
}

TEST(EncryptBody, KeyLengthNotMultipleOf8IsReportedAndUsed)
{
  std::string key = "twelve bytes";
  // Empties the log first, so that the report found below must come from this EncryptBody call.
  testing_util::TakeAssertLog();
  EMAIL mail("", "x@y", "s", "Body text", "h");
  // The failed length check does not stop the work: the call still returns 1 and the reader can
  // decipher with the same 12 bytes.
  ASSERT_EQ(mail.EncryptBody(key.c_str(), nullptr), 1);
  EXPECT_TRUE(testing_util::Reported(testing_util::TakeAssertLog(), "len%8==0"));
  EXPECT_EQ(ReadBlock(key, Bytes(mail.Body)), "lines: 32\nplain: " + Hex("Body text@@@@@@@") + "\n");
}

TEST(EncryptBody, RefusedKeyLeavesTheBodyPlain)
{
  EMAIL mail("", "x@y", "s", "Body text", "h");
  // A file name is passed on purpose: a refused key must leave no attachment behind either.
  EXPECT_EQ(mail.EncryptBody("", "order.skf"), 0);
  EXPECT_EQ(Bytes(mail.Body), "Body text");
  EXPECT_EQ(mail.Attachments.Count(), 0);
  // Drops whatever the refusal reported, so that it cannot turn up in a later test's log.
  testing_util::TakeAssertLog();
}

TEST(Crypto, ChainCarriesOverCallsAndRestartsWithANewObject)
{
  std::string plain = Body(32);
  std::string whole(32, 0), pieces(32, 0), again(8, 0);
  CRYPTO one(Key.c_str());
  ASSERT_TRUE(one.Encrypt(plain.data(), &whole[0], 32));
  CRYPTO two(Key.c_str());
  // The same 32 bytes in calls of 8 and 24. The second call must go on from the last block of the
  // first, or the pieces would differ from the whole after byte 8.
  ASSERT_TRUE(two.Encrypt(plain.data(), &pieces[0], 8));
  ASSERT_TRUE(two.Encrypt(plain.data() + 8, &pieces[8], 24));
  EXPECT_EQ(Hex(pieces), Hex(whole));
  CRYPTO three(Key.c_str());
  ASSERT_TRUE(three.Encrypt(plain.data(), &again[0], 8));
  EXPECT_EQ(Hex(again), Hex(whole.substr(0, 8)));
  // SetKey starts both chains from zero again; deciphering in place undoes it.
  two.SetKey(Key.c_str());
  std::string inplace = whole;
  ASSERT_TRUE(two.Decrypt(&inplace[0], &inplace[0], 16));
  // Continues the deciphering chain from the call before; starting afresh here would spoil the
  // first 8 bytes of this half.
  ASSERT_TRUE(two.Decrypt(&inplace[16], &inplace[16], 16));
  EXPECT_EQ(inplace, plain);
}

TEST(Crypto, HexLines)
{
  std::string bytes(61, '\x5a');
  // A full line is 30 bytes, or 60 digits, and even the last line ends in CR LF when the third
  // argument is 0.
  EXPECT_EQ(Bytes(ToHexLines(bytes.data(), 30, 0)), Hex(bytes.substr(0, 30)) + "\r\n");
  std::string lines = Bytes(ToHexLines(bytes.data(), 61, 0));
  EXPECT_EQ(lines, Hex(bytes.substr(0, 30)) + "\r\n" + Hex(bytes.substr(30, 30)) + "\r\n5a\r\n");
  // A length of -1 takes the text up to its zero byte, and a third argument of 1 leaves out the
  // line ends.
  EXPECT_EQ(Bytes(ToHexLines("\x01\xff", -1, 1)), "01ff");
}

TEST(Crypto, HmacMd5)
{
  // Published test values of the keyed digest and of the challenge-response login.
  EXPECT_EQ(Bytes(HmacMd5Hex("Jefe", "what do ya want for nothing?")), "750c783e6ab0b503eaa86e310a5db738");
  // The key comes first and the challenge second; the digest is 32 lower-case hex digits.
  EXPECT_EQ(Bytes(HmacMd5Hex("tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>")),
            "b913a602c7eda7a495b4e6e7334d3890");
}

} // namespace

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "crypto_test"); }
