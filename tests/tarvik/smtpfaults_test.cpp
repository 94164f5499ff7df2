// The SMTP sender against servers written here that fail in every way a real
// one can: refusing, unknown, silent, closing, talking garbage, answering 4xx
// or 5xx at each step, splitting replies over packets, sending long lines.
// Each ends in a result and a reply text that names the cause, in bounded time.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "crypto.h"
#include "email.h"
#include "mail/loopback.h"
#include "osys.h"
#include "ovalo.h"
#include "testing.h"

namespace {

using loopback::Connection;
using loopback::Server;

// The steps of the dialogue at which the test server can answer otherwise.
enum STEP { NONE, GREETING, EHLO, HELO, AUTH, AUTHANSWER, MAIL, RCPT, DATA, ENDOFDATA };

// A server that speaks SMTP well except at the faulty steps, and keeps what it heard.
struct SMTPPEER {
  std::map<STEP, std::string> faults; // what the server answers there instead (with CR LF)
  bool close = false;                 // and then it closes the connection
  std::map<STEP, std::string> after;  // what it sends unasked behind its answer there, in the same packet
  std::string offers = "250-test.example\r\n250 AUTH LOGIN CRAM-MD5\r\n";
  std::vector<std::string> heard;
  std::string data;
  std::mutex lock;

