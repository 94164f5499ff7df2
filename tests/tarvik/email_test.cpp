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

#include "crypto.h"
#include "email.h"
#include "email2.h"
#include "lang/langids.h"
#include "mail/host.h"
#include "mail/loopback.h"
#include "ovalo.h"
#include "tcpio.h"
#include "testing.h"

namespace {

using testing_util::Bytes;
using testing_util::HostPath;
using testing_util::Make;

// The folder shared with the mail servers: it holds the ports file, the authority's certificate
// and the mails they saved. An unset TARVIK_MAIL gives "", because a std::string must not be built
// from the null that getenv returns.
std::string MailFolder() { return getenv("TARVIK_MAIL") ? getenv("TARVIK_MAIL") : ""; }

// Filled once in Environment::SetUp and only looked up after that, so no address can be built
// before the tests start.
std::map<std::string, int> Ports;

int Port(const std::string& kind) { return Ports[kind]; }
std::string Plain(const std::string& kind) { return "127.0.0.1:" + std::to_string(Port(kind)); }
// Certificates name hosts, not addresses.
std::string Named(const std::string& kind) { return "localhost:" + std::to_string(Port(kind)); }

// Googletest calls SetUp once, after all static initialization and before the first test, so the
// tests find the ports and the trusted authority in place.
class Environment : public ::testing::Environment {
  void SetUp() override
  {
    // The file is a run of blank-separated pairs, a kind and its port; reading ends at the end of
    // the text or at the first pair that has no number.
    std::istringstream ports(testing_util::ReadBytes(HostPath(MailFolder() + "/ports")));
    std::string kind;
    int port;
    while (ports >> kind >> port) Ports[kind] = port;
    // The test prefix trusts the servers' authority, as a user's system trusts real ones.
    std::string ca = testing_util::ReadBytes(HostPath(MailFolder() + "/ca.der"));
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    ASSERT_NE(root, nullptr);
    // REPLACE_EXISTING lets a repeated run succeed when the certificate is already in the store. A
    // missing ca.der arrives here as an empty string and fails the assertion, so the TLS tests do
    // not have to explain it.
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca.data()),
                                                 static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
  }
};
// The variable exists for its initializer, which registers the environment before main runs.
// Googletest takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Subjects unique to this run, so that a test finds its own message.
std::string Unique(const std::string& text)
{
  // The process id separates runs that share the mail folder, the serial number separates calls
  // within a run: "Plain" may become "Plain 4711-2". An empty text gives " 4711-3", which can be
  // appended to another string.
  static int serial = 0;
  return text + " " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
}

