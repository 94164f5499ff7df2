#include "email.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto.h"
#include "ovalo.h"
#include "tcpio.h"

const char* DefaultMailDomain = "localhost";

namespace {

const char BoundaryBase[] = "----=_Ovalo_Mime_Part_08154711";
const int CommandTimeout = 5000;
const int EndOfDataTimeout = 12000;
const int MaxReplyLine = 4096; // a reply line may hold 512 bytes

// Header values and addresses: a CR, LF or NUL would end the line or the text
// early and let the value add headers or commands of its own.
STRING HeaderValue(const STRING& value)
{
  STRING clean("");
  for (int i = 0; i < value.Length(); ++i) {
    char c = value.Buffer[i];
    if (c != '\r' && c != '\n' && c != 0) clean.Append(&c, 1);
  }
  return clean;
}

void CopyReply(char* reply, int size, const STRING& text)
{
  if (!reply || size <= 0) return;
  lstrcpynA(reply, text.Buffer ? text.Buffer : "", size);
}

int Code(const STRING& line) { return static_cast<int>(atol(line.Buffer ? line.Buffer : "")); }

// One SMTP conversation over a connected device. Replies are read whole:
// every line of a multi-line reply, each line of any length. The dialogue
// goes in lock-step: a command's reply is what came after it was written.
class SMTPSESSION {
public:
  TCPIPIO& Io;
  STRING Last;                // the last reply line, or the cause of a failure
  std::vector<STRING> Lines;  // every line of the last reply

  explicit SMTPSESSION(TCPIPIO& io) : Io(io) {}

  // The code of the reply's last line; 0 when none arrived (Last then names why).
  int Reply(int timeout)
  {
    Lines.clear();
    for (;;) {
      STRING line;
      if (!ReadWholeLine(line, timeout, timeout)) {
        Last = static_cast<int>(Io.GetInfo("ONLINE")) ? STRING("No response") : Io.GetInfo("LASTERRORSTRING");
        if (Last == "No Error") Last = "Remote disconnected";
        LogPrintf("EMAIL::SendMail no reply: %s\n", Last.Buffer);
        return 0;
      }
      Lines.push_back(line);
      Last = line;
      if (line.Length() < 4 || line[3] != '-') return Code(line);
    }
  }

  // Sends one command line and reads its reply; a secret line is logged as
  // "******" and its data dump shows only its length.
  int Command(const char* cmd, int timeout, int secret = 0)
  {
    Drain();
    if (!TCP::WriteCmd(&Io, cmd, nullptr, 0, 0, secret)) {
      Last = Io.GetInfo("LASTERRORSTRING");
      if (Last == "No Error") Last = "Remote disconnected";
      return 0;
    }
    int code = Reply(timeout);
    LogPrintf("TCP::WriteCmd returned %s\n", Last.Buffer);
    return code;
  }

