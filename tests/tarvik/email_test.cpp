// The SMTP sender against real servers on loopback (Python's aiosmtpd, which
// saves what it accepted and reads it with the email package's strict policy),
// and the mail dialog driven as a user would.

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "email.h"
#include "email2.h"
#include "lang/langids.h"
#include "mail/host.h"
#include "mail/loopback.h"
#include "ovalo.h"
#include "testing.h"

namespace {

using testing_util::Bytes;
using testing_util::HostPath;
using testing_util::Make;

std::string MailFolder() { return getenv("TARVIK_MAIL") ? getenv("TARVIK_MAIL") : ""; }

std::map<std::string, int> Ports;

int Port(const std::string& kind) { return Ports[kind]; }
std::string Plain(const std::string& kind) { return "127.0.0.1:" + std::to_string(Port(kind)); }
// Certificates name hosts, not addresses.
std::string Named(const std::string& kind) { return "localhost:" + std::to_string(Port(kind)); }

class Environment : public ::testing::Environment {
  void SetUp() override
  {
    std::istringstream ports(testing_util::ReadBytes(HostPath(MailFolder() + "/ports")));
    std::string kind;
    int port;
    while (ports >> kind >> port) Ports[kind] = port;
    // The test prefix trusts the servers' authority, as a user's system trusts real ones.
    std::string ca = testing_util::ReadBytes(HostPath(MailFolder() + "/ca.der"));
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca.data()),
                                                 static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Subjects unique to this run, so that a test finds its own message.
std::string Unique(const std::string& text)
{
  static int serial = 0;
  return text + " " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
}

// What the server read in the message with this subject; "" when none arrived.
std::string Received(const std::string& subject, int waitms = 5000)
{
  std::string folder = HostPath(MailFolder() + "/mail");
  for (int waited = 0;; waited += 100) {
    for (const std::string& name : testing_util::List(folder, "*.txt")) {
      std::string text = testing_util::ReadBytes(folder + "\\" + name);
      if (text.find("\nSubject: " + subject + "\n") != std::string::npos) return text;
    }
    if (waited >= waitms) return "";
    Sleep(100);
  }
}

// One "key: value" line of the server's reading.
std::string Field(const std::string& summary, const std::string& key)
{
  size_t at = summary.find(key + ": ");
  if (at == std::string::npos || (at > 0 && summary[at - 1] != '\n')) return "<missing " + key + ">";
  size_t end = summary.find('\n', at);
  return summary.substr(at + key.size() + 2, end - at - key.size() - 2);
}

std::string Hex(const std::string& bytes) { return Bytes(Make(bytes).ToHex()); }

TEST(SmtpDelivery, TwoAttachmentsAndDotLines)
{
  std::string subject = Unique("Two attachments");
  EMAIL mail("Sender Name <sender@example.org>", " to@example.com ", subject.c_str(),
             "Line one\n.\n..two\nlast", Plain("plain").c_str());
  std::string binary;
  for (int i = 0; i < 3 * 256; i++) binary += static_cast<char>(i);
  mail.AddAttachment("text/plain", "notes.txt", Make("Hello\r\nWorld\r\n"));
  mail.AddAttachment(nullptr, "data.bin", Make(binary));
  char reply[256];
  ASSERT_EQ(mail.Send(reply), 1) << reply;
  EXPECT_EQ(std::string(reply).substr(0, 3), "250");
  std::string got = Received(subject);
  ASSERT_NE(got, "");
  EXPECT_EQ(Field(got, "parse"), "ok");
  EXPECT_EQ(Field(got, "defects"), "none");
  EXPECT_EQ(Field(got, "mail_from"), "to@example.com");
  EXPECT_EQ(Field(got, "rcpt"), "to@example.com");
  EXPECT_EQ(Field(got, "auth"), "-");
  EXPECT_EQ(Field(got, "From"), "Sender Name <sender@example.org>");
  EXPECT_EQ(Field(got, "To"), "to@example.com");
  EXPECT_EQ(Field(got, "date_utc_offset"), "0:00:00");
  EXPECT_EQ(Field(got, "MIME-Version"), "1.0");
  EXPECT_EQ(Field(got, "content_type"), "multipart/mixed");
  EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex("Line one\r\n.\r\n..two\r\nlast\r\n"));
  EXPECT_EQ(Field(got, "part1"), "text/plain notes.txt " + Hex("Hello\r\nWorld\r\n"));
  EXPECT_EQ(Field(got, "part2"), "application/octet-stream data.bin " + Hex(binary));
}

TEST(SmtpDelivery, PlainMessageAndHeaderValues)
{
  std::string subject = Unique("Plain");
  // A line break in a header value must not start a header of its own.
  std::string injected = subject + "\r\nBcc: victim@example.net";
  EMAIL mail("", "to@example.com", injected.c_str(), "Just text.", Plain("plain").c_str());
  char reply[256];
  ASSERT_EQ(mail.Send(reply), 1) << reply;
  std::string got = Received(subject + "Bcc: victim@example.net");
  ASSERT_NE(got, "");
  EXPECT_EQ(Field(got, "From"), "anonymous");
  EXPECT_EQ(Field(got, "MIME-Version"), "<none>");
  EXPECT_EQ(Field(got, "Content-Type"), "<none>");
  EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex("Just text.\r\n\r\n"));
  EXPECT_EQ(got.find("\nBcc"), std::string::npos);
}

