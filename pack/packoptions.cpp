/*
 * Turns the command line into a PACKOPTIONS and prints the help, both driven by the one table
 * kOptions. ParsePackOptions applies the environment's time first, then the arguments from left to
 * right, so a later setting overrides an earlier one. Each table row has a function that checks
 * and stores its value. Rules that involve several options are checked only after the loop, when
 * the order of the arguments no longer matters. The first problem found ends the parsing with a
 * text in error.
 */
#include "packoptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "strings.h"

namespace {

// Whole seconds since 1970 as text; false for anything else.
bool ParseSeconds(const std::string& text, long long& seconds)
{
  // Only digits pass, so a sign, a space or a unit such as 12s is refused, which strtoll alone
  // would let through. The empty text needs its own test because find_first_not_of finds nothing
  // wrong in it.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoll reports a number too large for long long only through errno and does not clear it on
  // success, so it is reset first.
  errno = 0;
  seconds = strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

bool TimeOption(const std::string& value, PACKOPTIONS& options, std::string& error)
{
  if (value == "files") {
    // Needed to undo a fixed time that SOURCE_DATE_EPOCH has already switched on.
    options.FixedTime = false;
    return true;
  }
  if (!ParseSeconds(value, options.Time)) {
    error = "--time takes `files` or seconds since 1970-01-01 UTC, not `" + value + "`";
    return false;
  }
  options.FixedTime = true;
  return true;
}

// Always returns true, so that a row which merely stores its text fits in one expression.
bool Set(std::string& field, const std::string& value)
{
  field = value;
  return true;
}

// One row per option. The parser looks up Name, uses Value to decide whether an argument is
// consumed, and calls Apply; PackUsage prints the first three fields.
struct OPTION {
  const char* Name;
  const char* Value; // the value's name in --help; null for an option without one
  const char* Help;
  // Returns false with error set when the value is refused. For an option without a value it
  // receives an empty string.
  bool (*Apply)(const std::string& value, PACKOPTIONS& options, std::string& error);
};

// The order of the rows is the order in the help text. The functions are lambdas without captures,
// which is what lets them convert to the plain function pointer in Apply.
const OPTION kOptions[] = {
    {"--out", "FOLDER", "the shipment folder (new, empty, or an earlier shipment, which is replaced)",
     [](const std::string& v, PACKOPTIONS& o, std::string&) {
       o.Out = v;
       return true;
     }},
    {"--time", "files|SECONDS",
     "time of the archive entries and files: each file's own (files), or one fixed time in seconds since "
     "1970-01-01 UTC; default: SOURCE_DATE_EPOCH when it is set, else files",
     TimeOption},
    {"--compression", "zstd|deflate|store",
     "how setup.fil and custom.fil are compressed: in Zstandard blocks, the smallest (zstd, the default; "
     "only setup.exe extracts them), each file deflated, which any ZIP tool extracts (deflate), or not at all "
     "(store)",
     [](const std::string& v, PACKOPTIONS& o, std::string& e) {
       if (v == "zstd") o.Compression = ZIPCOMPRESSION::Zstd;
       else if (v == "deflate") o.Compression = ZIPCOMPRESSION::Deflate;
       else if (v == "store") o.Compression = ZIPCOMPRESSION::Store;
       else {
         e = "--compression takes zstd, deflate or store, not `" + v + "`";
         return false;
       }
       return true;
     }},
    {"--threads", "N", "compressing threads (default: one per core)",
     [](const std::string& v, PACKOPTIONS& o, std::string& e) {
       long long n = 0;
       // ParseSeconds serves here as a general parser of whole numbers. The range test also keeps
       // the later cast to int from losing anything.
       if (!ParseSeconds(v, n) || n < 1 || n > 64) {
         e = "--threads takes a number from 1 to 64, not `" + v + "`";
         return false;
       }
       o.Threads = static_cast<int>(n);
       return true;
     }},
    {"--progress", nullptr, "show the progress of the archives",
     [](const std::string&, PACKOPTIONS& o, std::string&) {
       o.Progress = true;
       return true;
     }},
    {"--onefile", "FILE", "also write the one-file setup FILE: setup.exe with the shipment as its payload",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.OneFile, v); }},
    {"--certificate", "FILE",
     "sign the one file with this certificate (PEM or DER, with --key; or a .pfx/.p12 holding the key)",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Sign.Certificate, v); }},
    {"--key", "FILE", "the private key of the certificate",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Sign.Key, v); }},
    {"--password-file", "FILE", "the key's password, in a file",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Sign.PasswordFile, v); }},
    {"--signer", "PROGRAM", "the osslsigncode to sign with (default: osslsigncode.exe on the PATH)",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Sign.Signer, v); }},
    {"--manifest", "FOLDER", "write the package manager manifest of the one file into FOLDER",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.ManifestFolder, v); }},
    {"--package-id", "ID", "the manifest's PackageIdentifier (Publisher.Package)",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Manifest.Identifier, v); }},
    {"--installer-url", "URL", "the address the one file is published at",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Manifest.InstallerUrl, v); }},
    {"--license", "TEXT", "the manifest's License",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Manifest.License, v); }},
    {"--description", "TEXT", "the manifest's ShortDescription",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Manifest.ShortDescription, v); }},
    {"--locale", "TAG", "the manifest's PackageLocale, and the language whose values it takes (default: en-US)",
     [](const std::string& v, PACKOPTIONS& o, std::string&) { return Set(o.Manifest.Locale, v); }},
    {"--help", nullptr, "show this text",
     [](const std::string&, PACKOPTIONS& o, std::string&) {
       o.Help = true;
       return true;
     }},
};

