/*
 * Carries a byte stream over one Winsock TCP connection, dialled by MakeCall or taken by
 * AcceptCall, and runs line commands over a device. Received bytes go from recv through Tls, when
 * it is on, into ReadAhead, from which DevRead hands them out; DevWrite goes the other way through
 * Encrypt and SendRaw. StateLock guards changes of Socket, TlsOn and RemoteName, and
 * CloseConnection ends an established connection. Listening sockets are counted in a table common
 * to the process, under a lock of its own. StartTls needs an open connection and a running reader,
 * because it gets the handshake through Read.
 */
#include "tcpio.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tls.h"

namespace {

struct ERRORENTRY {
  int Code;
  int Class;
  const char* Text;
};

const ERRORENTRY ErrorTable[] = {
    {TCPERR_NORESPONSE, 400, "No response"},
    {TCPERR_NOSOCKET, 500, "No TCP/IP socket or service"},
    {TCPERR_NOHOST, 500, "Host not found"},
    {TCPERR_DISCONNECTED, 500, "Remote disconnected"},
    {TCPERR_RECV, 500, "Recv failed"},
    {TCPERR_IOCTL, 500, "Error Ioctl failed"},
    {TCPERR_LISTEN, 500, "Listen failed"},
    {TCPERR_ACCEPT, 500, "Accept failed"},
    {TCPERR_BIND, 500, "Bind failed"},
    {TCPERR_REFUSED, 500, "Connection refused"},
    {TCPERR_TLS, 500, "TLS negotiation failed"},
    {TCPERR_CERTUNTRUSTED, 500, "Server certificate not trusted"},
    {TCPERR_CERTNAME, 500, "Server certificate does not match the server name"},
    {TCPERR_CERTINVALID, 500, "Server certificate invalid or expired"},
    {0, 200, "No Error"},
};

const ERRORENTRY* FindError(int code)
{
  for (const ERRORENTRY& e : ErrorTable)
    if (e.Code == code) return &e;
  return nullptr;
}

// Resolver results that outlive the resolver's own buffer for a while.
struct RESOLVSLOT {
  hostent Record;
  unsigned long Address;
  char* AddressList[2];
};
RESOLVSLOT ResolvSlots[128];
int ResolvCounter = 0;

// Listening sockets shared by every object of the process, by port.
struct INSOCKET {
  // Number of holders of Socket. 0 marks a free row, so Socket and Port mean something only while
  // it is above 0.
  int Count;
  SOCKET Socket;
  int Port;
};
INSOCKET InSockets[16] = {
    {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1},
    {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1},
    {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1},
    {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1}, {0, INVALID_SOCKET, -1},
};

// Acceptors wait in accept on threads of their own: the table is shared between them.
CRITSECT& InSocketsLock()
{
  static CRITSECT lock;
  return lock;
}

int SocketError() { return WSAGetLastError(); }

void Copy(char* to, const char* from, size_t size)
{
  lstrcpynA(to, from ? from : "", static_cast<int>(size));
}

} // namespace

// ----------------------------------------------------------------- TCPIPIO

TCPIPIO::TCPIPIO(const char* ourid, const char* calltype, const char* keeponerror)
    : BASEIO(ourid, calltype, keeponerror, 1), AcceptIdle(0), ReadIdle(0), WriteIdle(0)
{
  Copy(RemoteName, "<unknown>", sizeof RemoteName);
  OwnHostName[0] = 0;
  WSADATA data;
  Ready = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  if (Ready) {
    ReadAhead.clear();
    ReadAheadPos = 0;
    if (gethostname(OwnHostName, sizeof OwnHostName) != 0) OwnHostName[0] = 0;
    OwnHostName[sizeof OwnHostName - 1] = 0;
  }
  // The idle events begin set, because the destructor waits on all three: one left unset by an
  // object that never accepted, read or wrote would hold it up.
  AcceptIdle.Set();
  ReadIdle.Set();
  WriteIdle.Set();
  StartEvent.Set();
}