TEST(SmtpDelivery, TextsBeyondAscii)
{
  // Texts in the system's code page (Western here): encoded words in the
  // headers, quoted-printable in the body, so that 7-bit mail carries them.
  const std::string ansi = "Gr\xfc\xdf" "e aus K\xf6ln", utf8 = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
  std::string body = "Sch\xf6ne Gr\xfc\xdf" "e = 100%\n.\n" + std::string(90, '\xe4') + "\ntrailing blank ";
  for (bool attachment : {false, true}) {
    SCOPED_TRACE(attachment ? "with attachment" : "plain");
    std::string unique = Unique("");
    std::string subject = ansi + unique;
    EMAIL mail("J\xfcrgen M\xfcller <jm@example.org>", "to@example.com", subject.c_str(), body.c_str(), Plain("plain").c_str());
    if (attachment) mail.AddAttachment(nullptr, "a.bin", Make("abc"));
    char reply[256];
    ASSERT_EQ(mail.Send(reply), 1) << reply;
    // The server's reader writes the decoded header in UTF-8.
    std::string got = Received(utf8 + unique);
    ASSERT_NE(got, "");
    EXPECT_EQ(Field(got, "defects"), "none");
    EXPECT_EQ(Field(got, "From"), "J\xc3\xbcrgen M\xc3\xbcller <jm@example.org>");
    std::string sent = "Sch\xf6ne Gr\xfc\xdf" "e = 100%\r\n.\r\n" + std::string(90, '\xe4') + "\r\ntrailing blank\r\n";
    EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex(attachment ? sent : sent + "\r\n"));
  }
}

TEST(SmtpDelivery, AuthenticationAndTls)
{
  struct Case {
    const char* name;
    const char* kind;
    bool named;
    const char* user;
    const char* password;
    int result;
    const char* reply; // the reply's beginning
    const char* auth;
    const char* tls;
  } cases[] = {
      {"challenge-response without TLS", "plain", false, "mailuser", "Secret-Pa55word!", 1, "250", "mailuser", "no"},
      {"no credentials, no AUTH", "plain", false, "", "", 1, "250", "-", "no"},
      {"wrong password", "plain", false, "mailuser", "wrong", 0, "535", nullptr, nullptr},
      {"password login refused in the clear", "loginonly", false, "mailuser", "Secret-Pa55word!", 0,
       "The server offers the password login only without encryption", nullptr, nullptr},
      {"password login over STARTTLS", "tls", true, "mailuser", "Secret-Pa55word!", 1, "250", "mailuser", "yes"},
      {"STARTTLS without credentials", "tls", true, "", "", 1, "250", "-", "yes"},
      {"unknown authority", "untrusted", true, "mailuser", "Secret-Pa55word!", 0, "Server certificate not trusted",
       nullptr, nullptr},
      {"certificate for another name", "wrongname", true, "", "", 0,
       "Server certificate does not match the server name", nullptr, nullptr},
      {"address where a name is certified", "tls", false, "", "", 0,
       "Server certificate does not match the server name", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string subject = Unique(c.name);
    EMAIL mail("me@example.org", "to@example.com", subject.c_str(), "Body text", (c.named ? Named(c.kind) : Plain(c.kind)).c_str());
    mail.AuthUser = c.user;
    mail.AuthPassword = c.password;
    char reply[256];
    EXPECT_EQ(mail.Send(reply), c.result);
    EXPECT_EQ(std::string(reply).substr(0, strlen(c.reply)), c.reply) << reply;
    std::string got = Received(subject, c.result ? 5000 : 300);
    if (!c.result) {
      EXPECT_EQ(got, "");
      continue;
    }
    EXPECT_EQ(Field(got, "auth"), c.auth);
    EXPECT_EQ(Field(got, "tls"), c.tls);
    EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex("Body text\r\n\r\n"));
  }
}

