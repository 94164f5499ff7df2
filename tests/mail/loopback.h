#pragma once
// A loopback server inside the test program: it listens on a free port of
// 127.0.0.1 and runs a script on each connection it accepts (at most the
// given number), on a thread of its own. Every read gives up after 20 s, so a
// client that stops talking cannot hang the test.

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// A stream socket bound to a free port of 127.0.0.1 (the socket library must be started).
inline SOCKET BoundSocket(int* port)
{
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = inet_addr("127.0.0.1");
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int size = sizeof at;
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
  *port = ntohs(at.sin_port);
  return s;
}

class Connection {
public:
  SOCKET Socket;
  explicit Connection(SOCKET s) : Socket(s) {}

  // One line without its CR LF; false when the peer closed or stayed silent.
  bool ReadLine(std::string& line)
  {
    line.clear();
    char c;
    for (;;) {
      int rc = recv(Socket, &c, 1, 0);
      if (rc <= 0) return false;
      if (c == '\n') break;
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  void Send(const std::string& bytes) { send(Socket, bytes.data(), static_cast<int>(bytes.size()), 0); }
  // Sends in pieces with a pause between them, so that they arrive as packets of their own.
  void SendPieces(const std::vector<std::string>& pieces, int pausems = 150)
  {
    for (const std::string& piece : pieces) {
      Send(piece);
      Sleep(static_cast<DWORD>(pausems));
    }
  }
};

class Server {
public:
  typedef std::function<void(Connection&)> SCRIPT;

  explicit Server(SCRIPT script, int connections = 1) : Script(std::move(script))
  {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    Listener = BoundSocket(&Port);
    listen(Listener, 5);
    Thread = std::thread([this, connections] {
      for (int i = 0; i < connections; i++) {
        SOCKET s = accept(Listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) break;
        DWORD limit = 20000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
        Connection c(s);
        Script(c);
        // A script may have closed the socket itself (to reset the connection).
        if (c.Socket != INVALID_SOCKET) {
          shutdown(c.Socket, 2);
          closesocket(c.Socket);
        }
      }
    });
  }
  ~Server()
  {
    closesocket(Listener); // ends a wait in accept
    if (Thread.joinable()) Thread.join();
    WSACleanup();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port = 0;
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

private:
  SCRIPT Script;
  SOCKET Listener = INVALID_SOCKET;
  std::thread Thread;
};

// A port of 127.0.0.1 that was free a moment ago, to listen on.
inline int FreePort()
{
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  int port = 0;
  closesocket(BoundSocket(&port));
  WSACleanup();
  return port;
}

// A port of 127.0.0.1 that refuses connections while this lives: its socket is
// bound, so no test running beside this one can take the port, and never listens.
class RefusingPort {
public:
  RefusingPort()
  {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    Socket = BoundSocket(&Port);
  }
  ~RefusingPort()
  {
    closesocket(Socket);
    WSACleanup();
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port = 0;
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

private:
  SOCKET Socket;
};

} // namespace loopback
