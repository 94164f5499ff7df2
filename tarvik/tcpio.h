#pragma once
// TCPIPIO: the TCP/IP device. Outgoing calls to "host:service" or
// "host service", one incoming call accepted on a listening port that objects
// of the process share, a read-ahead buffer filled by the reader thread, and
// optionally TLS over the connection once both sides agreed to start it.
// TCP::WriteCmd and TCP::ReadLine speak line protocols over any BASEIO.

#include <windows.h>

#include <string>

#include "ios.h"
#include "osys.h"

class TLSCLIENT;

// Error codes kept in LastError; GetInfo names their class and text.
enum : int {
  TCPERR_NORESPONSE = 4096,
  TCPERR_NOSOCKET = 4097,
  TCPERR_NOHOST = 4098,
  TCPERR_DISCONNECTED = 4099,
  TCPERR_RECV = 4100,
  TCPERR_IOCTL = 4101,
  TCPERR_LISTEN = 4102,
  TCPERR_ACCEPT = 4103,
  TCPERR_BIND = 4104,
  TCPERR_REFUSED = 4105,
  TCPERR_TLS = 4106,
  TCPERR_CERTUNTRUSTED = 4107,
  TCPERR_CERTNAME = 4108,
  TCPERR_CERTINVALID = 4109
};

class TCPIPIO : public BASEIO {
public:
  // ourid: the local port for listening, optionally "[bind address]" behind it;
  // keeponerror read as a number: non-zero keeps the connection after a failed receive.
  TCPIPIO(const char* ourid, const char* calltype, const char* keeponerror);
  ~TCPIPIO() override;

  bool DevRead(char* buffer, int* length) override;
  bool DevWrite(const char* bytes, int length) override;
  int DevGetNumAvail() override;
  int IsReady() override;
  bool MakeCall(const char* destination) override;
  bool AcceptCall() override;
  bool DropCall() override;
  // OWNID, CALLERID, DEVICENAME, ONLINE, BANDWIDTH, IDLE_TIME, LASTERROR,
  // LASTERRORSTRING, LASTERRORCLASS.
  STRING GetInfo(const char* key) override;

  // Switches the connection to TLS (client side) after the peer agreed, and
  // checks the server's certificate chain and its name against hostname.
  // On failure the connection is dropped and LastError names the cause.
  bool StartTls(const char* hostname, int timeout);
  bool TlsActive() const { return Tls != nullptr && TlsOn; }

  // Splits "host:service" or "host service" (default service "23"), resolves
  // the host and returns a record that stays valid for 127 further calls;
  // null when the host is unknown.
  static hostent* Resolv(const char* destination, char* service, char* hostname, unsigned long* address,
                         int noreverse);

  int ConnectTimeout = -1; // ms; -1 means 60000

  // The listening socket for OurId's port, shared with other objects of the process.
  SOCKET MakeAcceptSocket();
  static void ReleaseAcceptSocket(SOCKET s, int force);

private:
  int Ready = 0;
  SOCKET Socket = INVALID_SOCKET;
  char RemoteName[256];
  char OwnHostName[256];
  SOCKET InSocket = INVALID_SOCKET;
  SOCKET AcceptListener = INVALID_SOCKET;
  EVENTSEM AcceptIdle, ReadIdle, WriteIdle;
  std::string ReadAhead; // valid bytes from ReadAheadPos on; touched by the reader thread only
  size_t ReadAheadPos = 0;
  int LastActivity = -1;
  CRITSECT StateLock;    // the socket's and the TLS session's state changes
  TLSCLIENT* Tls = nullptr;
  volatile bool TlsOn = false;

  SOCKET CurrentSocket();
  // A new listening socket for the port, registered in the shared table.
  SOCKET MakeListener(int port);
  // Closes the connection with reason as LastError; true only for the one
  // call that closed it (a later one changes nothing).
  bool CloseConnection(int reason);
  bool SendRaw(SOCKET s, const char* bytes, int length);
};

namespace TCP {
// Sends cmd + CR LF; with a reply buffer and a time-out, reads one reply line
// into it and returns ReadLine's result. secret non-zero: the command is
// logged as "******". A command that is logged masked, whether so asked or
// because it holds a password, is written as a secret: its dump is masked too.
int WriteCmd(BASEIO* device, const char* cmd, char* reply, int size, int timeout, int secret = 0);
// One line (at most size - 1 bytes) without LF and without any CR.
bool ReadLine(BASEIO* device, char* buffer, int size, int timeout);
// The text a command is logged as: passwords are replaced by "******".
STRING LoggedCommand(const char* cmd);
} // namespace TCP