  std::vector<std::string> Heard()
  {
    std::lock_guard<std::mutex> g(lock);
    return heard;
  }
  bool Heard(const std::string& prefix)
  {
    for (const std::string& h : Heard())
      if (h.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  // False when the fault ended the conversation.
  bool Answer(Connection& c, STEP step, const std::string& normal)
  {
    auto fault = faults.find(step);
    auto extra = after.find(step);
    c.Send((fault == faults.end() ? normal : fault->second) + (extra == after.end() ? "" : extra->second));
    return fault == faults.end() || !close;
  }

  void operator()(Connection& c)
  {
    if (!Answer(c, GREETING, "220 test.example ESMTP\r\n")) return;
    std::string line;
    while (c.ReadLine(line)) {
      {
        std::lock_guard<std::mutex> g(lock);
        heard.push_back(line);
      }
      std::string verb = line.substr(0, 4);
      bool go = true;
      if (verb == "EHLO") go = Answer(c, EHLO, offers);
      else if (verb == "HELO") go = Answer(c, HELO, "250 test.example\r\n");
      else if (line == "AUTH CRAM-MD5") {
        go = Answer(c, AUTH, "334 " + std::string(STRING("<1.2@test.example>").ToBase64(0)) + "\r\n");
        if (go && c.ReadLine(line)) {
          {
            std::lock_guard<std::mutex> g(lock);
            heard.push_back(line);
          }
          go = Answer(c, AUTHANSWER, "235 Authenticated\r\n");
        }
      } else if (verb == "MAIL") go = Answer(c, MAIL, "250 Sender ok\r\n");
      else if (verb == "RCPT") go = Answer(c, RCPT, "250 Recipient ok\r\n");
      else if (verb == "DATA") {
        go = Answer(c, DATA, "354 Go ahead\r\n");
        if (go && !faults.count(DATA)) {
          while (c.ReadLine(line) && line != ".") data += line + "\n";
          go = Answer(c, ENDOFDATA, "250 Queued\r\n");
        }
      } else if (verb == "QUIT") {
        c.Send("221 Bye\r\n");
        return;
      } else c.Send("500 Unknown\r\n");
      if (!go) return;
    }
  }
};

struct OUTCOME {
  int result;
  std::string reply;
  int milliseconds;
};

OUTCOME Send(const std::string& server, const char* user = "", const char* password = "",
             const char* receiver = "to@example.com", int timeout = 15000)
{
  EMAIL mail("me@example.org", receiver, "Subject", "Body text\n.\n..two", server.c_str());
  mail.AuthUser = user;
  mail.AuthPassword = password;
  char reply[256];
  memset(reply, 'x', sizeof reply);
  int start = OSYS::Milliseconds(0);
  int result = mail.SendMail(mail.Compose(), reply, sizeof reply, timeout);
  return {result, reply, OSYS::Milliseconds(0) - start};
}

// No send may hang; the longest wait a dialogue allows is about 12 s for the
// end of data, so anything far beyond is a hang.
const int Hang = 40000;

TEST(SmtpFaults, EachStepRefused)
{
  struct Case {
    STEP step;
    const char* reply;
    bool credentials;
  } cases[] = {
      {GREETING, "421 Too busy, try later", false}, {GREETING, "554 No service for you", false},
      {AUTH, "454 Temporary authentication failure", true}, {AUTH, "504 Unrecognized authentication type", true},
      {AUTHANSWER, "435 Try again", true}, {AUTHANSWER, "535 Authentication credentials invalid", true},
      {MAIL, "451 Local error", false}, {MAIL, "550 Sender refused", false},
      {RCPT, "450 Mailbox busy", false}, {RCPT, "550 No such user", false},
      {DATA, "451 Not now", false}, {DATA, "554 Transaction failed", false},
      {ENDOFDATA, "452 Insufficient system storage", false}, {ENDOFDATA, "552 Message too big", false},
      {EHLO, "421 Closing, sorry", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    SMTPPEER peer;
    peer.faults[c.step] = std::string(c.reply) + "\r\n";
    peer.close = c.step == GREETING || c.step == EHLO;
    Server server([&peer](Connection& conn) { peer(conn); });
    OUTCOME o = Send(server.Address(), c.credentials ? "user" : "", c.credentials ? "password" : "");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.reply, c.reply);
    EXPECT_LT(o.milliseconds, Hang);
    // Only a refused end of data leaves a dialogue to close politely.
    EXPECT_EQ(peer.Heard("QUIT"), c.step == ENDOFDATA);
  }
}

TEST(SmtpFaults, RepliesNobodyAskedFor)
{
  // Lines a server sends before a command was written answer nothing: taken
  // as answers, every later answer would lag behind, and a refused message
  // would be reported as sent with the answer to an earlier command.
  const std::string rcpt = "250 Recipient ok\r\n";
  const std::string extra = "250 2.0.0 nobody asked\r\n";
  struct Case {
    const char* name;
    std::map<STEP, std::string> after; // sent unasked behind the answer at this step
    std::string offers;                // the EHLO reply, when not the usual one
    bool credentials;
    bool datarefused;
  } cases[] = {
      {"an extra final reply after each command",
       {{GREETING, extra}, {EHLO, extra}, {MAIL, extra}, {RCPT, extra}, {DATA, extra}, {ENDOFDATA, extra}}, "", false,
       false},
      {"an extra final reply after each authentication step", {{AUTH, "235 2.7.0 nobody asked\r\n"}, {AUTHANSWER, extra}},
       "", true, false},
      {"the RCPT reply three times", {{RCPT, rcpt + rcpt}}, "", false, false},
      {"the MAIL reply sent early, with the EHLO reply", {{EHLO, "250 Sender ok\r\n"}}, "", false, false},
      {"the end-of-data reply sent early, before the message", {{DATA, "250 Queued\r\n"}}, "", false, false},
      {"EHLO lines as four final replies", {},
       "250 mail.example hello\r\n250 SIZE 1048576\r\n250 8BITMIME\r\n250 HELP\r\n", false, false},
      {"DATA refused after the RCPT reply three times", {{RCPT, rcpt + rcpt}}, "", false, true},
  };
  for (const Case& c : cases) {
    for (bool accepted : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (accepted ? ", end of data accepted" : ", end of data refused"));
      SMTPPEER peer;
      peer.after = c.after;
      if (!c.offers.empty()) peer.offers = c.offers;
      if (!accepted) peer.faults[ENDOFDATA] = "554 5.7.1 message refused\r\n";
      if (c.datarefused) peer.faults[DATA] = "554 5.5.1 no valid recipients\r\n";
      Server server([&peer](Connection& conn) { peer(conn); });
      LogSwitch("/LOGIT:unasked.log");
      OUTCOME o = Send(server.Address(), c.credentials ? "user" : "", c.credentials ? "password" : "");
      LogSwitch("/LOGITCLOSE");
      EXPECT_LT(o.milliseconds, Hang);
      // Every line nobody asked for was read and logged as such.
      std::vector<std::string> unasked, unaskedsent;
      const std::string marker = "EMAIL::SendMail unexpected reply: ";
      for (const std::string& line : testing_util::Lines(testing_util::ReadBytes("unasked.log"))) {
        std::string message = testing_util::Message(line);
        if (message.compare(0, marker.size(), marker) == 0) unasked.push_back(message.substr(marker.size()));
      }
      std::string sent = c.offers.empty() ? "" : c.offers.substr(c.offers.find('\n') + 1);
      for (auto& a : c.after) sent += a.second;
      for (size_t at = 0, end; (end = sent.find("\r\n", at)) != std::string::npos; at = end + 2)
        unaskedsent.push_back(sent.substr(at, end - at));
      EXPECT_EQ(unasked, unaskedsent);
      if (c.datarefused) {
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.reply, "554 5.5.1 no valid recipients");
        // The server never asked for the message: none of it was sent.
        for (const std::string& line : peer.Heard()) EXPECT_EQ(line.find("Body text"), std::string::npos) << line;
        continue;
      }
      EXPECT_EQ(o.result, accepted ? 1 : 0);
      EXPECT_EQ(o.reply, accepted ? "250 Queued" : "554 5.7.1 message refused");
      EXPECT_NE(peer.data.find("Body text\n"), std::string::npos) << peer.data;
      // Each command was written once, in order, each after its own answer.
      std::vector<std::string> heard = peer.Heard();
      std::vector<std::string> expected = {"EHLO example.com", "MAIL FROM:<to@example.com>", "RCPT TO:<to@example.com>",
                                           "DATA", "QUIT"};
      if (c.credentials) expected.insert(expected.begin() + 1, {"AUTH CRAM-MD5", "*"});
      ASSERT_EQ(heard.size(), expected.size());
      for (size_t i = 0; i < heard.size(); i++) {
        if (expected[i] != "*") {
          EXPECT_EQ(heard[i], expected[i]);
        }
      }
    }
  }
}

TEST(SmtpFaults, EhloRefused)
{
  struct Case {
    const char* name;
    std::map<STEP, std::string> faults;
  } cases[] = {
      {"EHLO refused: HELO", {{EHLO, "500 Command unrecognized\r\n"}}},
      {"HELO refused too: MAIL FROM all the same", {{EHLO, "502 No\r\n"}, {HELO, "502 No\r\n"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SMTPPEER peer;
    peer.faults = c.faults;
    Server server([&peer](Connection& conn) { peer(conn); });
    OUTCOME o = Send(server.Address());
    EXPECT_EQ(o.result, 1) << o.reply;
    std::vector<std::string> heard = peer.Heard();
    std::vector<std::string> first = {"EHLO example.com", "HELO example.com", "MAIL FROM:<to@example.com>"};
    ASSERT_GE(heard.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3), first);
  }
}

TEST(SmtpFaults, ServersThatDoNotTalk)
{
  struct Case {
    const char* name;
    Server::SCRIPT script;
    const char* reply; // null: the line cut to the reply buffer
  } cases[] = {
      {"closes after the greeting", [](Connection& c) { c.Send("220 hello\r\n"); }, "Remote disconnected"},
      {"closes at once", [](Connection&) {}, "Remote disconnected"},
      {"silent", [](Connection&) { Sleep(2500); }, "No response"},
      {"silent after the greeting",
       [](Connection& c) {
         c.Send("220 hello\r\n");
         std::string line;
         c.ReadLine(line);
         Sleep(6500);
       },
       "No response"},
      {"garbage", [](Connection& c) { c.Send("HELLO? \x01\x02 garbage\r\n"); Sleep(500); }, "HELLO? \x01\x02 garbage"},
      {"garbage without line end", [](Connection& c) { c.Send("\xff\xfe\xfd"); Sleep(2500); }, "No response"},
      {"a line of 256 KiB", [](Connection& c) { c.Send(std::string(256 << 10, 'x') + "\r\n"); Sleep(500); },
       nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.script);
    OUTCOME o = Send(server.Address(), "", "", "to@example.com", 2000);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.reply, c.reply ? c.reply : std::string(255, 'x'));
    EXPECT_LT(o.milliseconds, Hang);
  }
}

TEST(SmtpFaults, NoServerAtAll)
{
  loopback::RefusingPort refusing;
  struct Case {
    std::string server;
    const char* reply;
  } cases[] = {
      {refusing.Address(), "Connection refused"},
      {"no-such-host.invalid", "Host not found"},
      {"127.0.0.1:nosuchservice", "No TCP/IP socket or service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    OUTCOME o = Send(c.server);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.reply, c.reply);
    EXPECT_LT(o.milliseconds, Hang);
  }
}

TEST(SmtpFaults, RepliesInPiecesAndLongLines)
{
  std::string longline(600, 'x');
  std::vector<std::string> heard;
  Server server([&](Connection& c) {
    c.SendPieces({"220-first line of a greeting\r\n220-", longline.substr(0, 300), longline.substr(300) + "\r\n",
                  "220 last line\r\n"});
    std::string line;
    c.ReadLine(line);
    heard.push_back(line);
    // The offer of the login is split inside its line.
    c.SendPieces({"250-test.example\r\n250-" + longline + "\r\n250-AUTH CRAM", "-MD5 LOGIN\r\n250 HELP\r\n"});
    while (c.ReadLine(line)) {
      heard.push_back(line);
      if (line == "AUTH CRAM-MD5") {
        c.Send("334 " + std::string(STRING("<9.9@test>").ToBase64(0)) + "\r\n");
        c.ReadLine(line);
        heard.push_back(line);
        c.Send("235 ok\r\n");
      } else if (line.compare(0, 4, "MAIL") == 0) {
        c.SendPieces({"250-one\r\n25", "0-two\r\n250 three\r\n"});
      } else if (line.compare(0, 4, "RCPT") == 0) {
        c.Send("550-" + longline + "\r\n550 " + longline + "\r\n");
        return;
      }
    }
  });
  OUTCOME o = Send(server.Address(), "user", "password");
  EXPECT_EQ(o.result, 0);
  // The reply is the last line of the refusal, cut to the buffer.
  EXPECT_EQ(o.reply, "550 " + longline.substr(0, 251));
  ASSERT_GE(heard.size(), 5u);
  EXPECT_EQ(heard[1], "AUTH CRAM-MD5");
  EXPECT_EQ(heard[3], "MAIL FROM:<to@example.com>");
  EXPECT_EQ(heard[4], "RCPT TO:<to@example.com>");
  EXPECT_LT(o.milliseconds, Hang);
}

TEST(SmtpFaults, DialogueDetails)
{
  struct Case {
    const char* name;
    const char* receiver;
    const char* user;
    const char* password;
    std::vector<std::string> expected; // the commands before DATA, the answer line as "*"
  } cases[] = {
      {"no credentials: no AUTH", "to@example.com", "", "", {"EHLO example.com", "MAIL FROM:<to@example.com>", "RCPT TO:<to@example.com>", "DATA"}},
      {"no domain: the default", "postmaster", "", "", {"EHLO localhost", "MAIL FROM:<postmaster>", "RCPT TO:<postmaster>", "DATA"}},
      {"challenge-response", "to@example.com", "user", "password",
       {"EHLO example.com", "AUTH CRAM-MD5", "*", "MAIL FROM:<to@example.com>", "RCPT TO:<to@example.com>", "DATA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SMTPPEER peer;
    Server server([&peer](Connection& conn) { peer(conn); });
    OUTCOME o = Send(server.Address(), c.user, c.password, c.receiver);
    EXPECT_EQ(o.result, 1) << o.reply;
    EXPECT_EQ(o.reply, "250 Queued");
    std::vector<std::string> heard = peer.Heard();
    ASSERT_GE(heard.size(), c.expected.size() + 1);
    for (size_t i = 0; i < c.expected.size(); i++) {
      if (c.expected[i] != "*") {
        EXPECT_EQ(heard[i], c.expected[i]);
      }
    }
    EXPECT_EQ(heard.back(), "QUIT");
    // The answer is the user and the keyed digest of the challenge.
    if (c.user[0]) {
      STRING answer = STRING("user ") || HmacMd5Hex("password", "<1.2@test.example>");
      EXPECT_EQ(heard[2], std::string(answer.ToBase64(0)));
    }
    // Dot lines arrive stuffed; the server takes one dot off again.
    EXPECT_NE(peer.data.find("\n..\n...two\n"), std::string::npos) << peer.data;
  }
}

} // namespace

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "smtpfaults_test"); }