bool EndsWith(const std::string& text, const char* end)
{
  size_t n = strlen(end);
  // The length test comes first, since the pointer would otherwise start before the text when it
  // is shorter than the ending.
  return text.size() >= n && CompareNoCase(text.c_str() + text.size() - n, end, 1) == 0;
}

// The options of the one file, its signature and its manifest go together.
std::string OneFileOptionProblem(const PACKOPTIONS& o)
{
  const SIGNOPTIONS& sign = o.Sign;
  // An option counts as given when its field is not empty, so --key= is the same as leaving --key
  // out.
  bool signing = !sign.Certificate.empty() || !sign.Key.empty() || !sign.PasswordFile.empty() || !sign.Signer.empty();
  const MANIFEST& m = o.Manifest;
  // Locale is left out of this test because it has a default: --locale alone does not ask for a
  // manifest.
  bool manifest = !o.ManifestFolder.empty() || !m.Identifier.empty() || !m.InstallerUrl.empty() ||
                  !m.License.empty() || !m.ShortDescription.empty();
  if ((signing || manifest) && o.OneFile.empty()) return "signing and the manifest are for the one file: --onefile FILE";
  if (signing && sign.Certificate.empty()) return "signing needs the certificate: --certificate FILE";
  // A .pfx or .p12 file can carry its own key, so only other certificate files need --key. With
  // --certificate my.pem and no key this returns the message; with my.pfx it does not.
  if (!sign.Certificate.empty() && sign.Key.empty() && !EndsWith(sign.Certificate, ".pfx") &&
      !EndsWith(sign.Certificate, ".p12"))
    return "the certificate " + sign.Certificate + " holds no key: --key FILE";
  // From here on a manifest is all or nothing: one of its five values given means that the other
  // four are required. ManifestProblem therefore sees only a complete set.
  if (manifest && (o.ManifestFolder.empty() || m.Identifier.empty() || m.InstallerUrl.empty() || m.License.empty() ||
                   m.ShortDescription.empty()))
    return "the manifest needs --manifest FOLDER, --package-id, --installer-url, --license and --description";
  return manifest ? ManifestProblem(m) : "";
}

} // namespace

bool ParsePackOptions(const std::vector<std::string>& args, const char* sourcedateepoch, PACKOPTIONS& options,
                      std::string& error)
{
  // An empty variable is treated like an unset one. A malformed one is an error even if --time
  // would have overridden it, because it is read before the arguments.
  if (sourcedateepoch && *sourcedateepoch) {
    if (!ParseSeconds(sourcedateepoch, options.Time)) {
      error = std::string("SOURCE_DATE_EPOCH is `") + sourcedateepoch + "`, not seconds since 1970-01-01 UTC";
      return false;
    }
    options.FixedTime = true;
  }
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      options.Help = true;
      continue;
    }
    // Catches single-dash words such as -o, which would otherwise be taken for the source folder.
    // -h has to be handled before this test.
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
      error = "unknown option `" + arg + "` (see --help)";
      return false;
    }
    // Whatever does not begin with two dashes is the source folder, including a lone dash.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!options.Source.empty()) {
        error = "one source folder only: `" + options.Source + "` and `" + arg + "`";
        return false;
      }
      options.Source = arg;
      continue;
    }
    // Only the first equals sign separates name and value: --license=A=B gives the value A=B.
    // Without one, equals is npos and substr returns the whole argument as the name.
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    const OPTION* option = nullptr;
    for (const OPTION& o : kOptions)
      if (name == o.Name) option = &o;
    if (!option) {
      error = "unknown option `" + name + "` (see --help)";
      return false;
    }
    std::string value;
    if (option->Value && equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (option->Value) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value: " + name + " " + option->Value;
        return false;
      }
      // The next argument is taken whatever it looks like, so --out --help names a folder called
      // --help. The increment keeps the loop from reading it again as an option.
      value = args[++i];
    } else if (equals != std::string::npos) {
      error = name + " takes no value";
      return false;
    }
    if (!option->Apply(value, options, error)) return false;
  }
  // Help needs neither a source nor an output folder, so the checks below are skipped. A faulty
  // argument before or after --help has already failed in the loop.
  if (options.Help) return true;
  if (options.Source.empty()) error = "no source folder (see --help)";
  else if (options.Out.empty()) error = "no shipment folder: --out FOLDER";
  else error = OneFileOptionProblem(options);
  // Each branch above assigns error, and an empty text from OneFileOptionProblem means that the
  // options fit together.
  return error.empty();
}

std::string PackUsage()
{
  std::string text = "Usage: setup-pack SOURCE --out FOLDER [OPTIONS]\n"
                     "Checks the product source folder SOURCE and writes the shipment that setup.exe\n"
                     "installs from into FOLDER. Nothing is written when the check finds an error.\n\n";
  for (const OPTION& o : kOptions) {
    // The value's name follows the option only where the row has one, for example --threads N but
    // plain --progress.
    std::string name = std::string("  ") + o.Name + (o.Value ? std::string(" ") + o.Value : "");
    text += name + "\n      " + o.Help + "\n";
  }
  text += "\nExit code: 0 shipment written, 1 errors in the source or writing failed, 2 wrong command line.";
  return text;
}