  // Lines the server sent before the next write answer nothing of it: they
  // are read, logged and dropped, so that a reply sent early, twice or unasked
  // never passes for the next command's. A line begun gets a command's
  // time-out to end; a server that never stops talking gets no more.
  void Drain()
  {
    int start = OSYS::Milliseconds(0);
    while (OSYS::Milliseconds(0) - start < CommandTimeout) {
      STRING line;
      bool whole = ReadWholeLine(line, CommandTimeout, 0);
      if (!whole && line.Length() == 0) return;
      LogPrintf("EMAIL::SendMail unexpected reply: %s\n", line.Buffer);
      if (!whole) return;
    }
  }

private:
  // One line without its CR and LF: its first bytes within firstwait ms, all
  // of it within timeout. False when no whole line came (line holds what did).
  bool ReadWholeLine(STRING& line, int timeout, int firstwait)
  {
    line = "";
    int start = OSYS::Milliseconds(0);
    for (bool first = true;; first = false) {
      char chunk[4096];
      int n = sizeof chunk;
      int left = timeout - (OSYS::Milliseconds(0) - start);
      if (!first && left <= 0) return false;
      if (!Io.Read(chunk, &n, first && firstwait < left ? firstwait : left, "\n")) return false;
      // A server that never ends its line fills no more than this.
      if (line.Length() < MaxReplyLine) line.Append(chunk, n);
      if (chunk[n - 1] == '\n') break;
    }
    line.Strip('R', "\n");
    line.Replace("\r", "");
    return true;
  }
};

// What an EHLO reply offers.
struct OFFERS {
  bool Login = false;
  bool CramMd5 = false;
  bool StartTls = false;
};

OFFERS Examine(const std::vector<STRING>& lines)
{
  OFFERS o;
  for (const STRING& line : lines) {
    if (line.Pos("AUTH") >= 0) {
      if (line.Pos("LOGIN") >= 0) o.Login = true;
      if (line.Pos("CRAM-MD5") >= 0) o.CramMd5 = true;
    }
    if (line.Length() >= 12 && CompareNoCase(line.Mid(4).Strip('R', " "), "STARTTLS", 0) == 0) o.StartTls = true;
  }
  return o;
}

STRING Base64(const STRING& text) { return text.ToBase64(0); }

// Mail headers are 7-bit: texts in the system's code page with bytes above
// 127 travel as encoded words, and such a body as quoted-printable.
bool EightBit(const STRING& text)
{
  for (int i = 0; i < text.Length(); ++i)
    if (static_cast<unsigned char>(text.Buffer[i]) > 127) return true;
  return false;
}

STRING Charset()
{
  STRING name;
  name.Format("windows-%u", GetACP());
  return name;
}

// Encoded words of at most 75 characters, folded onto lines of their own.
STRING EncodedWords(const STRING& text)
{
  if (!EightBit(text)) return text;
  STRING words("");
  for (int at = 0; at < text.Length(); at += 36) {
    if (at > 0) words.Append("\r\n ");
    words.Append("=?").Append(Charset()).Append("?B?").Append(Base64(text.Mid(at, 36))).Append("?=");
  }
  return words;
}

// A From value: only the display name in front of "<" may be encoded.
STRING EncodedAddress(const STRING& value)
{
  int open = value.Pos("<");
  if (open <= 0 || !EightBit(value.Left(open))) return EncodedWords(value);
  STRING name = value.Left(open);
  name.Strip('R', " ");
  return EncodedWords(name) || " " || value.Mid(open);
}

// One body line as quoted-printable, with soft breaks so no line exceeds 76.
STRING QuotedPrintable(const STRING& line)
{
  STRING out(""), piece("");
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < line.Length(); ++i) {
    unsigned char c = static_cast<unsigned char>(line.Buffer[i]);
    bool last = i == line.Length() - 1;
    char code[4] = {'=', digits[c >> 4], digits[c & 15], 0};
    bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    STRING next = plain ? STRING("") : STRING(code);
    if (plain) next.Append(reinterpret_cast<const char*>(&c), 1);
    if (piece.Length() + next.Length() > 75) {
      out.Append(piece).Append("=\r\n");
      piece = "";
    }
    piece.Append(next);
  }
  return out.Append(piece);
}

} // namespace

EMAIL::EMAIL(const char* sender, const char* receiver, const char* subject, const char* body, const char* smtphost)
    : Sender(sender ? sender : ""), Receiver(receiver ? receiver : ""), Subject(subject ? subject : ""),
      SmtpHost(smtphost ? smtphost : ""), AuthUser(""), AuthPassword(""), Body(body ? body : "")
{
  LogPrintf("EMAIL::Sender %s\n", Sender.Buffer);
  LogPrintf("EMAIL::Receiver %s\n", Receiver.Buffer);
  LogPrintf("EMAIL::Subject %s\n", Subject.Buffer);
  LogPrintf("EMAIL::SmtpHost %s\n", SmtpHost.Buffer);
  Sender.Strip('B', " ");
  Receiver.Strip('B', " ");
  SmtpHost.Strip('B', " ");
  if (Sender.Length() == 0) Sender = "anonymous";
}

EMAIL::~EMAIL()
{
  if (AuthPassword.Buffer) SecureZeroMemory(AuthPassword.Buffer, static_cast<size_t>(AuthPassword.Length()));
}

void EMAIL::AddAttachment(const char* type, const char* name, const STRING& data)
{
  STRING t = HeaderValue(type ? type : "application/octet-stream");
  if (t.Length() > 255) t.Truncate(255);
  STRING n = HeaderValue(name ? name : "");
  STRING part("");
  part.Append("Content-Type: ").Append(t).Append("; name=\"").Append(n).Append("\"\r\n");
  part.Append("Content-Transfer-Encoding: base64\r\n");
  part.Append("Content-Disposition: attachment; filename=\"").Append(n).Append("\"\r\n\r\n");
  part.Append(data.ToBase64(1));
  Attachments.Add(part);
}

STRING EMAIL::MakeBoundary()
{
  STRING boundary(BoundaryBase);
  for (;;) {
    bool found = false;
    for (int i = 0; i < Attachments.Count() && !found; ++i) found = Attachments.Get(i)->Pos(boundary) >= 0;
    ASSERT(boundary.Length()<64);
    if (!found || boundary.Length() >= 64) break;
    // "_" is a boundary character the mail standard allows ("$" is not).
    boundary.Append("_");
  }
  return boundary;
}

