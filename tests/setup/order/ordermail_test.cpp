// Mailing the order: the mail reaches a loopback SMTP server with the
// enciphered body and the order.skf attachment, both deciphered by an
// independent reader to the order text; payment methods that need a
// signature or enclosure are not mailed; a server that cannot be reached
// or refuses the mail is reported and leaves the order counted as not produced.

#include <windows.h>

#include <sstream>
#include <string>

#include "lang/order_ids.h"
#include "mail/host.h"
#include "order/ordercfg.h"
#include "order/orderoutput.h"
#include "order_driver.h"
#include "order_testing.h"
#include "osys.h"
#include "testing.h"

using namespace order_driver;
using testing_util::Bytes;
using testing_util::ReadBytes;

namespace {

std::string MailFolder() { return getenv("TARVIK_MAIL") ? getenv("TARVIK_MAIL") : ""; }

int PlainPort()
{
  std::istringstream ports(ReadBytes(testing_util::HostPath(MailFolder() + "/ports")));
  std::string kind;
  int port = 0;
  while (ports >> kind >> port)
    if (kind == "plain") return port;
  return 0;
}

std::string Hex(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += std::string(1, digits[c >> 4]) + digits[c & 15];
  return hex;
}

std::string Unhex(const std::string& hex)
{
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The value of a "key: value" line of the server's summary.
std::string Field(const std::string& summary, const std::string& key)
{
  size_t at = summary.find("\n" + key + ": ");
  if (at == std::string::npos) return "";
  at += key.size() + 3;
  return summary.substr(at, summary.find('\n', at) - at);
}

// What the independent reader deciphers from an enciphered block: "plain: HEX".
std::string Decipher(const std::string& block)
{
  std::string file = host::Folder("ordermail-check") + "/block.bin";
  testing_util::WriteBytes(testing_util::HostPath(file), block);
  std::string key = Bytes(OSYS::GetStringFromResource(IDS_ORDER_KEY));
  return host::RunPython("bfdecipher.py", Hex(key) + " " + file, file + ".out");
}

class OrderMail : public ::testing::Test {
protected:
  HWND page = nullptr;

  void SetUp() override
  {
    order_testing::SampleOrder();
    OrderTable["Amt0"] = "2";
    order_testing::BuildSampleText();
    page = CreateWindowExA(0, "STATIC", "Order - Sample Writer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  }
  void TearDown() override { DestroyWindow(page); }

  void Mail(DRIVER& driver)
  {
    driver.Start();
    STRING result = MailOrder(0, page, OrderText);
    EXPECT_EQ(Bytes(result), Bytes(OrderText));
    for (const std::string& fault : driver.Faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(driver.Script.empty()) << driver.Script.size() << " events did not happen";
  }
};

const char* const kMailCaption = "Message to Ovalo Software";

// The mail dialog shows the order mail; Send, then the connection notice.
std::deque<Event> SendInDialog(std::string* recipient)
{
  return {Dialog([recipient](HWND dialog) {
            EXPECT_EQ(TextOf(dialog), kMailCaption);
            *recipient = ItemText(dialog, 1001);
            EXPECT_EQ(ItemText(dialog, 1003), "Sample Writer 4.2 Order");
            EXPECT_TRUE(ItemText(dialog, 1004).find("OVALO ENCRYPTED EMAIL -- BEGIN") != std::string::npos);
            Press(dialog, 1009);
          }),
          Box("Please press OK when an Internet connection is available")};
}

TEST_F(OrderMail, ReachesTheServerEnciphered)
{
  int port = PlainPort();
  ASSERT_NE(port, 0);
  DistributorTable["DistributorEmail"] = ("orders@alpha.example.com|127.0.0.1:" + std::to_string(port)).c_str();
  std::string mailbox = testing_util::HostPath(MailFolder() + "/mail");
  std::string recipient;
  DRIVER d;
  d.Script = SendInDialog(&recipient);
  d.Script.push_back(Box("Your mail has been sent", IDOK, [](HWND) { Press(WindowWith(1009), IDCANCEL); }));
  OrderProduced = 0;
  Mail(d);
  EXPECT_EQ(recipient, "orders@alpha.example.com");
  EXPECT_EQ(OrderProduced, 1);

  std::string summary;
  for (int i = 0; i < 100 && summary.empty(); i++, Sleep(50)) summary = ReadBytes(mailbox + "\\0001.txt");
  ASSERT_FALSE(summary.empty());
  summary = "\n" + summary;
  EXPECT_EQ(Field(summary, "rcpt"), "orders@alpha.example.com");
  EXPECT_EQ(Field(summary, "From"), "jane@example.org");
  EXPECT_EQ(Field(summary, "Subject"), "Sample Writer 4.2 Order");
  EXPECT_EQ(Field(summary, "defects"), "none");

  // The body and the attachment carry the same block; both decipher to the
  // order text and its "@" padding.
  std::string order = Bytes(OrderText);
  std::string plain = order + std::string(8 - order.size() % 8, '@');
  std::string body = Field(summary, "part0"), attachment = Field(summary, "part1");
  ASSERT_EQ(body.compare(0, 11, "text/plain "), 0) << body;
  ASSERT_EQ(attachment.compare(0, 35, "application/octet-stream order.skf "), 0) << attachment;
  std::string text = Unhex(body.substr(body.rfind(' ') + 1));
  std::string block = Unhex(attachment.substr(attachment.rfind(' ') + 1));
  std::string deciphered = Decipher(block);
  EXPECT_NE(deciphered.find("\nplain: " + Hex(plain) + "\n"), std::string::npos) << deciphered;
  size_t begin = text.find("OVALO ENCRYPTED EMAIL -- BEGIN");
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(text.substr(begin - 2, block.size()), block);
}

TEST_F(OrderMail, MethodsThatNeedPaperAreNotMailed)
{
  DistributorTable["DistributorEmail"] = "orders@alpha.example.com|127.0.0.1:1";
  for (const char* method : {"3", "4", "5"}) {
    SCOPED_TRACE(method);
    OrderTable["UserPayMethod"] = method;
    OrderProduced = 1;
    DRIVER d;
    d.Script = {Box("cannot be sent by e-mail")};
    Mail(d);
    EXPECT_EQ(OrderProduced, 1);
  }
}

// A server that refuses the recipient, and a port nobody listens on: the
// user is told, and the order counts as not produced even after a print.
TEST_F(OrderMail, FailedSendIsReportedAndCountsAsNotSent)
{
  std::string portfile = host::Folder("ordermail-check") + "/refusing.port";
  std::string port = host::RunPython("../fixtures/order/refusing-smtpd.py", "", portfile);
  ASSERT_FALSE(port.empty());
  struct Case {
    std::string host, message;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(atoi(port.c_str())), "550 5.7.1 Recipient address rejected"},
      {"127.0.0.1:1", "An error occurred"}, // nothing listens on port 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    DistributorTable["DistributorEmail"] = ("orders@alpha.example.com|" + c.host).c_str();
    OrderTable["UserPayMethod"] = "1";
    OrderProduced = 1;
    std::string recipient;
    DRIVER d;
    d.Script = SendInDialog(&recipient);
    d.Script.push_back(Box(c.message, IDOK, [](HWND) { Press(WindowWith(1009), IDCANCEL); }));
    Mail(d);
    EXPECT_EQ(OrderProduced, 0);
  }
}

} // namespace

int main(int argc, char** argv) { return order_testing::RunWithEnglish(argc, argv, "ordermail_test"); }
