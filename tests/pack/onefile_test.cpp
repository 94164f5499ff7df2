// The packager's one-file step: the one file written from a shipment folder
// and read back by the installer's own shipment (payload, archives in place,
// the program without it, a valid CheckSum), what it refuses, signing with
// the host's osslsigncode and a certificate made at build time, the manifest's
// files and values, and the options of the command line.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "installscope.h"
#include "manifest.h"
#include "onefile.h"
#include "packoptions.h"
#include "peimage.h"
#include "shipment.h"
#include "sign.h"
#include "testing.h"

using namespace testing_util;

namespace {

std::string Fixture(const std::string& name) { return BuildPath("fixtures/" + name); }

// A finished shipment folder: setup.exe as built, a library, setup.cfg, both archives and a price list.
class SHIPMENTFOLDER {
public:
  // Dir stays above Folder: members are initialised in the order of their declaration, and
  // Folder's initialiser already calls Dir.Make.
  TempDir Dir{"onefile"};
  std::string Folder = Dir.Make("ship");

  SHIPMENTFOLDER()
  {
    // The results of the copies are not looked at here. A file the build has not made shows up
    // later, when WriteOneFile fails or a comparison differs.
    CopyFileA(BuildPath("dist/setup.exe").c_str(), (Folder + "\\setup.exe").c_str(), FALSE);
    CopyFileA(BuildPath("dist/setupenglish.dll").c_str(), (Folder + "\\setupenglish.dll").c_str(), FALSE);
    CopyFileA(Fixture("onefile/setup.fil").c_str(), (Folder + "\\setup.fil").c_str(), FALSE);
    // One fixture serves as both archives, so what a test finds in setup.fil holds for custom.fil
    // too.
    CopyFileA(Fixture("onefile/setup.fil").c_str(), (Folder + "\\custom.fil").c_str(), FALSE);
    // The settings file is 4030 bytes, nearly all of them one repeated character, which deflates
    // to almost nothing. That leaves room for the one file's own overhead in the size check of the
    // first test.
    WriteBytes(Folder + "\\setup.cfg", "AppName=One\r\nIniKey=OneKey\r\n" + std::string(4000, ';') + "\r\n");
    Dir.Make("ship\\prices");
    WriteBytes(Folder + "\\prices\\alpha.cfg", "Currency=EUR\r\n");
  }
};

// Takes the checksum of the whole file anew and compares it with the one stored in the PE header.
// The place of the field is passed on because a PE checksum counts its own four bytes as zero. A
// file that cannot be opened or read as a PE image counts as not valid.
bool ChecksumIsValid(const std::string& path)
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  PEIMAGE image;
  // The order of the two conditions matters: an invalid handle must not reach Read.
  bool read = file != INVALID_HANDLE_VALUE && image.Read(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!read) return false;
  std::string bytes = ReadBytes(path);
  PECHECKSUM checksum(image.ChecksumAt);
  checksum.Add(bytes.data(), bytes.size());
  unsigned stored;
  // The field is copied out rather than read through a cast pointer, since its offset in the
  // string promises no alignment.
  memcpy(&stored, bytes.data() + image.ChecksumAt, 4);
  return stored == checksum.Value();
}