// What the server read in the message with this subject; "" when none arrived.
std::string Received(const std::string& subject, int waitms = 5000)
{
  std::string folder = HostPath(MailFolder() + "/mail");
  // The folder is searched before the time limit is checked, so even a limit of 0 looks once; 300
  // looks four times, at 0, 100, 200 and 300 ms. A test that expects no mail waits the whole
  // limit, so it passes a short one.
  for (int waited = 0;; waited += 100) {
    for (const std::string& name : testing_util::List(folder, "*.txt")) {
      std::string text = testing_util::ReadBytes(folder + "\\" + name);
      // The line breaks on both sides make the subject match as a whole line; without the second
      // one, a subject ending in "-1" would also find the mail whose subject ends in "-12".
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
  // A key counts only at the start of a line, so that text inside another line's value is not
  // taken for it. The result names the missing key, which makes the failed comparison readable.
  if (at == std::string::npos || (at > 0 && summary[at - 1] != '\n')) return "<missing " + key + ">";
  size_t end = summary.find('\n', at);
  // On a last line without a line break, end is npos; the count is then still larger than the
  // rest, and substr stops at the end of the text.
  return summary.substr(at + key.size() + 2, end - at - key.size() - 2);
}

// Bodies are compared in hex, the form used in the server's partN lines, so line breaks and zero
// bytes neither split a summary line nor vanish from a failure message.
std::string Hex(const std::string& bytes) { return Bytes(Make(bytes).ToHex()); }

// A line holding a single dot ends the message in SMTP, so the sender has to double leading dots
// and the server removes the extra one. The body would be cut after "Line one" without that, and
// "..two" would lose a dot.
TEST(SmtpDelivery, TwoAttachmentsAndDotLines)
{
  std::string subject = Unique("Two attachments");
  EMAIL mail("Sender Name <sender@example.org>", " to@example.com ", subject.c_str(),
             "Line one\n.\n..two\nlast", Plain("plain").c_str());
  std::string binary;
  // Gives 768 bytes, each byte value three times since the cast keeps the low eight bits. Zero
  // bytes and lone CR and LF are among them, which only a proper transfer encoding brings through
  // unchanged.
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
  // The envelope sender is expected to be the recipient's address, while the From header keeps the
  // sender given to the constructor. The blanks around the recipient must be gone in both the
  // envelope and the header.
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
  // The line break is expected to be dropped, which leaves the rest of the value directly behind
  // the subject. Finding the mail under this joined subject is already half of the test; the
  // search for "\nBcc" below is the other half.
  std::string got = Received(subject + "Bcc: victim@example.net");
  ASSERT_NE(got, "");
  EXPECT_EQ(Field(got, "From"), "anonymous");
  EXPECT_EQ(Field(got, "MIME-Version"), "<none>");
  EXPECT_EQ(Field(got, "Content-Type"), "<none>");
  // A message without attachments arrives with two line ends behind its body, the first part of a
  // multipart message with one. The expectations for plain bodies in the other tests follow the
  // same rule.
  EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex("Just text.\r\n\r\n"));
  EXPECT_EQ(got.find("\nBcc"), std::string::npos);
}

TEST(SmtpDelivery, TextsBeyondAscii)
{
  // Texts in the system's code page (Western here): encoded words in the
  // headers, quoted-printable in the body, so that 7-bit mail carries them.
  const std::string ansi = "Gr\xfc\xdf" "e aus K\xf6ln", utf8 = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
  // The literal is split after \xdf because a hex escape takes every hex digit that follows, and
  // the "e" is one. The "=" has to be escaped itself in quoted-printable, and the 90 umlauts
  // become 270 characters, far beyond its limit of 76 a line, so soft line breaks are needed.
  std::string body = "Sch\xf6ne Gr\xfc\xdf" "e = 100%\n.\n" + std::string(90, '\xe4') + "\ntrailing blank ";
  for (bool attachment : {false, true}) {
    SCOPED_TRACE(attachment ? "with attachment" : "plain");
    // Begins with a blank and is appended to both spellings of the subject: the code page text
    // that is sent and the UTF-8 text that is looked up.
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
    // The expected text has CR LF line ends and lacks the blank at the end of the body.
    std::string sent = "Sch\xf6ne Gr\xfc\xdf" "e = 100%\r\n.\r\n" + std::string(90, '\xe4') + "\r\ntrailing blank\r\n";
    EXPECT_EQ(Field(got, "part0"), "text/plain - " + Hex(attachment ? sent : sent + "\r\n"));
  }
}

TEST(SmtpDelivery, AuthenticationAndTls)
{
  // Each row is one login attempt. The rows with result 0 leave auth and tls null, since the loop
  // goes on to the next row before it compares them.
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
    // The reply is filled on failure too, with either the server's answer, such as 535, or the
    // client's own message when it broke off itself. Only the beginning is compared, because the
    // rest may vary.
    EXPECT_EQ(std::string(reply).substr(0, strlen(c.reply)), c.reply) << reply;
    // A refused mail must not turn up at all, and proving that takes the full wait, hence 300 ms
    // instead of 5000.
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
    // The third value is the day of the week, and it is 0, Sunday, in every row although the
    // expected texts say Fri and Thu. DateText therefore has to work the day out from the date.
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
  // File names count as part of the message too. The first name contains the default boundary, so
  // one underscore is appended; the second name contains that longer boundary, so another follows.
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
  // Timer ticks the current step has waited, set back to 0 when it succeeds. At 50 ms a tick,
  // passing 600 means about 30 s for one step, not for the whole test.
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
  // "#32770" is the window class of dialogs and message boxes alike. Requiring visibility skips a
  // dialog that is created but not shown yet; returning FALSE then ends the enumeration at the
  // first match.
  if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd) && f->caption == text) {
    f->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Null when no such window is open yet, which a step takes as a reason to wait. A box with the
// same caption as its dialog cannot be told apart here, so the steps compare the handle with the
// dialog's.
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
  // A message box holds its icon in a static control as well; leaving out icons and empty controls
  // makes the first remaining one the text.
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
  // Posted, not sent: the click may open another modal box, and a sent message would return only
  // after that box is closed. The step would then never finish, and the step that closes the box
  // would never get its turn.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

BOOL CALLBACK CloseDialog(HWND hwnd, LPARAM)
{
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
    // A box with only an OK button answers to the first message, the mail dialog closes on the
    // second. TRUE lets the enumeration reach every open dialog.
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
  // A step that returns false is called again at the next tick, so it must not press anything
  // before its condition holds.
  if (d->steps[d->next]()) {
    d->next++;
    d->ticks = 0;
  } else if (++d->ticks > 600) {
    // The step number stays where it is, so the test can name the step it stopped at, and further
    // ticks go on closing whatever dialog is still open.
    d->gaveup = true;
    EnumThreadWindows(GetCurrentThreadId(), CloseDialog, 0);
  }
}

void Drive(Driver& d)
{
  Current = &d;
  // Has to run before ShowDialog, which does not return until the dialog is closed. Without a
  // window the system chooses the timer's id, and DriverTick gets it as a parameter to stop the
  // timer with.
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
  // Both are captured by reference: the dialog handle is still null when the step is made and is
  // set by the first step. The variables must therefore outlive the run.
  return [&dialog, &seen] {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDCANCEL))) return false;
    // Read before the button is pressed, because the controls are gone once the dialog closes.
    seen.sendenabled = IsWindowEnabled(GetDlgItem(dialog, IDC_MAIL_SEND)) != 0;
    seen.label = Text(GetDlgItem(dialog, IDCANCEL));
    Press(dialog, IDCANCEL);
    return true;
  };
}

