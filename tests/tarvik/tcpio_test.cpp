// The TCP/IP device against loopback servers written here: destinations,
// error codes and their classes, the connection's life, line helpers, the
// shared listening port, and more data than the ring buffer holds.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "mail/loopback.h"
#include "osys.h"
#include "tcpio.h"
#include "testing.h"

namespace {

using loopback::Connection;
using loopback::Server;
using testing_util::Bytes;

// Wraps the device's answer in a string so that it can be compared by content with a literal.
std::string Info(TCPIPIO& io, const char* key) { return Bytes(io.GetInfo(key)); }

// Waits (up to 10 s) until the device reads as offline.
bool Offline(TCPIPIO& io)
{
  // 200 rounds of 50 ms make up the 10 s. Polling is needed because the far end decides when the
  // connection goes, not a call made by the test.
  for (int i = 0; i < 200; i++) {
    if (Info(io, "ONLINE") == "0") return true;
    Sleep(50);
  }
  return false;
}

TEST(TcpipResolv, DestinationForms)
{
  // Each row gives a destination and the two parts it must split into. " *::localhost:25" loses
  // its blank and everything up to the "::". "localhost 2525:x" splits at the blank, so the later
  // colon stays in the service. A bare "localhost" gets service 23.
  struct Case {
    const char* destination;
    const char* host;
    const char* service;
  } cases[] = {
      {"127.0.0.1:smtp", "127.0.0.1", "smtp"},
      {"127.0.0.1 110", "127.0.0.1", "110"},
      {"localhost", "localhost", "23"},
      {" *::localhost:25", "localhost", "25"},
      {"localhost 2525:x", "localhost", "2525:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // Resolv is told no buffer sizes, so the caller must bring enough room. Starting empty, and
    // with address 0, shows that the values checked below were really written.
    char service[256] = "", host[256] = "";
    unsigned long address = 0;
    hostent* record = TCPIPIO::Resolv(c.destination, service, host, &address, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(host, c.host);
    EXPECT_STREQ(service, c.service);
    // inet_addr yields network byte order, so the address must come back in that order too.
    EXPECT_EQ(address, inet_addr("127.0.0.1"));
  }
  char service[256];
  // The .invalid domain is reserved and never resolves. Host and address may both be null when the
  // caller doesn't want them.
  EXPECT_EQ(TCPIPIO::Resolv("no-such-host.invalid:25", service, nullptr, nullptr, 0), nullptr);
}

TEST(Tcpip, ConnectsByNameAndNumberAndPort)
{
  for (const char* form : {"localhost:%d", "127.0.0.1 %d"}) {
    SCOPED_TRACE(form);
    // The pause after sending keeps the connection open while the checks below expect ONLINE to be
    // "1".
    Server server([](Connection& c) { c.Send("hello\r\n"); Sleep(200); });
    char destination[64];
    wsprintfA(destination, form, server.Port);
    TCPIPIO io("", "", "");
    // Without a connection the idle time reads -1, which keeps it apart from the 0 of a fresh
    // connection.
    EXPECT_EQ(Info(io, "IDLE_TIME"), "-1");
    ASSERT_TRUE(io.MakeCall(destination)) << Info(io, "LASTERRORSTRING");
    EXPECT_EQ(Info(io, "ONLINE"), "1");
    EXPECT_EQ(Info(io, "IDLE_TIME"), "0");
    EXPECT_EQ(Info(io, "LASTERRORCLASS"), "200");
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), "No Error");
    std::string caller = Info(io, "CALLERID");
    EXPECT_EQ(caller.substr(caller.size() - 12), " (127.0.0.1)") << caller;
    char line[64];
    EXPECT_TRUE(TCP::ReadLine(&io, line, sizeof line, 3000));
    EXPECT_STREQ(line, "hello");
    // A drop by the owner leaves error 0, while a close by the far end leaves "Remote
    // disconnected".
    EXPECT_TRUE(io.DropCall());
    EXPECT_EQ(Info(io, "LASTERROR"), "0");
    EXPECT_EQ(Info(io, "CALLERID"), "<unknown>");
  }
}

// A test view of the device's error code.
struct TESTIO : TCPIPIO {
  TESTIO() : TCPIPIO("", "", "") {}
  // Plants a code directly, so that the answer for a code without a text can be tested without
  // provoking a failure.
  void SetError(int code) { LastError = code; }
};

TEST(Tcpip, ErrorCodesAndClasses)
{
  // Declared ahead of the table and the loop, so it lives until the last attempt on its address is
  // over.
  loopback::RefusingPort refusing;
  struct Case {
    std::string destination;
    const char* code;
    const char* text;
    const char* errorclass;
  } cases[] = {
      {"127.0.0.1:nosuchservice", "4097", "No TCP/IP socket or service", "500"},
      {"no-such-host.invalid:25", "4098", "Host not found", "500"},
      {refusing.Address(), "4105", "Connection refused", "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // A new device for each row keeps one row's error from passing for the next one's.
    TCPIPIO io("", "", "");
    EXPECT_FALSE(io.MakeCall(c.destination.c_str()));
    EXPECT_EQ(Info(io, "LASTERROR"), c.code);
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), c.text);
    EXPECT_EQ(Info(io, "LASTERRORCLASS"), c.errorclass);
    EXPECT_EQ(Info(io, "ONLINE"), "0");
  }
  TESTIO io;
  // 1234 has no text of its own, so the error string is the number itself and the class falls to
  // 599.
  io.SetError(1234);
  EXPECT_EQ(Info(io, "LASTERRORSTRING"), "1234");
  EXPECT_EQ(Info(io, "LASTERRORCLASS"), "599");
  EXPECT_EQ(Info(io, "DEVICENAME"), "TCPIP");
  EXPECT_EQ(Info(io, "bandwidth"), "128000");
  // Empties the log, so that the report found below can only come from the unknown key.
  testing_util::TakeAssertLog();
  EXPECT_EQ(Info(io, "NOSUCHKEY"), "");
  EXPECT_TRUE(testing_util::Reported(testing_util::TakeAssertLog(), "FALSE", "*NOSUCHKEY*"));
}