TEST(OneFile, TheInstallerReadsWhatItWrites)
{
  SHIPMENTFOLDER ship;
  std::string out = ship.Dir / "product-setup.exe", error;
  ASSERT_TRUE(WriteOneFile(ship.Folder, out, ZIPOPTIONS(), error)) << error;
  // Both work files lie beside the target, so a successful run has to leave the target alone in
  // that place.
  EXPECT_FALSE(Exists(out + ".tmp"));
  EXPECT_FALSE(Exists(out + ".payload.tmp"));
  EXPECT_TRUE(ChecksumIsValid(out));

  SHIPMENT shipment;
  ASSERT_EQ(shipment.Open(out.c_str()), SHIPMENT::PAYLOAD);
  ZIPREADER archive;
  ASSERT_TRUE(shipment.OpenArchive(archive, "setup.fil"));
  // The count is that of the fixture setup.fil. A fixture made anew with other entries needs
  // another number here.
  EXPECT_EQ(archive.Entries().size(), 3u);
  // The same reader is opened again without being closed first, so this also shows that
  // OpenArchive can be called on a reader in use.
  ASSERT_TRUE(shipment.OpenArchive(archive, "custom.fil"));
  std::string copy = ship.Dir / "copy.cfg";
  ASSERT_TRUE(shipment.CopyFile("prices\\alpha.cfg", copy.c_str(), false));
  EXPECT_EQ(ReadBytes(copy), "Currency=EUR\r\n");
  // The target exists already from the copy before. The comparison below holds only if this call
  // replaces it whole, as the program is far longer than the price list.
  ASSERT_TRUE(shipment.CopyFile("setup.exe", copy.c_str(), false));
  // Compared with == inside EXPECT_TRUE, so that a difference does not print two whole programs.
  EXPECT_TRUE(ReadBytes(copy) == ReadBytes(BuildPath("dist/setup.exe")));
  shipment.Close();

  // Not bigger than what it holds: the archives are taken as they are, the rest deflated.
  size_t held = 0;
  // These six names are everything SHIPMENTFOLDER puts into the folder. A file added there belongs
  // in this list too, or the limit becomes tighter than the real content.
  for (const char* name : {"setup.exe", "setupenglish.dll", "setup.fil", "custom.fil", "setup.cfg", "prices\\alpha.cfg"})
    held += ReadBytes(ship.Folder + "\\" + name).size();
  EXPECT_LE(ReadBytes(out).size(), held);
}

// The good folder first gives a one-file setup, which is then put back into the folder as its
// setup.exe: a program that already carries a payload. The second case starts like a program but
// has no PE header. Both cases work on the same folder, and each overwrites setup.exe before it
// calls WriteOneFile.
TEST(OneFile, AProgramThatIsNotAsBuiltIsRefused)
{
  SHIPMENTFOLDER ship;
  std::string first = ship.Dir / "first.exe", out = ship.Dir / "second.exe", error;
  ASSERT_TRUE(WriteOneFile(ship.Folder, first, ZIPOPTIONS(), error)) << error;
  const struct {
    // Null means that no file is copied and the few bytes beginning with MZ are written instead.
    const char* Program;
    const char* Error;
  } cases[] = {
      {"first.exe", "setup.exe is not the program as built (it carries a payload or a signature)"},
      {nullptr, "setup.exe is no Win32 program"},
  };
  for (const auto& c : cases) {
    if (c.Program)
      CopyFileA((ship.Dir / c.Program).c_str(), (ship.Folder + "\\setup.exe").c_str(), FALSE);
    else
      WriteBytes(ship.Folder + "\\setup.exe", "MZ and nothing else of a program");
    // Emptied first, so that the text compared below comes from this call.
    error.clear();
    EXPECT_FALSE(WriteOneFile(ship.Folder, out, ZIPOPTIONS(), error));
    EXPECT_EQ(error, c.Error);
    // A refusal leaves neither the target nor its work file. As no case creates `out`, the check
    // stays meaningful for the second case.
    EXPECT_FALSE(Exists(out));
    EXPECT_FALSE(Exists(out + ".tmp"));
  }
}

// The certificate is fixed and only the key varies, so a test can pair the certificate with its
// own key or with a foreign one.
SIGNOPTIONS Signing(const char* key)
{
  SIGNOPTIONS sign;
  sign.Certificate = Fixture("signing/cert.pem");
  sign.Key = Fixture(std::string("signing/") + key);
  // Z: is the drive under which Wine shows the host's root, so this is /usr/bin/osslsigncode on
  // the host.
  sign.Signer = "Z:\\usr\\bin\\osslsigncode";
  sign.Description = "One";
  return sign;
}

