#pragma once
// EMAIL: one message (sender, recipient, subject, body, attachments) turned
// into an Internet mail text with MIME parts and delivered to one recipient
// over SMTP, with STARTTLS when the server offers it and AUTH CRAM-MD5 or
// LOGIN when a user name and password are set. The mail dialog, which shows
// the message and sends it when the user asks, is in email2.cpp.

#include <windows.h>

#include "stringarray.h"
#include "strings.h"

// The domain named in EHLO or HELO when the recipient address has none.
extern const char* DefaultMailDomain;

class EMAIL {
public:
  STRING Sender;       // From header only; "anonymous" when empty
  STRING Receiver;     // To header, envelope sender and recipient, EHLO domain
  STRING Subject;
  STRING SmtpHost;     // "host" (port of the service smtp) or "host:port"
  STRING AuthUser;     // empty: no authentication
  STRING AuthPassword;
  STRING Body;
  STRINGARRAY Attachments; // one complete MIME part per entry
  int Sent = 0;        // set by the mail dialog once the message was delivered

  EMAIL(const char* sender, const char* receiver, const char* subject, const char* body, const char* smtphost);
  ~EMAIL();
  EMAIL(const EMAIL&) = delete;
  EMAIL& operator=(const EMAIL&) = delete;

  // type null: "application/octet-stream". The data travels in base64.
  void AddAttachment(const char* type, const char* name, const STRING& data);
  STRING MakeBoundary();
  // The complete message text, each line ended by CR LF.
  STRING Compose();
  // 1 when the server accepted the message. reply receives the server's last
  // reply line or the cause of the failure, cut to size - 1 characters.
  int SendMail(const STRING& text, char* reply, int size, int timeout);
  // Compose and SendMail with a reply buffer of 256 bytes and 15 s per reply.
  int Send(char* reply);
  // The mail dialog; 1 when the message was sent.
  int ShowDialog(int templatenumber, const char* caption);
  // Replaces Body by the enciphered block (and, given a name, adds it as an
  // attachment too); 0 when the check by deciphering failed (Body unchanged).
  int EncryptBody(const char* key, const char* attachmentname);

  // The Date header's value for a UTC time, as the mail standard writes it.
  static STRING DateText(const SYSTEMTIME& utc);
};