// The order matters. DropCall and the release of InSocket end a recv or accept in which another
// thread may be blocked, the waits let AcceptCall, DevRead and DevWrite run out, and only after
// KillDaemon is Tls deleted, since DevRead deciphers with it.
TCPIPIO::~TCPIPIO()
{
  if (static_cast<int>(GetInfo("ONLINE"))) DropCall();
  if (InSocket != INVALID_SOCKET) {
    ReleaseAcceptSocket(InSocket, 1);
    InSocket = INVALID_SOCKET;
  }
  ASSERT(!(int)this->GetInfo("ONLINE"));
  AcceptIdle.Wait(-1);
  ReadIdle.Wait(-1);
  WriteIdle.Wait(-1);
  KillDaemon();
  delete Tls;
  Tls = nullptr;
  if (Ready) WSACleanup();
}

int TCPIPIO::IsReady() { return Ready; }

SOCKET TCPIPIO::CurrentSocket()
{
  StateLock.Enter();
  SOCKET s = Socket;
  StateLock.Leave();
  return s;
}

hostent* TCPIPIO::Resolv(const char* destination, char* service, char* hostname, unsigned long* address,
                         int noreverse)
{
  ResolvCounter = (ResolvCounter + 1) % 128;
  RESOLVSLOT& slot = ResolvSlots[ResolvCounter];
  LogPrintf("TCPIPIO::Resolv(%s) tmpcnt= %d\n", destination ? destination : "<NULL>", ResolvCounter);
  // Leading blanks, stars and colons are skipped. A space is tried as separator before a colon:
  // "mail:25" gives host "mail" and port "25", while "mail" alone keeps port "23".
  const char* p = destination ? destination : "";
  while (*p == ' ' || *p == '*' || *p == ':') ++p;
  std::string dest(p), port = "23";
  size_t split = dest.find(' ');
  if (split == std::string::npos) split = dest.find(':');
  if (split != std::string::npos) {
    port = dest.substr(split + 1);
    dest.resize(split);
  }
  // hostname and service, when given, must have room for 256 bytes.
  if (hostname) Copy(hostname, dest.c_str(), 256);
  // A host without a single letter is taken as a dotted address. That path always returns a
  // record; only the name lookup below can end in null.
  bool numeric = true;
  for (char c : dest)
    if (isalpha(static_cast<unsigned char>(c))) numeric = false;
  LogPrintf("TCPIPIO::Resolv newdest= %s, port= %s, isipaddr= %d\n", dest.c_str(), port.c_str(), numeric ? 1 : 0);

  hostent* result = nullptr;
  if (numeric) {
    unsigned long a = inet_addr(dest.c_str());
    if (address) *address = a;
    hostent* found = nullptr;
    if (!noreverse) {
      found = gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
      LogPrintf("TCPIPIO::Resolv after gethostbyaddr hnm= %08x\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(found)));
    }
    if (found) {
      slot.Record = *found;
    } else {
      static char unnamed[] = "<unnamed>";
      slot.Address = a;
      slot.AddressList[0] = reinterpret_cast<char*>(&slot.Address);
      slot.AddressList[1] = nullptr;
      slot.Record.h_name = unnamed;
      slot.Record.h_aliases = &slot.AddressList[1];
      slot.Record.h_addrtype = AF_INET;
      slot.Record.h_length = 4;
      slot.Record.h_addr_list = slot.AddressList;
    }
    result = &slot.Record;
  } else {
    hostent* found = dest.empty() ? nullptr : gethostbyname(dest.c_str());
    if (found) {
      slot.Record = *found;
      if (address && found->h_addr_list && found->h_addr_list[0])
        memcpy(address, found->h_addr_list[0], 4);
      result = &slot.Record;
    }
    LogPrintf("TCPIPIO::Resolv after gethostbyname hnm= %08x\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(found)));
  }
  LogPrintf("TCPIPIO::~Resolv LastError-WSABASEERR= %d\n", SocketError() - WSABASEERR);
  if (service) Copy(service, port.c_str(), 256);
  return result;
}

// Resolves, connects without blocking and waits in steps of one second, so that ConnectTimeout can
// end the attempt. Socket is set only after the connection stands; when the attempt fails, the new
// socket is closed here and LastError says why.
bool TCPIPIO::MakeCall(const char* destination)
{
  LogPrintf("TCPIPIO::MakeCall\n");
  ASSERT(!(int)this->GetInfo("ONLINE"));
  if (static_cast<int>(GetInfo("ONLINE"))) return true;
  LogPrintf("TCPIPIO::MakeCall(%s)\n", destination ? destination : "<NULL>");
  char service[256] = "";
  char remote[256] = "";
  hostent* record = Resolv(destination, service, remote, nullptr, 0);
  if (!record) {
    LastError = TCPERR_NOHOST;
  } else {
    LogPrintf("TCPIPIO::MakeCall after resolv(): hnm= %08x\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(record)));
    int port = 0;
    // A service that begins with a digit is a port number, any other is looked up by name. s_port
    // is in network order, hence ntohs. An unknown name gives 0, which the range check below turns
    // into TCPERR_NOSOCKET.
    if (isdigit(static_cast<unsigned char>(service[0]))) {
      port = static_cast<int>(atol(service));
    } else {
      servent* se = getservbyname(service, "tcp");
      port = se ? ntohs(se->s_port) : 0;
    }
    sockaddr_in to = {};
    to.sin_family = static_cast<short>(record->h_addrtype);
    if (record->h_addr_list && record->h_addr_list[0]) memcpy(&to.sin_addr, record->h_addr_list[0], 4);
    to.sin_port = htons(static_cast<u_short>(port));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET || port <= 0 || port > 65535) {
      LastError = TCPERR_NOSOCKET;
      if (s != INVALID_SOCKET) closesocket(s);
    } else {
      LogPrintf("TCPIPIO::MakeCall after socket(): sock= %d\n", static_cast<int>(s));
      u_long nonblocking = 1;
      ioctlsocket(s, FIONBIO, &nonblocking);
      connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Time is counted in whole steps, so the limit rounds up: a ConnectTimeout of 2500 gives up
      // when the count reaches 3000, and 0 still waits one step.
      int limit = ConnectTimeout < 0 ? 60000 : ConnectTimeout;
      bool writable = false, failed = false;
      int rc = 0;
      for (int counted = 0;;) {
        fd_set wr, ex;
        FD_ZERO(&wr);
        FD_ZERO(&ex);
        FD_SET(s, &wr);
        // A refused connection shows only in the error set.
        FD_SET(s, &ex);
        timeval step = {1, 0};
        LogPrintf("TCPIPIO::MakeCall before select timout= %d, %d\n", static_cast<int>(step.tv_sec), static_cast<int>(step.tv_usec));
        rc = select(0, nullptr, &wr, &ex, &step);
        LogPrintf("TCPIPIO::MakeCall after select fds= %d, %d\n", rc, SocketError());
        if (rc != 0) {
          writable = rc > 0 && FD_ISSET(s, &wr);
          failed = rc > 0 && FD_ISSET(s, &ex);
          break;
        }
        counted += 1000;
        if (counted >= limit) {
          LogPrintf("TCPIPIO::MakeCall timed out\n");
          break;
        }
      }
      if (rc == SOCKET_ERROR) {
        char info[48];
        wsprintfA(info, "WSAGetLastError=%d", SocketError());
        AssertCheck(0, "rc!=SOCKET_ERROR", __FILE__, __LINE__, info, 1);
      }
      // Back to blocking mode: DevRead relies on recv waiting for the first byte, and SendRaw
      // takes any SOCKET_ERROR as a lost connection, which a would-block result is not.
      nonblocking = 0;
      ioctlsocket(s, FIONBIO, &nonblocking);
      if (writable && !failed) {
        LogPrintf("TCPIPIO::MakeCall after connect(): rc= %d\n", 0);
        ReadAhead.clear();
        ReadAheadPos = 0;
        char dotted[32];
        Copy(dotted, inet_ntoa(to.sin_addr), sizeof dotted);
        StateLock.Enter();
        // The limit of 200 keeps the text inside RemoteName: 200 for the name, at most 31 for the
        // address, plus space, brackets and null make 235 of 256 bytes.
        wsprintfA(RemoteName, "%.200s (%s)", record->h_name ? record->h_name : "<unnamed>", dotted);
        Socket = s;
        StateLock.Leave();
        AcceptListener = INVALID_SOCKET;
        LastError = 0;
        LastActivity = OSYS::Time();
      } else {
        // Only the error set counts as a refusal; a time-out or a failed select is reported as no
        // response.
        LastError = failed ? TCPERR_REFUSED : TCPERR_NORESPONSE;
        closesocket(s);
      }
    }
  }
  LogPrintf("TCPIPIO::~MakeCall last error = %d WSABASEERR+%d\n", LastError, SocketError() - WSABASEERR);
  return CurrentSocket() != INVALID_SOCKET;
}

SOCKET TCPIPIO::MakeAcceptSocket()
{
  int port = static_cast<int>(atol(NullGuard(OurId, "TCPIPIO::MakeAcceptSocket")));
  // The lock stays held over MakeListener. Two threads asking for the same port would otherwise
  // both miss it in the table and both try to bind it.
  InSocketsLock().Enter();
  for (INSOCKET& e : InSockets)
    if (e.Count > 0 && e.Port == port) {
      e.Count++;
      InSocketsLock().Leave();
      return e.Socket;
    }
  SOCKET s = MakeListener(port);
  InSocketsLock().Leave();
  return s;
}

// Expects InSocketsLock to be held, since it writes to InSockets. When bind or listen fails the
// socket is returned without being registered, with the cause in LastError; ReleaseAcceptSocket
// closes such a socket directly.
SOCKET TCPIPIO::MakeListener(int port)
{
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  unsigned long address = INADDR_ANY;
  int open = OurId.Pos("[");
  if (open >= 0) {
    STRING host = OurId.Mid(open + 1);
    int close = host.Pos("]");
    if (close >= 0) host.Truncate(close);
    if (host.Length() > 0 && host != "*") {
      hostent* hnm = Resolv(host, nullptr, nullptr, nullptr, 1);
      ASSERT(hnm);
      if (hnm && hnm->h_addr_list && hnm->h_addr_list[0]) memcpy(&address, hnm->h_addr_list[0], 4);
    }
  }
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = address;
  at.sin_port = htons(static_cast<u_short>(port));
  LogPrintf("TCPIPIO::MakeAcceptSocket bind to %08x %s %d\n", static_cast<unsigned>(address), inet_ntoa(at.sin_addr), port);
  if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    LastError = TCPERR_BIND;
    return s;
  }
  if (listen(s, 0) != 0) {
    LastError = TCPERR_LISTEN;
    return s;
  }
  const int slots = static_cast<int>(sizeof InSockets / sizeof InSockets[0]);
  int i = 0;
  while (i < slots && InSockets[i].Count > 0) ++i;
  AssertCheck(i < slots, "i<ARRAYMAX(TCPIPIO::InSockets)", __FILE__, __LINE__, nullptr, 0);
  if (i < slots) InSockets[i] = {1, s, port};
  return s;
}

// Gives back one hold on a listener. With two holders Count goes from 2 to 1 and the socket stays
// open; the second release brings it to 0, closes the socket and frees the row. With force set,
// the first release closes it.
void TCPIPIO::ReleaseAcceptSocket(SOCKET s, int force)
{
  InSocketsLock().Enter();
  bool registered = false;
  for (INSOCKET& e : InSockets) {
    if (e.Socket != s || e.Count <= 0) continue;
    registered = true;
    e.Count--;
    if (e.Count <= 0 || force) {
      closesocket(s);
      e = {0, INVALID_SOCKET, -1};
    }
    break;
  }
  InSocketsLock().Leave();
  // Not registered (bind or listen failed): nobody else holds it.
  if (!registered && s != INVALID_SOCKET) closesocket(s);
}

// Blocks in accept until a caller arrives or the listener is closed. The hold on the listener
// moves from InSocket to AcceptListener when a call is taken, and CloseConnection gives it back
// when that call ends.
bool TCPIPIO::AcceptCall()
{
  LogPrintf("TCPIPIO::AcceptCall\n");
  ASSERT(!(int)this->GetInfo("ONLINE"));
  AcceptIdle.Reset();
  ASSERT(TCPIPIO::InSocket==INVALID_SOCKET);
  InSocket = MakeAcceptSocket();
  sockaddr_in peer = {};
  int size = sizeof peer;
  SOCKET s = InSocket == INVALID_SOCKET ? INVALID_SOCKET : accept(InSocket, reinterpret_cast<sockaddr*>(&peer), &size);
  bool ok = s != INVALID_SOCKET;
  if (!ok) {
    LastError = TCPERR_ACCEPT;
    LogPrintf("TCPIPIO::AcceptCall error\n");
  } else {
    LogPrintf("TCPIPIO::AcceptCall accepted ok\n");
    // Set before Socket: once Socket is visible, another thread may run CloseConnection, which
    // reads AcceptListener.
    AcceptListener = InSocket;
    InSocket = INVALID_SOCKET;
    ReadAhead.clear();
    ReadAheadPos = 0;
    LastError = 0;
    sockaddr_in name = {};
    int namesize = sizeof name;
    getpeername(s, reinterpret_cast<sockaddr*>(&name), &namesize);
    StateLock.Enter();
    Copy(RemoteName, inet_ntoa(name.sin_addr), sizeof RemoteName);
    Socket = s;
    StateLock.Leave();
    LastActivity = OSYS::Time();
    LogPrintf("TCPIPIO::AcceptCall accepted 2\n");
    LogPrintf("TCPIPIO::AcceptCall accepted 3\n");
  }
  AcceptIdle.Set();
  LogPrintf("TCPIPIO::~AcceptCall\n");
  return ok;
}

bool TCPIPIO::CloseConnection(int reason)
{
  // Both threads may drop the connection at once (the owner, and the reader
  // after a disconnect); only one of them closes the socket and names the
  // reason. Whoever sees the device offline sees the reason with it.
  StateLock.Enter();
  SOCKET s = Socket;
  if (s != INVALID_SOCKET) {
    Socket = INVALID_SOCKET;
    TlsOn = false;
    LastError = reason;
    Copy(RemoteName, "<unknown>", sizeof RemoteName);
  }
  StateLock.Leave();
  if (s == INVALID_SOCKET) return false;
  // The lock is already released, as the handle now belongs to this call alone. shutdown with 2
  // stops both directions, which also wakes a recv blocked in DevRead.
  int rc = shutdown(s, 2);
  LogPrintf("TCPIPIO::DropCall shutdown(%d) done, err= %d\n", static_cast<int>(s), rc == 0 ? 0 : SocketError());
  rc = closesocket(s);
  LogPrintf("TCPIPIO::DropCall soclose(%d) done, rc= %d\n", static_cast<int>(s), rc);
  if (AcceptListener != INVALID_SOCKET) {
    ReleaseAcceptSocket(AcceptListener, 0);
    AcceptListener = INVALID_SOCKET;
  }
  return true;
}

bool TCPIPIO::DropCall()
{
  LogPrintf("TCPIPIO::DropCall socket= %d\n", static_cast<int>(CurrentSocket()));
  CloseConnection(0);
  LogPrintf("TCPIPIO::~DropCall\n");
  return !static_cast<int>(GetInfo("ONLINE"));
}

int TCPIPIO::DevGetNumAvail()
{
  // Bytes in ReadAhead are ready to hand out, so they are counted first and alone. The number from
  // the socket is raw: under TLS it counts ciphertext, and the readable bytes are fewer.
  if (ReadAheadPos < ReadAhead.size()) return static_cast<int>(ReadAhead.size() - ReadAheadPos);
  SOCKET s = CurrentSocket();
  if (s == INVALID_SOCKET) return 0;
  u_long n = 0;
  if (ioctlsocket(s, FIONREAD, &n) != 0) {
    LastError = TCPERR_IOCTL;
    return 0;
  }
  LogPrintfLevel(519, "TCPIPIO::DevGetNumAvail avail=%d \n", static_cast<int>(n));
  return static_cast<int>(n);
}

// Online, it waits for a first byte unless the connection ends, then returns what has arrived
// without waiting for the full length. With 10 wanted and 4 on the socket, the first round
// receives 4 into ReadAhead, the second hands them out, finds nothing more and leaves with 4.
bool TCPIPIO::DevRead(char* buffer, int* length)
{
  ReadIdle.Reset();
  int wanted = length ? *length : 0;
  LogPrintfLevel(515, "TCPIPIO::DevRead %d\n", wanted);
  int handed = 0;
  bool result;
  auto handout = [&](const char* tag) {
    while (handed < wanted && ReadAheadPos < ReadAhead.size()) {
      LogPrintfLevel(520, "TCPIPIO::DevRead from readahead%s %d\n", tag, handed);
      buffer[handed++] = ReadAhead[ReadAheadPos++];
    }
    if (ReadAheadPos >= ReadAhead.size()) {
      ReadAhead.clear();
      ReadAheadPos = 0;
    }
  };
  SOCKET s = CurrentSocket();
  if (s == INVALID_SOCKET) {
    // After a drop the bytes already received are still delivered; the read fails once there is
    // none to hand out.
    handout(" (offline)");
    result = handed > 0;
  } else {
    bool failed = false;
    char raw[8192];
    while (handed < wanted) {
      handout("");
      if (handed >= wanted) break;
      int avail = DevGetNumAvail();
      if (avail <= 0 && handed > 0) break;
      // With nothing waiting it asks for one byte, so recv blocks until data or the end of the
      // connection comes. Otherwise it asks for what is there, up to the 8192 bytes of raw.
      int ask = avail == 0 ? 1 : (avail < 0 || avail > 8192 ? 8192 : avail);
      LogPrintfLevel(519, "TCPIPIO::DevRead will recv, len= %d\n", ask);
      int rc = recv(s, raw, ask, 0);
      if (rc > 0) {
        DumpData(519, "TCPIPIO::RECV", raw, rc, false);
        // The lock keeps StartTls from switching TlsOn halfway and keeps Encrypt off the session
        // while Decrypt uses it.
        StateLock.Enter();
        bool tls = TlsOn && Tls;
        bool ok = true;
        if (tls) {
          std::string plain;
          // A part of a record is no error: plain stays empty and the loop receives more.
          ok = Tls->Decrypt(raw, rc, plain);
          ReadAhead.append(plain);
        } else {
          ReadAhead.append(raw, static_cast<size_t>(rc));
        }
        StateLock.Leave();
        if (!ok) {
          LogPrintf("TCPIPIO::DevRead TLS record failed, status %08lx\n", static_cast<unsigned long>(Tls->LastStatus));
          CloseConnection(TCPERR_TLS);
          break;
        }
        continue;
      }
      if (rc == 0) {
        LogPrintf("TCPIPIO::DevRead read disconnect rc=%d, lasterror= %d\n", 0, TCPERR_DISCONNECTED);
        // After the owner's own drop this closes nothing and LastError stays 0.
        CloseConnection(TCPERR_DISCONNECTED);
        // A disconnect is no failure: the result is true with the bytes handed out so far, which
        // may be 0.
        break;
      }
      LogPrintf("TCPIPIO::DevRead read error rc=%d, lasterror= %d\n", rc, SocketError());
      failed = true;
      if (atol(NullGuard(KeepOnError, "KeepOnError")) != 0) {
        if (CurrentSocket() != INVALID_SOCKET) LastError = TCPERR_RECV;
      } else {
        CloseConnection(TCPERR_RECV);
      }
      break;
    }
    if (failed) handed = 0;
    result = !failed;
  }
  if (length) *length = handed;
  if (result) LastActivity = OSYS::Time();
  LogPrintfLevel(515, "TCPIPIO::DevRead done rc=%d *plen=%d\n", result ? 1 : 0, handed);
  ReadIdle.Set();
  return result;
}

// send may take only a part: of 1000 bytes with 600 taken, the next round sends the last 400. A
// false result may therefore come after some bytes have gone out.
bool TCPIPIO::SendRaw(SOCKET s, const char* bytes, int length)
{
  while (length > 0) {
    int rc = send(s, bytes, length, 0);
    if (rc == SOCKET_ERROR) {
      LogPrintf("TCPIPIO::DevWrite error rc=%d \n", SocketError());
      return false;
    }
    if (rc == 0) LogPrintf("TCPIPIO::DevWrite send rc=%d \n", rc);
    bytes += rc;
    length -= rc;
  }
  return true;
}

bool TCPIPIO::DevWrite(const char* bytes, int length)
{
  WriteIdle.Reset();
  LogPrintfLevel(514, "TCPIPIO::DevWrite l=%d \n", length);
  SOCKET s = CurrentSocket();
  bool ok = false;
  if (s != INVALID_SOCKET) {
    DumpData(519, "TCPIPIO::SEND", bytes, length, true);
    std::string records;
    StateLock.Enter();
    bool tls = TlsOn && Tls;
    // Encryption is done under the lock, sending is not, so a send that blocks does not stop the
    // reader from deciphering. All records are built first: if Encrypt fails, nothing is sent.
    bool sealed = !tls || Tls->Encrypt(bytes, length, records);
    StateLock.Leave();
    ok = sealed && (tls ? SendRaw(s, records.data(), static_cast<int>(records.size())) : SendRaw(s, bytes, length));
    if (ok)
      LastActivity = OSYS::Time();
    else // a failed send leaves no connection to use
      CloseConnection(TCPERR_DISCONNECTED);
  }
  LogPrintfLevel(514, "TCPIPIO::DevWrite done rc= %d, l=%d\n", ok ? 1 : 0, length);
  WriteIdle.Set();
  return ok;
}

// Loops between Handshake, which turns server bytes into client bytes, and Read, which brings the
// next record, until the state is 1 for done or -1 for failed. An offline device or TLS already on
// gives false and leaves the connection as it is.
bool TCPIPIO::StartTls(const char* hostname, int timeout)
{
  LogPrintf("TCPIPIO::StartTls %s\n", hostname ? hostname : "<NULL>");
  SOCKET s = CurrentSocket();
  if (s == INVALID_SOCKET || TlsActive()) return false;
  delete Tls;
  Tls = new TLSCLIENT(hostname);
  // The reader thread still delivers raw bytes into the ring buffer: the
  // handshake takes the server's part from there.
  std::string input, output;
  int state = 0;
  // timeout covers the whole handshake: each Read gets what is left of it, so of 10000 with 3000
  // used the next one gets 7000.
  int start = OSYS::Milliseconds(0);
  for (;;) {
    output.clear();
    state = Tls->Handshake(input, output);
    if (state == 1) {
      // From here the reader deciphers; the bytes the server sent behind the
      // handshake are its first records.
      StateLock.Enter();
      TlsOn = true;
      std::string plain;
      bool ok = input.empty() || Tls->Decrypt(input.data(), static_cast<int>(input.size()), plain);
      StateLock.Leave();
      // ReadAhead belongs to the reader thread, so these bytes go in through Feed instead.
      if (!plain.empty()) Feed(plain.data(), static_cast<int>(plain.size()));
      if (!ok) state = -1;
    }
    // TlsOn is already set when the last output goes out, so whatever the server answers meets a
    // reader that deciphers.
    if (!output.empty() && !SendRaw(s, output.data(), static_cast<int>(output.size()))) state = -1;
    if (state != 0) break;
    // One TLS record: a reader without stop bytes returns once it has the
    // length asked for, so the five header bytes tell how much to wait for.
    unsigned char header[5];
    int n = sizeof header;
    int left = timeout - (OSYS::Milliseconds(0) - start);
    if (left <= 0 || !Read(header, &n, left) || n != sizeof header) {
      state = -1;
      break;
    }
    // The last two header bytes hold the length, high byte first: 01 and 2C give 300.
    int size = header[3] << 8 | header[4];
    std::string record(static_cast<size_t>(size), '\0');
    n = size;
    left = timeout - (OSYS::Milliseconds(0) - start);
    if (size > 0 && (left <= 0 || !Read(&record[0], &n, left) || n != size)) {
      state = -1;
      break;
    }
    input.append(reinterpret_cast<const char*>(header), sizeof header);
    input.append(record);
  }
  int error = TCPERR_TLS;
  if (state == 1) {
    TLSCHECK check = Tls->CheckServer();
    error = check == TLS_TRUSTED ? 0
            : check == TLS_WRONGNAME ? TCPERR_CERTNAME
            : check == TLS_INVALID ? TCPERR_CERTINVALID : TCPERR_CERTUNTRUSTED;
  }
  if (error) {
    LogPrintf("TCPIPIO::StartTls failed: %d, status %08lx\n", error, static_cast<unsigned long>(Tls->LastStatus));
    // If the reader has closed the connection meanwhile, its reason stays in LastError.
    CloseConnection(error);
    return false;
  }
  LogPrintf("TCPIPIO::~StartTls ok\n");
  return true;
}

STRING TCPIPIO::GetInfo(const char* key)
{
  STRING k(key ? key : "");
  k.ToUpper();
  if (k == "OWNID") return OwnHostName;
  if (k == "CALLERID") {
    StateLock.Enter();
    STRING name(RemoteName);
    StateLock.Leave();
    return name;
  }
  if (k == "DEVICENAME") return "TCPIP";
  if (k == "ONLINE") return CurrentSocket() != INVALID_SOCKET ? "1" : "0";
  if (k == "BANDWIDTH") return "128000";
  if (k == "IDLE_TIME") {
    if (LastActivity < 0) return "-1";
    STRING t;
    t.Format("%lu", static_cast<unsigned long>(OSYS::Time() - LastActivity));
    return t;
  }
  if (k == "LASTERROR") return STRING(LastError);
  // A LastError outside the table gives null here: its text is then the bare number and its class
  // 599.
  const ERRORENTRY* e = FindError(LastError);
  if (k == "LASTERRORSTRING") return e ? STRING(e->Text) : STRING(LastError);
  if (k == "LASTERRORCLASS") return STRING(e ? e->Class : 599);
  STRING info = "*" || k || "*";
  AssertCheck(0, "FALSE", __FILE__, __LINE__, info, 0);
  return "";
}

// --------------------------------------------------------------------- TCP

STRING TCP::LoggedCommand(const char* cmd)
{
  STRING c(cmd ? cmd : "");
  int at = c.Pos("PASS ");
  // "PASS abc" is logged as "PASS ******": the text up to the end of the match is kept, all behind
  // it is replaced.
  if (at >= 0) return c.Left(at + 5) || "******";
  // In "IMAP1 LOGIN bob pw" LOGIN is at 6, so end is 11, then 12 after the blank, and the log
  // shows "IMAP1 LOGIN ******"; the user name is hidden as well.
  if (c.Pos("IMAP") >= 0 && (at = c.Pos("LOGIN")) >= 0) {
    int end = at + 5;
    if (end < c.Length() && c[end] == ' ') end++;
    return c.Left(end) || "******";
  }
  return c;
}

int TCP::WriteCmd(BASEIO* device, const char* cmd, char* reply, int size, int timeout, int secret)
{
  STRING logged = secret ? STRING("******") : LoggedCommand(cmd);
  LogPrintf("TCP::WriteCmd %s\n", logged.Buffer);
  if (!device || !cmd) return 0;
  bool masked = secret || strcmp(logged.Buffer, cmd) != 0;
  STRING line = STRING(cmd) || "\r\n";
  bool written = masked ? device->WriteSecret(line.Buffer, line.Length()) : device->Write(line.Buffer, line.Length());
  // The line held the secret: nothing of it stays in memory longer than needed.
  if (masked) SecureZeroMemory(line.Buffer, static_cast<size_t>(line.Length()));
  if (!written) {
    if (reply && size > 0) reply[0] = 0;
    return 0;
  }
  // Without a reply buffer or a time-out, 1 means only that the command was written.
  if (!reply || !timeout) return 1;
  int rc = ReadLine(device, reply, size, timeout);
  LogPrintf("TCP::WriteCmd returned %s\n", reply);
  return rc;
}

// "250 OK" with CR LF arrives as 8 bytes; the LF goes first, then every CR is squeezed out,
// leaving 6 and the null. size must be at least 2, since one byte is kept for the null.
bool TCP::ReadLine(BASEIO* device, char* buffer, int size, int timeout)
{
  if (!buffer || size <= 0) return false;
  memset(buffer, 0, static_cast<size_t>(size));
  int n = size - 1;
  if (!device || n <= 0 || !device->Read(buffer, &n, timeout, "\n")) return false;
  buffer[n] = 0;
  if (n > 0 && buffer[n - 1] == '\n') buffer[--n] = 0;
  int j = 0;
  for (int i = 0; i < n; ++i)
    if (buffer[i] != '\r') buffer[j++] = buffer[i];
  buffer[j] = 0;
  return true;
}