// The failing attempt comes first and works on the same file as the good one. That shows a failed
// signing leaves a file that can still be signed.
TEST(OneFile, SignedTheFileStaysAOneFileSetup)
{
  if (!UnderWine()) GTEST_SKIP() << "the signer is the host's osslsigncode";
  SHIPMENTFOLDER ship;
  std::string out = ship.Dir / "signed.exe", error;
  ASSERT_TRUE(WriteOneFile(ship.Folder, out, ZIPOPTIONS(), error)) << error;
  std::string before = ReadBytes(out);

  // A key that does not belong to the certificate: the file stays as it was.
  EXPECT_FALSE(SignOneFile(out, Signing("other.pem"), error));
  // Only this part of the message is compared; the rest may hold what differs from host to host.
  EXPECT_NE(error.find("did not sign"), std::string::npos) << error;
  EXPECT_TRUE(ReadBytes(out) == before);

  error.clear();
  ASSERT_TRUE(SignOneFile(out, Signing("key.pem"), error)) << error;
  EXPECT_FALSE(Exists(out + ".signing"));
  EXPECT_FALSE(Exists(out + ".signing.log"));
  std::string bytes = ReadBytes(out);
  // An Authenticode signature is appended to the file, so it grows and no longer ends with the
  // bytes WriteOneFile wrote. The shipment must be found all the same, and the program copied out
  // of it must still be the one from the build.
  EXPECT_GT(bytes.size(), before.size());
  SHIPMENT shipment;
  EXPECT_EQ(shipment.Open(out.c_str()), SHIPMENT::PAYLOAD);
  std::string copy = ship.Dir / "copy.exe";
  ASSERT_TRUE(shipment.CopyFile("setup.exe", copy.c_str(), false));
  EXPECT_TRUE(ReadBytes(copy) == ReadBytes(BuildPath("dist/setup.exe")));
}

// The smallest set of values ManifestProblem accepts. The tests below start from a new copy and
// change only what they look at, so a message can come only from the changed field.
MANIFEST Good()
{
  MANIFEST m;
  m.Identifier = "Ovalo.FernleafNotes";
  m.InstallerUrl = "https://downloads.ovalo.example/fernleaf.exe";
  m.License = "Proprietary";
  m.ShortDescription = "Notes at hand.";
  return m;
}

TEST(OneFile, TheManifestTakesWhatThePackageManagerTakes)
{
  // The lengths lie one past their limits: nine parts against eight, 33 characters in a part
  // against 32, a licence of two characters against three, and a description of 257 against 256.
  // When a limit moves, its row has to move along.
  const struct {
    // A pointer to a member lets a row name the field it replaces, so one loop serves all of them.
    std::string MANIFEST::*Field;
    std::string Value;
    const char* Problem; // the start of the message; null: accepted
  } cases[] = {
      {&MANIFEST::Identifier, "Ovalo.Fernleaf.Notes", nullptr},
      {&MANIFEST::Identifier, "Ovalo", "the package identifier `Ovalo` must be two to eight parts"},
      {&MANIFEST::Identifier, "Ovalo..Notes", "the package identifier"},
      {&MANIFEST::Identifier, "Ovalo.Fern leaf", "the package identifier"},
      {&MANIFEST::Identifier, "Ovalo.Fern/leaf", "the package identifier"},
      {&MANIFEST::Identifier, "a.b.c.d.e.f.g.h.i", "the package identifier"},
      {&MANIFEST::Identifier, "Ovalo." + std::string(33, 'n'), "the package identifier"},
      {&MANIFEST::InstallerUrl, "http://downloads.ovalo.example/f.exe", nullptr},
      {&MANIFEST::InstallerUrl, "ftp://downloads.ovalo.example/f.exe", "the installer address"},
      {&MANIFEST::InstallerUrl, "https://", "the installer address"},
      {&MANIFEST::InstallerUrl, "https://downloads.ovalo.example/f 1.exe", "the installer address"},
      {&MANIFEST::License, "MI", "the licence must have 3 to 512 characters"},
      {&MANIFEST::ShortDescription, std::string(257, 'x'), "the short description must have 3 to 256 characters"},
      {&MANIFEST::Locale, "de-DE", nullptr},
      {&MANIFEST::Locale, "en_US", "the locale `en_US` must be a language tag"},
  };
  EXPECT_EQ(ManifestProblem(Good()), "");
  for (const auto& c : cases) {
    MANIFEST m = Good();
    m.*c.Field = c.Value;
    std::string problem = ManifestProblem(m);
    if (c.Problem)
      EXPECT_EQ(problem.rfind(c.Problem, 0), 0u) << c.Value << ": " << problem;
    else
      EXPECT_EQ(problem, "") << c.Value;
  }
}