TEST(Compose, DateHeaderAsTheMailStandardWritesIt)
{
  struct Case {
    SYSTEMTIME utc;
    const char* text;
  } cases[] = {
      {{1999, 12, 0, 31, 23, 59, 0, 0}, "Fri, 31 Dec 1999 23:59:00 +0000"},
      {{2003, 3, 0, 7, 14, 5, 9, 0}, "Fri, 07 Mar 2003 14:05:09 +0000"},
      {{2024, 2, 0, 29, 0, 0, 0, 0}, "Thu, 29 Feb 2024 00:00:00 +0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(EMAIL::DateText(c.utc)), c.text);
}

TEST(Compose, BoundaryNeverOccursInAPart)
{
  EMAIL mail("", "to@example.com", "s", "b", "h");
  EXPECT_EQ(Bytes(mail.MakeBoundary()), "----=_Ovalo_Mime_Part_08154711");
  mail.AddAttachment(nullptr, "----=_Ovalo_Mime_Part_08154711.txt", Make("x"));
  EXPECT_EQ(Bytes(mail.MakeBoundary()), "----=_Ovalo_Mime_Part_08154711_");
  mail.AddAttachment(nullptr, "----=_Ovalo_Mime_Part_08154711_.txt", Make("y"));
  EXPECT_EQ(Bytes(mail.MakeBoundary()), "----=_Ovalo_Mime_Part_08154711__");
  // A server's reader finds both parts.
  mail.SmtpHost = Plain("plain").c_str();
  std::string subject = Unique("Boundary");
  mail.Subject = subject.c_str();
  char reply[256];
  ASSERT_EQ(mail.Send(reply), 1) << reply;
  std::string got = Received(subject);
  EXPECT_EQ(Field(got, "defects"), "none");
  EXPECT_EQ(Field(got, "part2"), "application/octet-stream ----=_Ovalo_Mime_Part_08154711_.txt " + Hex("y"));
}

// --- the mail dialog -------------------------------------------------------------

// Drives the windows of this thread from a timer that fires inside every modal
// loop: each step waits until its window is there, acts on it and lets the next
// one wait. When a step does not come within 30 s, every dialog is closed.
struct Driver {
  std::vector<std::function<bool()>> steps;
  size_t next = 0;
  int ticks = 0;
  bool gaveup = false;
};
Driver* Current = nullptr;

struct Found {
  std::string caption;
  HWND hwnd = nullptr;
};

BOOL CALLBACK FindCaption(HWND hwnd, LPARAM lparam)
{
  Found* f = reinterpret_cast<Found*>(lparam);
  char cls[64] = "", text[512] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  GetWindowTextA(hwnd, text, sizeof text);
  if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd) && f->caption == text) {
    f->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND Window(const std::string& caption)
{
  Found f;
  f.caption = caption;
  EnumThreadWindows(GetCurrentThreadId(), FindCaption, reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

std::string Text(HWND hwnd)
{
  char text[2048] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

BOOL CALLBACK FindStatic(HWND child, LPARAM lparam)
{
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextLengthA(child) > 0 &&
      (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
    *reinterpret_cast<std::string*>(lparam) = Text(child);
    return FALSE;
  }
  return TRUE;
}

// The text of a message box.
std::string BoxText(HWND box)
{
  std::string text;
  EnumChildWindows(box, FindStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

void Press(HWND dialog, int id)
{
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

BOOL CALLBACK CloseDialog(HWND hwnd, LPARAM)
{
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
  }
  return TRUE;
}

void CALLBACK DriverTick(HWND, UINT, UINT_PTR id, DWORD)
{
  Driver* d = Current;
  if (!d || d->next >= d->steps.size()) {
    KillTimer(nullptr, id);
    return;
  }
  if (d->steps[d->next]()) {
    d->next++;
    d->ticks = 0;
  } else if (++d->ticks > 600) {
    d->gaveup = true;
    EnumThreadWindows(GetCurrentThreadId(), CloseDialog, 0);
  }
}

void Drive(Driver& d)
{
  Current = &d;
  SetTimer(nullptr, 0, 50, DriverTick);
}

// The last step of a dialog test: once the closing button is enabled again,
// note whether Send is and how the closing button is labelled, and close.
struct CLOSESEEN {
  bool sendenabled = true;
  std::string label;
};

std::function<bool()> CloseStep(HWND& dialog, CLOSESEEN& seen)
{
  return [&dialog, &seen] {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDCANCEL))) return false;
    seen.sendenabled = IsWindowEnabled(GetDlgItem(dialog, IDC_MAIL_SEND)) != 0;
    seen.label = Text(GetDlgItem(dialog, IDCANCEL));
    Press(dialog, IDCANCEL);
    return true;
  };
}

struct Language {
  int id;
  HMODULE module;
  explicit Language(int languageid, const char* dll) : id(LanguageId)
  {
    module = LoadLibraryExA(HostPath(std::string(getenv("TARVIK_BUILD")) + "/dist/" + dll).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE);
    ResourceModule = module;
    LanguageId = languageid;
  }
  ~Language()
  {
    LanguageId = id;
    ResourceModule = GetModuleHandleA(nullptr);
    if (module) FreeLibrary(module);
  }
};

STRING Field(const char* texts, int i) { return STRING(texts).Token(i, "|"); }

TEST(MailDialog, UserEditsAndSends)
{
  Language english(9, "setupenglish.dll");
  ASSERT_NE(english.module, nullptr);
  std::string subject = Unique("Edited subject");
  EMAIL mail("", "maker@example.com", "Original subject", "A notice from the user.", Plain("plain").c_str());
  std::string status, cancel, readonlyto;
  CLOSESEEN closed;
  HWND dialog = nullptr;
  Driver d;
  d.steps = {
      [&] {
        if (!(dialog = Window("Mail caption"))) return false;
        readonlyto = (GetWindowLongA(GetDlgItem(dialog, IDC_MAIL_TO), GWL_STYLE) & ES_READONLY) ? "read-only" : "editable";
        cancel = Text(GetDlgItem(dialog, IDCANCEL));
        SetDlgItemTextA(dialog, IDC_MAIL_FROM, "A User <user@example.org>");
        SetDlgItemTextA(dialog, IDC_MAIL_SUBJECT, subject.c_str());
        Press(dialog, IDC_MAIL_SEND);
        return true;
      },
      [&] {
        HWND box = Window("Internet Connection");
        if (!box || BoxText(box) != "Please press OK when an Internet connection is available") return false;
        Press(box, IDOK);
        return true;
      },
      [&] {
        HWND box = Window("Mail caption");
        if (!box || box == dialog) return false;
        status = Text(GetDlgItem(dialog, IDC_MAIL_STATUS));
        if (BoxText(box) != "Your mail has been sent. Thank you!") return false;
        Press(box, IDOK);
        return true;
      },
      CloseStep(dialog, closed),
  };
  Drive(d);
  EXPECT_EQ(mail.ShowDialog(IDD_MAIL, "Mail caption"), 1);
  EXPECT_FALSE(d.gaveup) << "stopped at step " << d.next;
  EXPECT_EQ(readonlyto, "read-only");
  EXPECT_EQ(cancel, "Cancel");
  EXPECT_EQ(status, "Your mail has been sent. Thank you!");
  EXPECT_FALSE(closed.sendenabled);
  EXPECT_EQ(closed.label, "Done");
  std::string got = Received(subject);
  ASSERT_NE(got, "");
  EXPECT_EQ(Field(got, "From"), "A User <user@example.org>");
  EXPECT_EQ(Field(got, "To"), "maker@example.com");
  EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex("A notice from the user.\r\n\r\n"));
}

TEST(MailDialog, UnreachableServerInTheDialogsLanguage)
{
  Language german(7, "setupgerman.dll");
  ASSERT_NE(german.module, nullptr);
  // A port nobody listens on: the connection is refused at once.
  std::string host = "127.0.0.1:" + std::to_string(loopback::ClosedPort());
  EMAIL mail("", "maker@example.com", "Betreff", "Eine Nachricht.", host.c_str());
  std::string status, error, cancel;
  CLOSESEEN closed;
  HWND dialog = nullptr;
  const char* texts = MailTexts();
  Driver d;
  d.steps = {
      [&] {
        if (!(dialog = Window("Nachricht"))) return false;
        cancel = Text(GetDlgItem(dialog, IDCANCEL));
        Press(dialog, IDC_MAIL_SEND);
        return true;
      },
      [&] {
        HWND box = Window("Internet Verbindung");
        if (!box) return false;
        Press(box, IDOK);
        return true;
      },
      [&] {
        HWND box = Window("Nachricht");
        if (!box || box == dialog) return false;
        error = BoxText(box);
        status = Text(GetDlgItem(dialog, IDC_MAIL_STATUS));
        Press(box, IDOK);
        return true;
      },
      CloseStep(dialog, closed),
  };
  Drive(d);
  EXPECT_EQ(mail.ShowDialog(IDD_MAIL, "Nachricht"), 0);
  EXPECT_FALSE(d.gaveup) << "stopped at step " << d.next;
  EXPECT_EQ(cancel, "Abbruch");
  EXPECT_EQ(status, "Fehler: Connection refused");
  STRING expected = Field(texts, 5);
  expected.Replace("$error", "Connection refused");
  EXPECT_EQ(error, Bytes(expected));
  EXPECT_TRUE(closed.sendenabled);
  EXPECT_EQ(closed.label, "Fertig");
}

TEST(MailDialog, ShortBodyIsNotSent)
{
  Language english(9, "setupenglish.dll");
  ASSERT_NE(english.module, nullptr);
  std::string subject = Unique("Short");
  EMAIL mail("", "maker@example.com", subject.c_str(), "long enough", Plain("plain").c_str());
  CLOSESEEN closed;
  HWND dialog = nullptr;
  Driver d;
  d.steps = {
      [&] {
        if (!(dialog = Window("Mail"))) return false;
        SetDlgItemTextA(dialog, IDC_MAIL_BODY, "abc");
        Press(dialog, IDC_MAIL_SEND);
        return true;
      },
      // A box asking for the connection would hold the dialog: the driver would give up.
      CloseStep(dialog, closed),
  };
  Drive(d);
  EXPECT_EQ(mail.ShowDialog(IDD_MAIL, "Mail"), 0);
  EXPECT_FALSE(d.gaveup) << "stopped at step " << d.next;
  EXPECT_FALSE(closed.sendenabled);
  EXPECT_EQ(closed.label, "Done");
  EXPECT_EQ(Received(subject, 500), "");
}

// --- logging -----------------------------------------------------------------------

// The bytes as a data dump writes them: "%02x " each.
std::string Dumped(const std::string& bytes)
{
  std::string out;
  char pair[4];
  for (unsigned char c : bytes) {
    wsprintfA(pair, "%02x ", c);
    out += pair;
  }
  return out;
}

TEST(MailLog, NoSecretInTheLog)
{
  testing_util::InFolder here(testing_util::CurrentDirectory());
  LogSwitch("/LOGIT:maillog.log");
  LogSwitch("/LOG:2147483647");
  const std::string password = "Secret-Pa55word!";
  struct Case {
    const char* kind;
    bool named;
  } cases[] = {{"plain", false}, {"tls", true}};
  for (const Case& c : cases) {
    EMAIL mail("me@example.org", "to@example.com", Unique("logged").c_str(), "Body text",
               (c.named ? Named(c.kind) : Plain(c.kind)).c_str());
    mail.AuthUser = "mailuser";
    mail.AuthPassword = password.c_str();
    char reply[256];
    EXPECT_EQ(mail.Send(reply), 1) << c.kind << ": " << reply;
  }
  LogSwitch("/LOGITCLOSE");
  std::string log = testing_util::ReadBytes("maillog.log");
  ASSERT_NE(log.find("TCPIPIO::SEND"), std::string::npos) << "data dumps were not on";
  ASSERT_NE(log.find("TCP::WriteCmd ******"), std::string::npos);
  std::string encoded = Bytes(Make(password).ToBase64(0));
  for (const std::string& secret : {password, encoded, Dumped(password), Dumped(encoded)})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // The challenge-response answer is the user and a digest that would let the
  // password be guessed offline: it is not logged either.
  size_t at = 0;
  while ((at = log.find("TCP::WriteCmd ", at)) != std::string::npos) {
    size_t end = log.find("\r\n", at);
    std::string cmd = log.substr(at + 14, end - at - 14);
    STRING decoded = Make(cmd).FromBase64();
    EXPECT_EQ(Bytes(decoded).find("mailuser "), std::string::npos) << cmd;
    at = end;
  }
}

} // namespace

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "email_test"); }
