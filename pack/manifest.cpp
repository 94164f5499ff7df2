/*
 * Builds the three YAML texts that describe a one-file setup to the Windows package manager and
 * writes them to disk. Each text is one string made of a common head, its own fields and a common
 * tail, and the texts taken from the MANIFEST pass through Quoted on the way. WriteManifest does
 * not call ManifestProblem, so a caller has to ask that first. The paths come from ManifestFiles
 * alone, which lets a caller know them before anything is written. FileSha256 stands apart and
 * supplies a hash for the caller to put into the MANIFEST.
 */
#include "manifest.h"

#include <windows.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "installscope.h"
#include "osys.h"
#include "setupstate.h"
#include "strings.h"
#include "utf8path.h"

namespace {

// Tail puts this into all three files, so they cannot disagree about it.
const char* const ManifestVersion = "1.10.0";

// What the package manager makes of the exit codes of an unattended run.
const struct {
  int Code;
  // Goes into the YAML without Quoted, so it has to stay a plain word.
  const char* Response;
} kReturnCodes[] = {
    {SETUPEXIT_NOCONFIG, "contactSupport"},   {SETUPEXIT_DESTINATION, "invalidParameter"},
    {SETUPEXIT_EXTRACTION, "contactSupport"}, {SETUPEXIT_REMOVALKEY, "contactSupport"},
    {SETUPEXIT_CANCELLED, "cancelledByUser"}, {SETUPEXIT_RUNNING, "installInProgress"},
    {SETUPEXIT_DAMAGED, "contactSupport"},    {SETUPEXIT_RESTART, "rebootRequiredToFinish"},
};

// A YAML double-quoted scalar: any text stays a text.
std::string Quoted(const std::string& text)
{
  std::string out = "\"";
  // The bytes are read as unsigned because a UTF-8 byte such as 0xC3 would be negative as a signed
  // char, fall below 0x20 and be escaped. As it is, bytes from 0x80 up pass unchanged, while a tab
  // becomes \x09.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Head(const MANIFEST& m)
{
  // Literals with no + between them are joined at compile time, so the line end after a value and
  // the key below it are one piece.
  return "# Written by setup-pack for the one-file setup.\n"
         "PackageIdentifier: " + Quoted(m.Identifier) + "\n"
         "PackageVersion: " + Quoted(m.Version) + "\n";
}

std::string Tail(const char* type) { return std::string("ManifestType: ") + type + "\nManifestVersion: " + ManifestVersion + "\n"; }

std::string VersionManifest(const MANIFEST& m)
{
  return Head(m) + "DefaultLocale: " + Quoted(m.Locale) + "\n" + Tail("version");
}

// One installer of the one file, for every user or for the current user alone.
std::string Installer(const MANIFEST& m, bool peruser)
{
  // Each block is an item of the Installers list: the dash starts the line and the item's fields
  // are indented by two blanks to belong to it. Both scopes name the same file and hash.
  std::string text = "- Architecture: x86\n"
                     "  InstallerType: exe\n"
                     "  Scope: " + std::string(peruser ? "user" : "machine") + "\n";
  // A run for every user starts itself elevated when it lacks the rights; one for the user never asks.
  if (!peruser) text += "  ElevationRequirement: elevatesSelf\n";
  text += "  InstallerUrl: " + Quoted(m.InstallerUrl) + "\n"
          "  InstallerSha256: " + Quoted(m.Sha256) + "\n"
          "  InstallModes:\n"
          "  - interactive\n"
          "  - silent\n"
          "  - silentWithProgress\n"
          "  InstallerSwitches:\n"
          "    Silent: /VERYSILENT\n"
          "    SilentWithProgress: /SILENT\n"
          // The package manager fills in the path and hands the line on as it
          // stands; setup.exe reads a word in quotes whole, but a quote inside a
          // word as an ordinary character, so the whole switch is quoted.
          "    InstallLocation: " + Quoted("\"/DIR:<INSTALLPATH>\"") + "\n"
          "    Log: " + Quoted("\"/LOGIT:<LOGPATH>\"") + "\n";
  // Given in every mode, the interactive one too: the wizard then does not ask.
  if (peruser) text += "    Custom: /CURRENTUSER\n";
  text += "  ExpectedReturnCodes:\n";
  for (const auto& r : kReturnCodes)
    text += "  - InstallerReturnCode: " + std::to_string(r.Code) + "\n    ReturnResponse: " + r.Response + "\n";
  text += "  UpgradeBehavior: install\n"
          "  ProductCode: " + Quoted(m.ProductCode) + "\n"
          "  AppsAndFeaturesEntries:\n"
          "  - DisplayName: " + Quoted(m.DisplayName) + "\n"
          "    Publisher: " + Quoted(m.Publisher) + "\n"
          "    DisplayVersion: " + Quoted(m.Version) + "\n"
          "    ProductCode: " + Quoted(m.ProductCode) + "\n";
  return text;
}

std::string InstallerManifest(const MANIFEST& m)
{
  std::string text = Head(m) + "Installers:\n";
  // Any scope but USER gets the machine block, and USER or BOTH gets the user block. BOTH
  // therefore yields two, machine first, and the list is never empty.
  if (m.Scope != SCOPESETTING_USER) text += Installer(m, false);
  if (m.Scope == SCOPESETTING_USER || m.Scope == SCOPESETTING_BOTH) text += Installer(m, true);
  return text + Tail("installer");
}

std::string LocaleManifest(const MANIFEST& m)
{
  return Head(m) + "PackageLocale: " + Quoted(m.Locale) + "\n" +
         "Publisher: " + Quoted(m.Publisher) + "\n"
         "PackageName: " + Quoted(m.Name) + "\n"
         "License: " + Quoted(m.License) + "\n"
         "ShortDescription: " + Quoted(m.ShortDescription) + "\n" + Tail("defaultLocale");
}

// Characters of a UTF-8 text (not bytes), as the package manager counts them.
size_t Length(const std::string& text) { return Utf8ToWide(text).size(); }

// A part of an identifier: 1 to 32 characters, none of them blank, "." or a path character.
bool IsIdentifierPart(const std::string& part)
{
  // An empty part comes from a dot at either end or from two dots in a row.
  if (part.empty() || Length(part) > 32) return false;
  // The identifier becomes part of a file name in ManifestFiles, so a path character here would
  // change where the files go.
  for (unsigned char c : part)
    if (c <= ' ' || c == 0x7F || std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
      return false;
  return true;
}

bool WriteText(const std::wstring& path, const std::string& text)
{
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  // CloseHandle stands first so that it runs even after a failed write; behind ok, the && would
  // skip it and leak the handle.
  return CloseHandle(file) && ok;
}

} // namespace

// The first check that fails gives the message, so a caller sees one problem at a time.
std::string ManifestProblem(const MANIFEST& m)
{
  std::vector<std::string> parts;
  // For Publisher.Package the dot is found at 9, which gives the part from 0 to 8, and the search
  // goes on at 10. The last part is stored before the loop ends, so a text without a dot yields
  // one part and is refused by the count below.
  for (size_t start = 0;;) {
    size_t dot = m.Identifier.find('.', start);
    parts.push_back(m.Identifier.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  bool identifier = parts.size() >= 2 && parts.size() <= 8;
  for (const std::string& part : parts) identifier = identifier && IsIdentifierPart(part);
  if (!identifier)
    return "the package identifier `" + m.Identifier +
           "` must be two to eight parts joined by dots (Publisher.Package), each of 1 to 32 characters "
           "without blanks or \\/:*?\"<>|";
  std::string scheme = m.InstallerUrl.substr(0, m.InstallerUrl.find("://"));
  if ((CompareNoCase(scheme.c_str(), "https", 1) != 0 && CompareNoCase(scheme.c_str(), "http", 1) != 0) ||
      m.InstallerUrl.size() <= scheme.size() + 3 || Length(m.InstallerUrl) > 2048 ||
      m.InstallerUrl.find_first_of(" \t\r\n") != std::string::npos)
    return "the installer address `" + m.InstallerUrl + "` must be an http:// or https:// address";
  if (Length(m.License) < 3 || Length(m.License) > 512) return "the licence must have 3 to 512 characters";
  if (Length(m.ShortDescription) < 3 || Length(m.ShortDescription) > 256)
    return "the short description must have 3 to 256 characters";
  bool locale = !m.Locale.empty() && m.Locale.size() <= 20 && isalpha(static_cast<unsigned char>(m.Locale[0]));
  // The locale also goes into a file name, and letters, digits and hyphens cannot lead out of the
  // folder.
  for (char c : m.Locale) locale = locale && (isalnum(static_cast<unsigned char>(c)) || c == '-');
  if (!locale) return "the locale `" + m.Locale + "` must be a language tag such as en-US";
  return "";
}

std::vector<std::string> ManifestFiles(const std::string& folder, const MANIFEST& manifest)
{
  std::string name = folder + "\\" + manifest.Identifier;
  // WriteManifest pairs these paths with its texts by index, so the order has to stay version,
  // installer, locale.
  return {name + ".yaml", name + ".installer.yaml", name + ".locale." + manifest.Locale + ".yaml"};
}

bool WriteManifest(const std::string& folder, const MANIFEST& manifest, std::string& error)
{
  // The result is not looked at because the folder may exist already; if it could not be made, the
  // first WriteText fails and reports it. Only the last level of the path is made.
  CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr);
  std::vector<std::string> paths = ManifestFiles(folder, manifest);
  const std::string texts[] = {VersionManifest(manifest), InstallerManifest(manifest), LocaleManifest(manifest)};
  for (size_t i = 0; i < paths.size(); i++) {
    if (!WriteText(Utf8ToWide(paths[i]), texts[i])) {
      // Files written before the failing one stay on disk; removing them is left to the caller.
      error = "cannot write " + paths[i] + ": " + static_cast<const char*>(OSYS::GetErrorText(OSYS_LASTERROR));
      return false;
    }
  }
  return true;
}

std::string FileSha256(const std::string& path)
{
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  // Zero marks a handle that was not obtained, which the release code below relies on.
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  bool ok = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
            CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
  std::vector<unsigned char> buffer(1 << 20);
  DWORD got = 0;
  // A read that succeeds with 0 bytes is the end of the file and leaves ok true, while a failed
  // read or hash step makes it false. A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB and then
  // the empty one.
  while (ok && (ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0) && got)
    ok = CryptHashData(hash, buffer.data(), got, 0) != 0;
  unsigned char digest[32];
  DWORD size = sizeof digest;
  ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest;
  // The hash belongs to the provider, so it is destroyed before the provider is released.
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  CloseHandle(file);
  if (!ok) return "";
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    // Two digits with a leading zero, so that byte 0x0A gives "0A" and 32 bytes give 64 digits.
    snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}