TEST(OneFile, TheManifestFilesHoldTheValuesQuoted)
{
  TempDir dir("manifest");
  MANIFEST m = Good();
  m.Locale = "de-DE";
  m.Version = "2.0";
  m.Name = "Fernleaf \"Notes\"";
  m.DisplayName = "Fernleaf C:\\Notes";
  m.ProductCode = "FernleafNotes";
  m.Publisher = "Ovalo Software";
  m.License = "Line one\nline two";
  m.Sha256 = std::string(64, '0');
  std::string error;
  // The folder `out` does not exist yet, so WriteManifest has to make it.
  ASSERT_TRUE(WriteManifest(dir / "out", m, error)) << error;
  std::string version = ReadBytes(dir / "out\\Ovalo.FernleafNotes.yaml");
  std::string installer = ReadBytes(dir / "out\\Ovalo.FernleafNotes.installer.yaml");
  std::string locale = ReadBytes(dir / "out\\Ovalo.FernleafNotes.locale.de-DE.yaml");
  // Searched as one piece, so the three lines must also follow each other in this order.
  EXPECT_NE(version.find("DefaultLocale: \"de-DE\"\nManifestType: version\nManifestVersion: 1.10.0\n"),
            std::string::npos) << version;
  EXPECT_NE(installer.find("  InstallerSha256: \"" + m.Sha256 + "\"\n"), std::string::npos) << installer;
  // The four backslashes of the literal are two in the file, which YAML reads as one.
  EXPECT_NE(installer.find("  - DisplayName: \"Fernleaf C:\\\\Notes\"\n"), std::string::npos) << installer;
  // Both lines in one search tie the answer to this return code and not to another entry.
  EXPECT_NE(installer.find("  - InstallerReturnCode: 7\n    ReturnResponse: contactSupport\n"), std::string::npos);
  EXPECT_NE(locale.find("PackageName: \"Fernleaf \\\"Notes\\\"\"\n"), std::string::npos) << locale;
  EXPECT_NE(locale.find("License: \"Line one\\x0Aline two\"\n"), std::string::npos) << locale;
}

// The installers of the installer manifest: their scopes in order and the custom switch of each.
std::vector<std::string> InstallerScopes(const std::string& installer)
{
  std::vector<std::string> scopes;
  // Cuts the text at each architecture line; a piece runs up to the next such line or, for the
  // last installer, to the end.
  for (size_t at = installer.find("- Architecture: x86\n"); at != std::string::npos;
       at = installer.find("- Architecture: x86\n", at + 1)) {
    size_t end = installer.find("- Architecture: x86\n", at + 1);
    std::string one = installer.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t scope = one.find("  Scope: ");
    // 9 is the length of "  Scope: ", so the line "  Scope: user" gives "user". A piece without a
    // scope gives "?", which no expected row holds.
    std::string name = scope == std::string::npos ? "?" : one.substr(scope + 9, one.find('\n', scope) - scope - 9);
    size_t custom = one.find("    Custom: ");
    // 12 is the length of "    Custom: ". An installer for the user thus becomes "user
    // /CURRENTUSER", while one without a switch stays a bare "machine".
    if (custom != std::string::npos) name += " " + one.substr(custom + 12, one.find('\n', custom) - custom - 12);
    // A missing entry is written into the name, so it fails the comparison of scopes without a
    // check of its own.
    if (one.find("  AppsAndFeaturesEntries:\n  - DisplayName: ") == std::string::npos) name += " without entry";
    scopes.push_back(name);
  }
  return scopes;
}

