#pragma once
// TLSCLIENT: the client side of a TLS session through the system's own
// provider (SChannel), independent of any socket: the caller moves the bytes.
// The server's certificate is checked by the program itself: the chain is
// built from what the server sent up to a trusted root, and the name must match.

#include <windows.h>

#include <string>

// What CheckServer found.
enum TLSCHECK { TLS_TRUSTED = 0, TLS_UNTRUSTED, TLS_WRONGNAME, TLS_INVALID };

// The provider's handles stay inside tls.cpp: its headers define a type named
// STRING, which the class library has too.
struct TLSSTATE;

class TLSCLIENT {
public:
  explicit TLSCLIENT(const char* hostname);
  ~TLSCLIENT();
  TLSCLIENT(const TLSCLIENT&) = delete;
  TLSCLIENT& operator=(const TLSCLIENT&) = delete;

  // One step of the handshake: input holds what the server sent so far (the
  // bytes used are taken out), output receives what to send now. 1 when the
  // handshake is complete (input then holds bytes after it), 0 when more
  // input is needed, -1 when it failed.
  int Handshake(std::string& input, std::string& output);
  // Whether the server's certificate chain ends in a trusted root, is valid
  // now for server use, and names the host.
  TLSCHECK CheckServer();
  // Enciphers bytes into records appended to out.
  bool Encrypt(const char* bytes, int length, std::string& out);
  // Appends received bytes and deciphers every complete record into plain;
  // false when the peer closed the session or a record was damaged.
  bool Decrypt(const char* bytes, int length, std::string& plain);
  // The provider's status of the last failed call, for the log.
  long LastStatus = 0;

private:
  std::string Host;
  TLSSTATE* State;
  std::string Pending; // received bytes not yet deciphered
};