// Switches the program's texts and dialogs to a language DLL for the length of a test. It has to
// be declared before the dialog is opened and outlive it.
struct Language {
  int id;
  HMODULE module;
  explicit Language(int languageid, const char* dll) : id(LanguageId)
  {
    // Loaded as a data file, the DLL only supplies resources and none of its code runs.
    // TARVIK_BUILD must be set; a failed load leaves module null, which the tests assert on first.
    module = LoadLibraryExA(HostPath(std::string(getenv("TARVIK_BUILD")) + "/dist/" + dll).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE);
    ResourceModule = module;
    LanguageId = languageid;
  }
  ~Language()
  {
    LanguageId = id;
    // Points back at the program before the DLL is released, so that ResourceModule never refers
    // to an unloaded module.
    ResourceModule = GetModuleHandleA(nullptr);
    if (module) FreeLibrary(module);
  }
};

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
        // The result box has the dialog's caption, so finding the dialog itself means that the box
        // is not there yet.
        if (!box || box == dialog) return false;
        status = Text(GetDlgItem(dialog, IDC_MAIL_STATUS));
        if (BoxText(box) != "Your mail has been sent. Thank you!") return false;
        Press(box, IDOK);
        return true;
      },
      CloseStep(dialog, closed),
  };
  Drive(d);
  // Blocks until the dialog is closed; the steps above run inside it from the timer. The result is
  // 1 only when the mail went out.
  EXPECT_EQ(mail.ShowDialog(IDD_MAIL, "Mail caption"), 1);
  EXPECT_FALSE(d.gaveup) << "stopped at step " << d.next;
  EXPECT_EQ(readonlyto, "read-only");
  EXPECT_EQ(cancel, "Cancel");
  EXPECT_EQ(status, "Your mail has been sent. Thank you!");
  // After success Send stays disabled, so the same mail cannot go out twice. The failure test
  // expects it enabled again for another try, while the closing button changes its label in both.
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
  loopback::RefusingPort refusing;
  std::string host = refusing.Address();
  EMAIL mail("", "maker@example.com", "Betreff", "Eine Nachricht.", host.c_str());
  std::string status, error, cancel;
  CLOSESEEN closed;
  HWND dialog = nullptr;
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
  // The system's error text stays in English inside the German sentence; only the text around it
  // comes from the language DLL.
  EXPECT_EQ(error, "Es ist ein Fehler aufgetreten (Connection refused). Bitte versuchen Sie es noch einmal oder "
                   "schicken Sie den Text per Post, Fax oder mit Ihrem eigenen eMail Programm.");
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
        // Replaces the body that was long enough, so the check has to use the dialog's current
        // text and not the one given to EMAIL.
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