TEST(OneFile, OneInstallerPerScopeTheProductAllows)
{
  // A product that allows both scopes gets two installers, the one for the machine first; the
  // order is part of what is compared.
  const struct {
    int Scope;
    std::vector<std::string> Installers;
  } rows[] = {
      {SCOPESETTING_MACHINE, {"machine"}},
      {SCOPESETTING_USER, {"user /CURRENTUSER"}},
      {SCOPESETTING_BOTH, {"machine", "user /CURRENTUSER"}},
  };
  for (const auto& row : rows) {
    // Made anew for each row, because all rows write the same file names.
    TempDir dir("scopes");
    MANIFEST m = Good();
    m.Version = "1.0";
    m.ProductCode = "FernleafNotes";
    m.Sha256 = std::string(64, 'A');
    m.Scope = row.Scope;
    std::string error;
    ASSERT_TRUE(WriteManifest(dir / "out", m, error)) << error;
    std::string installer = ReadBytes(dir / "out\\Ovalo.FernleafNotes.installer.yaml");
    EXPECT_EQ(InstallerScopes(installer), row.Installers) << installer;
  }
}

TEST(OneFile, TheSha256OfAFile)
{
  TempDir dir("sha");
  WriteBytes(dir / "abc", "abc");
  // The published test value for "abc", expected in capital hexadecimal digits.
  EXPECT_EQ(FileSha256(dir / "abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // A file that cannot be read gives an empty string, so it cannot be taken for an empty file,
  // which has a hash of its own.
  EXPECT_EQ(FileSha256(dir / "missing"), "");
}

TEST(OneFile, TheCommandLine)
{
  // Kept apart from the rows: the last part appends these to show that a complete set of manifest
  // options parses and where its values end up.
  std::vector<std::string> manifest = {"--manifest", "m", "--package-id", "Ovalo.Notes", "--installer-url",
                                       "https://x.example/n.exe", "--license", "Proprietary", "--description",
                                       "Notes at hand."};
  // Each failing row lacks or spoils one thing. The .PFX row needs no --key, unlike the .pem row,
  // and its capitals show that the case of the extension does not matter.
  const struct {
    std::vector<std::string> Args;
    const char* Error; // null: parses
  } rows[] = {
      {{"--onefile", "one.exe"}, nullptr},
      {{"--onefile", "one.exe", "--certificate", "c.pem", "--key", "k.pem", "--password-file", "p"}, nullptr},
      {{"--onefile", "one.exe", "--certificate", "c.PFX"}, nullptr},
      {{"--certificate", "c.pem", "--key", "k.pem"}, "signing and the manifest are for the one file: --onefile FILE"},
      {{"--onefile", "one.exe", "--key", "k.pem"}, "signing needs the certificate: --certificate FILE"},
      {{"--onefile", "one.exe", "--certificate", "c.pem"}, "the certificate c.pem holds no key: --key FILE"},
      {{"--onefile", "one.exe", "--manifest", "m"},
       "the manifest needs --manifest FOLDER, --package-id, --installer-url, --license and --description"},
      {{"--onefile", "one.exe", "--package-id", "Notes", "--manifest", "m", "--installer-url", "https://x.example/",
        "--license", "Proprietary", "--description", "Notes at hand."},
       "the package identifier `Notes` must be two to eight parts joined by dots (Publisher.Package), each of 1 to 32 "
       "characters without blanks or \\/:*?\"<>|"},
  };
  for (const auto& row : rows) {
    // Source and shipment folder are given in each row, so no message can be about them.
    std::vector<std::string> args = {"src", "--out", "ship"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    PACKOPTIONS options;
    std::string error;
    EXPECT_EQ(ParsePackOptions(args, nullptr, options, error), row.Error == nullptr) << error;
    EXPECT_EQ(error, row.Error ? row.Error : "");
  }
  // --locale stands before --manifest here, so the order of the two must not matter.
  std::vector<std::string> args = {"src", "--out", "ship", "--onefile", "one.exe", "--locale", "fr-FR"};
  args.insert(args.end(), manifest.begin(), manifest.end());
  PACKOPTIONS options;
  std::string error;
  ASSERT_TRUE(ParsePackOptions(args, nullptr, options, error)) << error;
  EXPECT_EQ(options.OneFile, "one.exe");
  EXPECT_EQ(options.ManifestFolder, "m");
  EXPECT_EQ(options.Manifest.Identifier, "Ovalo.Notes");
  EXPECT_EQ(options.Manifest.Locale, "fr-FR");
  EXPECT_EQ(options.Manifest.ShortDescription, "Notes at hand.");
}

} // namespace

int main(int argc, char** argv) { return RunQuiet(argc, argv, "onefile_test"); }