TEST(Tcpip, NoAnswerWithinTheConnectTimeOut)
{
  // A listener whose queue is full and that never accepts drops further
  // connection requests unanswered, as a host that is not there would.
  WSADATA wsa;
  // The test makes socket calls of its own before any device exists, so it starts Winsock itself
  // and pairs that with WSACleanup at the end.
  WSAStartup(MAKEWORD(1, 1), &wsa);
  int port = 0;
  SOCKET listener = loopback::BoundSocket(&port);
  listen(listener, 0);
  std::vector<SOCKET> fillers;
  for (int i = 0; i < 8; i++) {
    SOCKET f = socket(AF_INET, SOCK_STREAM, 0);
    u_long nonblocking = 1;
    // Non-blocking sockets let connect return at once; a blocking one would hang here as soon as
    // the queue is full. The result is ignored because a pending connect reports an error as well.
    ioctlsocket(f, FIONBIO, &nonblocking);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<u_short>(port));
    connect(f, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fillers.push_back(f);
  }
  // Gives the fillers time to occupy the queue before the device makes its own attempt.
  Sleep(300);
  TCPIPIO io("", "", "");
  io.ConnectTimeout = 2000;
  int start = OSYS::Milliseconds(0);
  EXPECT_FALSE(io.MakeCall(("127.0.0.1:" + std::to_string(port)).c_str()));
  // The bound is far looser than the time-out, so a slow machine passes but an attempt that
  // ignores ConnectTimeout for long doesn't.
  EXPECT_LT(OSYS::Milliseconds(0) - start, 20000);
  EXPECT_EQ(Info(io, "LASTERROR"), "4096");
  EXPECT_EQ(Info(io, "LASTERRORSTRING"), "No response");
  // Silence is class 400, while a refused connection or an unknown host is class 500.
  EXPECT_EQ(Info(io, "LASTERRORCLASS"), "400");
  for (SOCKET f : fillers) closesocket(f);
  closesocket(listener);
  WSACleanup();
}