const std::string User = "mailuser", Password = "Secret-Pa55word!";

// One SMTP reply, its continuation lines read past; the last line.
std::string SmtpReply(TCPIPIO& io)
{
  char line[512] = "";
  // In "250-SIZE" the dash announces another line, in "250 OK" the blank marks the last one. The
  // length test keeps a short line from being judged by a dash left over from a longer one before
  // it.
  while (TCP::ReadLine(&io, line, sizeof line, 5000) && strlen(line) >= 4 && line[3] == '-') {
  }
  return line;
}

// PASS through the line helper, to a loopback server in the clear or to the
// TLS server after STARTTLS; the answer shows that the password arrived.
void WritePass(bool tls)
{
  loopback::Server plain([](loopback::Connection& c) {
    std::string line;
    c.ReadLine(line);
    c.Send(line == "PASS " + Password ? "+OK\r\n" : "-ERR\r\n");
  });
  TCPIPIO io("", "", "");
  ASSERT_TRUE(io.MakeCall(tls ? Named("tls").c_str() : plain.Address().c_str())) << Bytes(io.GetInfo("LastErrorString"));
  if (tls) {
    ASSERT_EQ(SmtpReply(io).substr(0, 3), "220");
    // WriteCmd gets no reply buffer here, so that SmtpReply can read the answer: EHLO is answered
    // with several lines, and one left unread would be taken for the answer to STARTTLS.
    TCP::WriteCmd(&io, "EHLO example.com", nullptr, 0, 0);
    ASSERT_EQ(SmtpReply(io).substr(0, 3), "250");
    TCP::WriteCmd(&io, "STARTTLS", nullptr, 0, 0);
    ASSERT_EQ(SmtpReply(io).substr(0, 3), "220");
    ASSERT_TRUE(io.StartTls("localhost", 15000)) << Bytes(io.GetInfo("LastErrorString"));
  }
  char reply[512] = "";
  EXPECT_EQ(TCP::WriteCmd(&io, ("PASS " + Password).c_str(), reply, sizeof reply, 5000), 1);
  // The mail server does not know the command: it answers all the same.
  EXPECT_EQ(std::string(reply).substr(0, 3), tls ? "500" : "+OK") << reply;
}

// A mail with authentication; result and reply as expected.
void SendAuthenticated(const char* kind, bool named, int result, const char* reply)
{
  EMAIL mail("me@example.org", "to@example.com", Unique("logged").c_str(), "Body text",
             (named ? Named(kind) : Plain(kind)).c_str());
  mail.AuthUser = User.c_str();
  mail.AuthPassword = Password.c_str();
  char got[256];
  EXPECT_EQ(mail.Send(got), result) << got;
  EXPECT_EQ(std::string(got).substr(0, strlen(reply)), reply);
}

// Every write that carries an authentication secret.
struct SECRETWRITE {
  const char* name;
  std::function<void()> run;
  // The user name and the password of AUTH LOGIN are two writes, hence 2; the CRAM-MD5 answer and
  // PASS are one each. The refused login sends no secret and counts 0.
  int masked; // writes whose data dump must be masked
} SecretWrites[] = {
    {"PASS through TCP::WriteCmd in the clear", [] { WritePass(false); }, 1},
    {"PASS through TCP::WriteCmd over STARTTLS", [] { WritePass(true); }, 1},
    // The client refuses to send the password where anyone on the way could read it.
    {"AUTH LOGIN in the clear",
     [] { SendAuthenticated("loginonly", false, 0, "The server offers the password login only without encryption"); }, 0},
    {"AUTH LOGIN over STARTTLS", [] { SendAuthenticated("tls", true, 1, "250"); }, 2},
    {"AUTH CRAM-MD5 in the clear", [] { SendAuthenticated("plain", false, 1, "250"); }, 1},
    {"AUTH CRAM-MD5 over STARTTLS", [] { SendAuthenticated("tlscram", true, 1, "250"); }, 1},
};