STRING EMAIL::DateText(const SYSTEMTIME& utc)
{
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The weekday from the date itself, whatever the caller's wDayOfWeek says.
  SYSTEMTIME t = utc;
  FILETIME ft;
  if (SystemTimeToFileTime(&utc, &ft)) FileTimeToSystemTime(&ft, &t);
  int month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth - 1 : 0;
  STRING text;
  text.Format("%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.wDayOfWeek % 7], t.wDay, months[month], t.wYear,
              t.wHour, t.wMinute, t.wSecond);
  return text;
}

STRING EMAIL::Compose()
{
  SYSTEMTIME now;
  GetSystemTime(&now);
  STRING text("");
  text.Append("From: ").Append(EncodedAddress(HeaderValue(Sender))).Append("\r\n");
  text.Append("To: ").Append(EncodedAddress(HeaderValue(Receiver))).Append("\r\n");
  text.Append("Date: ").Append(DateText(now)).Append("\r\n");
  text.Append("Subject: ").Append(EncodedWords(HeaderValue(Subject))).Append("\r\n");
  STRING boundary;
  bool mime = Attachments.Count() > 0;
  bool quoted = EightBit(Body);
  STRING texttype = "Content-Type: text/plain";
  if (quoted) texttype.Append("; charset=").Append(Charset()).Append("\r\nContent-Transfer-Encoding: quoted-printable");
  if (mime || quoted) text.Append("MIME-Version: 1.0\r\n");
  if (mime) {
    boundary = MakeBoundary();
    text.Append("Content-Type: multipart/mixed; boundary=\"").Append(boundary).Append("\"\r\n\r\n");
    text.Append("--").Append(boundary).Append("\r\n");
  }
  if (mime || quoted) text.Append(texttype).Append("\r\n");
  text.Append("\r\n");
  for (int begin = 0; Body.Buffer && begin <= Body.Length();) {
    int lf = Body.Pos("\n", begin);
    int end = lf >= 0 ? lf : Body.Length();
    STRING line = Body.Mid(begin, end - begin);
    begin = end + 1;
    line.Strip('R', " \t");
    line.Strip('B', "\r\n");
    line.Replace("\r", " ");
    if (quoted)
      line = QuotedPrintable(line);
    else if (line == ".")
      line = ". ";
    text.Append(line).Append("\r\n");
  }
  text.Append("\r\n");
  if (mime) {
    for (int i = 0; i < Attachments.Count(); ++i)
      text.Append("--").Append(boundary).Append("\r\n").Append(*Attachments.Get(i)).Append("\r\n");
    text.Append("--").Append(boundary).Append("--\r\n\r\n");
  }
  return text;
}