TEST(Tcpip, RemoteCloseAndOwnDrop)
{
  {
    // The handler returns right after sending, which ends the connection from the server's side.
    Server server([](Connection& c) { c.Send("bye\r\n"); });
    TCPIPIO io("", "", "");
    ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
    ASSERT_TRUE(Offline(io));
    EXPECT_EQ(Info(io, "CALLERID"), "<unknown>");
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), "Remote disconnected");
    // What arrived before the close is still there to read.
    char line[64];
    EXPECT_TRUE(TCP::ReadLine(&io, line, sizeof line, 1000));
    EXPECT_STREQ(line, "bye");
    EXPECT_FALSE(io.Write("x", 1));
  }
  {
    // The owner's drop while the reader waits in the socket: the reader's
    // end of the connection must not turn the owner's drop into a failure.
    Server server([](Connection& c) { std::string l; c.ReadLine(l); });
    TCPIPIO io("", "", "");
    ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
    // Lets the reader settle into its blocking receive first; the second pause gives it time to
    // record an error if it were going to.
    Sleep(200);
    EXPECT_TRUE(io.DropCall());
    Sleep(300);
    EXPECT_EQ(Info(io, "LASTERROR"), "0");
    EXPECT_TRUE(io.DropCall()); // dropping again closes nothing twice
  }
}

TEST(Tcpip, ResetByThePeer)
{
  // A reset is a failed receive: the connection goes, unless kept on error.
  struct Case {
    // Goes in as the third constructor argument: "0" gives the connection up after a failed
    // receive, "1" keeps the device online.
    const char* keeponerror;
    const char* online;
  } cases[] = {{"0", "0"}, {"1", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keeponerror);
    Server server([](Connection& conn) {
      Sleep(200);
      // Lingering switched on with a time of 0 makes closesocket send a reset instead of an
      // orderly close.
      linger abort = {1, 0};
      setsockopt(conn.Socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
      closesocket(conn.Socket);
      // The handle is already closed, and its number may be given to another socket, so it must
      // not be used again.
      conn.Socket = INVALID_SOCKET;
    });
    TCPIPIO io("", "", c.keeponerror);
    ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
    // Waits for the error rather than for offline, because with "1" the device stays online.
    for (int i = 0; i < 100 && Info(io, "LASTERROR") == "0"; i++) Sleep(50);
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), "Recv failed");
    EXPECT_EQ(Info(io, "ONLINE"), c.online);
    io.DropCall();
  }
}