// Run by NoSecretInAnyCategory in a process of its own for each log category,
// since switching categories on only ever grows the level mask.
TEST(MailLog, SecretWritesWithTheLogOn)
{
  const char* mask = getenv("TARVIK_LOGMASK");
  const char* file = getenv("TARVIK_LOGFILE");
  // In a normal run the variables are unset and the test is skipped; only the child process
  // started with them does the work.
  if (!mask || !file) GTEST_SKIP() << "run by MailLog.NoSecretInAnyCategory";
  LogSwitch(("/LOGIT:" + std::string(file)).c_str());
  // The mask "0" turns no category on, which leaves the plain log lines.
  if (atol(mask)) LogSwitch(("/LOG:" + std::string(mask)).c_str());
  for (const SECRETWRITE& w : SecretWrites) {
    SCOPED_TRACE(w.name);
    w.run();
  }
  LogSwitch("/LOGITCLOSE");
}

// Runs this program with a gtest filter and waits for it; its exit code.
DWORD RunChild(const std::string& filter)
{
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = "\"" + std::string(self) + "\" --gtest_filter=" + filter;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // The child inherits the standard handles, so its test output appears together with the
  // parent's.
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  // The child also inherits the environment, which is how the log mask and file name reach it. The
  // codes 9999 for a failed start and 9998 for no result within 240 s differ from 0, so the caller
  // reports both.
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 9999;
  DWORD code = 9998;
  if (WaitForSingleObject(pi.hProcess, 240000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

// The bytes as a data dump writes them: "%02x " each.
std::string Dumped(const std::string& bytes)
{
  std::string out;
  char pair[4];
  // Going through unsigned char matters: a negative char such as 0xe4 would print as ffffffe4 and
  // overrun the four bytes of pair, which hold two digits, a blank and the end mark.
  for (unsigned char c : bytes) {
    wsprintfA(pair, "%02x ", c);
    out += pair;
  }
  return out;
}

std::string Lower(std::string text)
{
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Base64(const std::string& text)
{
  std::string b = Bytes(Make(text).ToBase64(0));
  while (!b.empty() && b.back() == '=') b.pop_back();
  return b;
}

// The bytes of every data dump line ("    xx xx ..."), joined per writing
// thread, so that a secret split over two dump lines is found too.
std::vector<std::string> DumpedBytes(const std::vector<std::string>& lines)
{
  std::map<std::string, std::string> streams;
  for (const std::string& line : lines) {
    std::string message = testing_util::Message(line);
    // A dump line is four blanks and then three characters a byte, so its length leaves 1 when
    // divided by 3: two bytes make 10 characters. A masked line can pass this test by its length,
    // but the digit check below rejects it.
    if (message.compare(0, 4, "    ") != 0 || message.size() == 4 || message.size() % 3 != 1) continue;
    std::string bytes;
    bool hex = true;
    for (size_t i = 4; i < message.size() && hex; i += 3) {
      hex = isxdigit(static_cast<unsigned char>(message[i])) && isxdigit(static_cast<unsigned char>(message[i + 1])) &&
            message[i + 2] == ' ';
      if (hex) bytes += static_cast<char>(strtol(message.substr(i, 2).c_str(), nullptr, 16));
    }
    if (!hex) continue;
    size_t colon = line.find(':'), close = line.find(']');
    // The key is the thread field between the colon and the bracket of the line's prefix, so dumps
    // of threads that write at the same time do not mix.
    streams[line.substr(colon + 1, close - colon - 1)] += bytes;
  }
  std::vector<std::string> out;
  for (auto& s : streams) out.push_back(s.second);
  return out;
}

TEST(MailLog, NoSecretInAnyCategory)
{
  struct Category {
    const char* name;
    const char* mask;
    bool dumps; // data dumps are written
  } categories[] = {
      {"plain lines only", "0", false},
      {"every detail level, no category", "15", false},
      {"device input and output, ring buffers", "271", false},
      {"TCP/IP device with its data dumps", "527", true},
      {"every bit", "2147483647", true},
  };
  int maskedwrites = 0;
  // Adds up to 6 for the table above, the number of masked dumps expected from each category that
  // writes dumps.
  for (const SECRETWRITE& w : SecretWrites) maskedwrites += w.masked;
  for (const Category& c : categories) {
    SCOPED_TRACE(c.name);
    std::string file = testing_util::CurrentDirectory() + "\\maillog-" + c.mask + ".log";
    // A log left by an earlier run must not be read in place of this child's.
    DeleteFileA(file.c_str());
    SetEnvironmentVariableA("TARVIK_LOGMASK", c.mask);
    SetEnvironmentVariableA("TARVIK_LOGFILE", file.c_str());
    EXPECT_EQ(RunChild("MailLog.SecretWritesWithTheLogOn"), 0u) << "a secret-bearing write went wrong";
    // Removed again so that SecretWritesWithTheLogOn is still skipped if it runs later in this
    // process.
    SetEnvironmentVariableA("TARVIK_LOGMASK", nullptr);
    SetEnvironmentVariableA("TARVIK_LOGFILE", nullptr);
    std::string log = testing_util::ReadBytes(file);
    std::vector<std::string> lines = testing_util::Lines(log);
    // Shows that the log was really written and holds the command. The searches below would all
    // succeed on an empty file.
    ASSERT_NE(log.find("TCP::WriteCmd PASS ******\r\n"), std::string::npos);

    // The challenge-response answer is the user and a digest that would let
    // the password be guessed offline: the digest of every challenge logged
    // is a secret too.
    std::vector<std::string> secrets = {Password, User};
    for (const std::string& line : lines) {
      std::string message = testing_util::Message(line);
      const std::string challenge = "TCP::WriteCmd returned 334 ";
      if (message.compare(0, challenge.size(), challenge) != 0) continue;
      // The server's challenge is Base64 text; the client answers with the user name and the
      // HMAC-MD5 of the decoded challenge under the password. Computing the same digest here gives
      // the exact text that must not appear.
      STRING decoded = Make(message.substr(challenge.size())).FromBase64();
      std::string digest = Bytes(HmacMd5Hex(Make(Password), decoded));
      secrets.push_back(digest);
      secrets.push_back(User + " " + digest);
    }
    std::vector<std::string> dumped = DumpedBytes(lines);
    // Guards the searches in the dumped bytes in the same way: with no dump recognized, they would
    // pass without having looked at anything.
    EXPECT_EQ(dumped.empty(), !c.dumps);
    std::string lower = Lower(log);
    for (const std::string& secret : secrets) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(log.find(secret), std::string::npos);
      EXPECT_EQ(log.find(Base64(secret)), std::string::npos);
      EXPECT_EQ(log.find(Dumped(secret)), std::string::npos);
      EXPECT_EQ(lower.find(Lower(Bytes(Make(secret).ToHex()))), std::string::npos);
      for (const std::string& stream : dumped) {
        // The search for the dumped form in the log misses a secret that runs over the end of a
        // dump line; in the joined bytes it is in one piece.
        EXPECT_EQ(stream.find(secret), std::string::npos);
        EXPECT_EQ(stream.find(Base64(secret)), std::string::npos);
      }
    }
    // Whatever the encoding, no command logged decodes to the answer.
    for (const std::string& line : lines) {
      std::string message = testing_util::Message(line);
      if (message.compare(0, 14, "TCP::WriteCmd ") != 0) continue;
      // The Base64 form of a text depends on its position within the encoded data, so the searches
      // above can miss a secret in the middle. Decoding the whole command finds the user name at
      // any position.
      EXPECT_EQ(Bytes(Make(message.substr(14)).FromBase64()).find(User), std::string::npos) << message;
    }
    // Where the data is dumped, each secret write shows its length instead.
    int masked = 0;
    // The 7 are "PASS " and the CR LF: with the 16 characters of the password the line reads "
    // ****** (23 bytes)".
    std::string pass = "    ****** (" + std::to_string(Password.size() + 7) + " bytes)";
    bool passshown = false;
    for (const std::string& line : lines) {
      std::string message = testing_util::Message(line);
      if (message.compare(0, 12, "    ****** (") == 0) masked++;
      if (message == pass) passshown = true;
    }
    EXPECT_EQ(masked, c.dumps ? maskedwrites : 0) << "masked dumps";
    EXPECT_EQ(passshown, c.dumps);
  }
}

} // namespace

// The child processes of RunChild start here too, and this value is the exit code the parent
// expects to be 0.
int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "email_test"); }