int EMAIL::SendMail(const STRING& text, char* reply, int size, int timeout)
{
  STRING receiver = HeaderValue(Receiver);
  STRING host = HeaderValue(SmtpHost);
  // "host:port" names its port; a plain host name uses the service smtp.
  STRING destination = host.Pos(":") >= 0 ? host : host || ":smtp";
  STRING hostname = host.Pos(":") >= 0 ? host.Left(host.Pos(":")) : host;
  TCPIPIO io("", "", "");
  if (!io.MakeCall(destination)) {
    STRING error = io.GetInfo("LastErrorString");
    LogPrintf("EMAIL::SendMail error: %s\n", error.Buffer);
    CopyReply(reply, size, error);
    return 0;
  }
  SMTPSESSION smtp(io);
  int result = 0;
  bool quit = false;
  // Each step takes only its own reply codes.
  do {
    // A server that refuses service in its greeting says why there.
    if (smtp.Reply(timeout) != 220) break;

    int at = receiver.Pos("@");
    STRING domain = at >= 0 ? receiver.Mid(at + 1) : STRING("");
    if (domain.Length() == 0) domain = DefaultMailDomain;
    STRING ehlo = "EHLO " || domain;
    int code = smtp.Command(ehlo, CommandTimeout);
    OFFERS offers = Examine(smtp.Lines);
    // No reply at all (silence, a closed connection) is no refusal to try
    // HELO on; 421 says the server is closing the connection. A refused HELO
    // leaves MAIL FROM to try all the same.
    if (code == 0 || code == 421) break;
    if (code != 250) {
      offers = OFFERS();
      code = smtp.Command("HELO " || domain, CommandTimeout);
      if (code == 0 || code == 421) break;
    }

    // The connection is made private whenever the server offers it; a server
    // whose certificate fails the check gets nothing of the message.
    if (offers.StartTls) {
      if (smtp.Command("STARTTLS", CommandTimeout) != 220) break;
      // Plain text behind the go-ahead would pass for the private server's words.
      smtp.Drain();
      if (!io.StartTls(hostname, timeout)) {
        smtp.Last = io.GetInfo("LASTERRORSTRING");
        LogPrintf("EMAIL::SendMail error: %s\n", smtp.Last.Buffer);
        break;
      }
      if (smtp.Command(ehlo, CommandTimeout) != 250) break;
      offers = Examine(smtp.Lines);
    }

    if (AuthUser.Length() > 0 && AuthPassword.Length() > 0) {
      if (offers.CramMd5) {
        if (smtp.Command("AUTH CRAM-MD5", CommandTimeout) != 334) break;
        STRING challenge = smtp.Last.Mid(4).FromBase64();
        STRING answer = Base64(AuthUser || " " || HmacMd5Hex(AuthPassword, challenge));
        code = smtp.Command(answer, timeout, 1);
        SecureZeroMemory(answer.Buffer, static_cast<size_t>(answer.Length()));
        if (code != 235) break;
      } else if (offers.Login && !io.TlsActive()) {
        // The password would cross the network readable by anyone on the way.
        smtp.Last = "The server offers the password login only without encryption";
        LogPrintf("EMAIL::SendMail error: %s\n", smtp.Last.Buffer);
        break;
      } else if (offers.Login) {
        if (smtp.Command("AUTH LOGIN", CommandTimeout) != 334) break;
        STRING user = Base64(AuthUser);
        code = smtp.Command(user, CommandTimeout, 1);
        SecureZeroMemory(user.Buffer, static_cast<size_t>(user.Length()));
        if (code != 334) break;
        STRING secret = Base64(AuthPassword);
        code = smtp.Command(secret, timeout, 1);
        SecureZeroMemory(secret.Buffer, static_cast<size_t>(secret.Length()));
        if (code != 235) break;
      }
    }

    code = smtp.Command("MAIL FROM:<" || receiver || ">", CommandTimeout);
    if (code != 250 && code != 251) break;
    code = smtp.Command("RCPT TO:<" || receiver || ">", CommandTimeout);
    if (code != 250 && code != 251) break;
    // Without the go-ahead the server would take the message's lines for commands.
    if (smtp.Command("DATA", CommandTimeout) != 354) break;

    LogPrintf("EMAIL::SendMail before writing the message\n");
    // Every LF ends a line (one is added when the text does not end with
    // one); a CR right behind an LF belongs to no line. A
    // line that begins with "." gets one more, so that none ends the data.
    STRING data("");
    STRING all = text;
    if (all.Length() == 0 || all[all.Length() - 1] != '\n') all.Append("\n");
    for (int begin = 0, lf; (lf = all.Pos("\n", begin)) >= 0;) {
      STRING line = all.Mid(begin, lf - begin);
      begin = lf + 1;
      if (begin < all.Length() && all[begin] == '\r') begin++;
      line.Strip('R', " \r");
      if (line.Length() > 0 && line[0] == '.') data.Append(".");
      data.Append(line).Append("\r\n");
    }
    smtp.Drain();
    if (!io.Write(data.Buffer, data.Length())) {
      smtp.Last = io.GetInfo("LASTERRORSTRING");
      break;
    }
    code = smtp.Command(".", EndOfDataTimeout);
    quit = true;
    if (code == 250) result = 1;
  } while (false);

  // The reply to the end of data stays the one reported.
  STRING last = smtp.Last;
  if (quit) {
    if (smtp.Command("QUIT", CommandTimeout) != 221) LogPrintf("EMAIL::SendMail QUIT not acknowledged\n");
    io.DropCall();
  }
  if (!result) LogPrintf("EMAIL::SendMail error: %s\n", last.Buffer);
  CopyReply(reply, size, last);
  return result;
}

int EMAIL::Send(char* reply) { return SendMail(Compose(), reply, 256, 15000); }

int EMAIL::EncryptBody(const char* key, const char* attachmentname)
{
  int n = Body.Length();
  int m = (n / 8) * 8 + 8;
  std::vector<unsigned char> block, check;
  try {
    block.assign(static_cast<size_t>(m), 0);
    check.assign(static_cast<size_t>(m), 0);
  } catch (...) {
    ASSERT(FALSE);
    return 0; // nothing goes on with missing buffers
  }
  if (n > 0) memcpy(block.data(), Body.Buffer, static_cast<size_t>(n));
  memset(block.data() + n, '@', static_cast<size_t>(m - n));
  CRYPTO crypto(key, -1);
  if (!crypto.Encrypt(block.data(), block.data(), m) || !crypto.Decrypt(block.data(), check.data(), m) ||
      (n > 0 && memcmp(check.data(), Body.Buffer, static_cast<size_t>(n)) != 0))
    return 0;
  STRING enciphered("\r\nOVALO ENCRYPTED EMAIL -- BEGIN\r\n");
  enciphered.Append(ToHexLines(block.data(), m, 0));
  enciphered.Append("OVALO ENCRYPTED EMAIL -- END\r\n");
  Body = enciphered;
  if (attachmentname) AddAttachment("application/octet-stream", attachmentname, Body);
  return 1;
}
