#pragma once
// The product source folder a maker hands the packager, read the way
// setup.exe will read the shipment made from it:
//
//   setup.cfg            the setup description, UTF-8, language variants as keys with a suffix
//   product/, custom/    the files of setup.fil and custom.fil
//   LICENSE.TXT, LIZENZ.TXT, LICENSEFR.TXT, the file Advertise names, SETUPHOOK.dll,
//   order.cfg and the price lists it names, and the files CopyToDest names
//
// Key/value files are parsed by the setup table's own code (HASH and the
// language variants), once for each language, so that every check sees the
// table that language's installer sees.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "stringarray.h"
#include "zipwriter.h"

class PACKREPORT;

// A language of the installer: its library, which gives the suffix of its
// keys (string 2980) and the licence it shows (string 2984), and the code page
// its texts are written in.
struct PACKLANGUAGE {
  const char* Name = "";
  const char* Library = "";
  unsigned CodePage = 1252;
  HMODULE Module = nullptr;
  std::string Suffix;  // ".GER"
  std::string Licence; // "LIZENZ.TXT"
};
const int PACK_LANGUAGES = 4;

// Loads the four language libraries from folder (UTF-8); false with error set
// when one is missing. FreeLanguages releases them.
bool LoadLanguages(const std::string& folder, PACKLANGUAGE (&languages)[PACK_LANGUAGES], std::string& error);
void FreeLanguages(PACKLANGUAGE (&languages)[PACK_LANGUAGES]);

// One line of a key/value file.
struct KVLINE {
  int Number = 0;        // 1 and up
  std::string Text;      // as written (UTF-8), without its line end
  bool Entry = false;    // a line the table takes: not empty, not a comment, with "="
  bool Comment = false;  // ";" at the start of a line of an order file
  std::string Key;       // the text before the first "="
  std::string Stem;      // Key without its language suffix
  int Language = -1;     // the language whose suffix ends Key; -1 for a plain key
  std::string BadEscape; // the first escape that is none ("\g"), empty when all are
  long BadUtf8 = -1;     // offset of a byte that is not UTF-8; -1 when the line is UTF-8
};

// A key/value file of the source folder.
class KVFILE {
public:
  std::string Name; // relative to the source folder, "/" between folders
  std::string Path; // full path
  std::vector<KVLINE> Lines;
  HASH View[PACK_LANGUAGES]; // the table as each language sees it

  // The line that gives language the value of key: its language variant,
  // else the plain key; 0 when the file has neither.
  int LineOf(const std::string& key, int language) const;
  // The key as written on that line ("WelcomeMsg.GER"), or key itself when there is none.
  std::string KeyOn(int line, const std::string& key) const;
  // The value language sees, "" when it has none; the table gains no key.
  STRING Value(int language, const char* key);
  bool Has(int language, const char* key);
};

// One of the two product archives: a folder of the source and the entries it becomes.
struct PACKARCHIVE {
  std::string Folder;  // "product"
  std::string Archive; // "setup.fil"
  bool Present = false;
  std::vector<ZIPITEM> Items;
};

// A text file the installer shows as it stands (a licence).
struct TEXTFILE {
  std::string Name; // as setup.exe opens it
  std::string Path;
  std::string Text; // UTF-8, without a byte order mark
};

struct PACKSOURCE {
  std::string Folder; // full path, no trailing separator
  PACKLANGUAGE Languages[PACK_LANGUAGES];
  std::unique_ptr<KVFILE> Setup; // null when there is no setup.cfg
  std::vector<std::unique_ptr<KVFILE>> Adverts;
  std::unique_ptr<KVFILE> Order; // null when there is no order.cfg
  std::vector<std::unique_ptr<KVFILE>> PriceLists;
  PACKARCHIVE Product, Custom;
  std::vector<TEXTFILE> Licences;
  std::string Hook;                  // full path of SETUPHOOK.dll; empty when there is none
  std::vector<std::string> TopNames; // every name directly in the folder, as on the disk

  // The full path of a name relative to the folder.
  std::string PathOf(const std::string& name) const;
  bool IsFile(const std::string& name) const;
  bool IsFolder(const std::string& name) const;
  // The files Advertise and the order form's Distributor name, in any language.
  std::vector<std::string> AdvertNames();
  std::vector<std::string> PriceListNames();
};

// The whole file (path UTF-8); false when it cannot be read.
bool ReadBytes(const std::string& path, std::string& bytes);

// Reads the source folder (folder: full path) with the languages already
// loaded into source.Languages. What cannot be read at all (no folder, an
// unreadable file, a folder that cannot be listed) is reported; every other
// fault is left to the checks.
void ReadSource(const std::string& folder, PACKSOURCE& source, PACKREPORT& report);