TEST(Tcpip, LineHelpers)
{
  std::string received;
  // Set only after received is written, so once the test sees it true the string can be read
  // across threads.
  std::atomic<bool> heard(false);
  Server server([&](Connection& c) {
    // The lone carriage return inside the first line neither ends it nor survives: "250 fi\rrst"
    // is read as "250 first".
    c.Send("250 fi\rrst\r\n250 next\r\n");
    std::string line;
    c.ReadLine(line);
    received = line;
    heard = true;
  });
  TCPIPIO io("", "", "");
  ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
  char line[64];
  ASSERT_TRUE(TCP::ReadLine(&io, line, sizeof line, 3000));
  EXPECT_STREQ(line, "250 first");
  ASSERT_TRUE(TCP::ReadLine(&io, line, sizeof line, 3000));
  EXPECT_STREQ(line, "250 next");
  // Nothing more was sent, so the read runs into its 300 ms limit and must empty the buffer rather
  // than leave "250 next" in it.
  EXPECT_FALSE(TCP::ReadLine(&io, line, sizeof line, 300));
  EXPECT_STREQ(line, "");
  // The command is passed without a line end, yet the server must receive it as a complete line.
  EXPECT_EQ(TCP::WriteCmd(&io, "NOOP", nullptr, 0, 0), 1);
  for (int i = 0; i < 100 && !heard; i++) Sleep(20);
  EXPECT_EQ(received, "NOOP");

  // After PASS all the rest is masked, and after IMAP LOGIN the user name goes along with the
  // password. LOGIN without IMAP before it is left alone.
  struct Case {
    const char* command;
    const char* logged;
  } cases[] = {
      {"PASS my secret", "PASS ******"},
      {"a1 IMAP LOGIN bob secret", "a1 IMAP LOGIN ******"},
      {"USER bob", "USER bob"},
      {"LOGIN without the other word", "LOGIN without the other word"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(TCP::LoggedCommand(c.command)), c.logged);
}

TEST(Tcpip, MoreThanTheRingBufferHolds)
{
  std::string data;
  // The pattern repeats after 251 bytes, so a lost or doubled block shows unless its length is a
  // multiple of 251. The values 0 to 250 include zero bytes and line ends, which must pass
  // unchanged.
  for (int i = 0; i < 300000; i++) data += static_cast<char>(i * 7 % 251);
  Server server([&data](Connection& c) { c.Send(data); Sleep(500); });
  TCPIPIO io("", "", "");
  ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
  Sleep(500); // the ring buffer fills and the reader waits for room
  std::string got;
  char chunk[10000];
  while (got.size() < data.size()) {
    // Goes in as the room in chunk and comes back as the bytes read, so it must be set anew in
    // each round.
    int n = sizeof chunk;
    if (!io.Read(chunk, &n, 3000)) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(got.size(), data.size());
  // Compared inside EXPECT_TRUE so that a failure doesn't print both 300000-byte strings.
  EXPECT_TRUE(got == data);
}

TEST(Tcpip, DestroyedWhileTheReaderWaitsInTheSocket)
{
  // The handler waits for a line that is never sent, so it is the device's destructor that has to
  // end the reader's wait.
  Server server([](Connection& c) { std::string l; c.ReadLine(l); });
  int start = OSYS::Milliseconds(0);
  {
    TCPIPIO io("", "", "");
    ASSERT_TRUE(io.MakeCall(server.Address().c_str()));
    Sleep(200);
  }
  EXPECT_LT(OSYS::Milliseconds(0) - start, 10000);
}

// Connects a plain client socket; true when the connection was accepted or queued.
bool Connects(int port)
{
  // Needs Winsock already started by the caller.
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  to.sin_port = htons(static_cast<u_short>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  closesocket(s);
  return ok;
}

TEST(Tcpip, SharedListeningPort)
{
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  int port = loopback::FreePort();
  std::string ourid = std::to_string(port) + "[127.0.0.1]";
  TCPIPIO a(ourid.c_str(), "", ""), b(ourid.c_str(), "", "");
  std::atomic<int> accepted(0);
  std::thread ta([&] { accepted += a.AcceptCall() ? 1 : 0; });
  std::thread tb([&] { accepted += b.AcceptCall() ? 1 : 0; });
  // Both threads need time to start listening, or the first client would be refused.
  Sleep(300);
  std::vector<SOCKET> clients;
  for (int i = 0; i < 2; i++) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<u_short>(port));
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    clients.push_back(s);
  }
  ta.join();
  tb.join();
  // Which device gets which client is left open, so only the sum is checked.
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(Info(a, "ONLINE"), "1");
  EXPECT_EQ(Info(b, "ONLINE"), "1");
  // An accepted call shows the bare address, without the name that an outgoing call puts before
  // it.
  EXPECT_EQ(Info(a, "CALLERID"), "127.0.0.1");
  a.DropCall();
  EXPECT_TRUE(Connects(port)) << "b still holds the listening socket";
  b.DropCall();
  EXPECT_FALSE(Connects(port)) << "the last holder closed it";
  for (SOCKET s : clients) closesocket(s);
  WSACleanup();
}

} // namespace

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "tcpio_test"); }
