#pragma once
// The shipment: the folder a maker hands out, exactly as setup.exe expects it.
// Key/value files and licences are turned into the Windows code page of each
// line's language with CR LF line ends; product/ and custom/ become setup.fil
// and custom.fil; setup.exe, the language libraries, the hook library and the
// files CopyToDest names are copied byte for byte.

#include <string>
#include <vector>

#include "packsource.h"
#include "zipwriter.h"

enum SHIPKIND {
  SHIP_PROGRAM, // setup.exe or a language library, from the packager's own folder
  SHIP_TABLE,   // a key/value file, each line in the code page of its language
  SHIP_TEXT,    // a licence, in the code page of the first language that shows it
  SHIP_ARCHIVE, // setup.fil or custom.fil
  SHIP_COPY     // the hook library, a file CopyToDest names
};

struct SHIPFILE {
  std::string Name; // in the shipment, "/" between folders
  SHIPKIND Kind = SHIP_COPY;
  std::string Source;                  // full path of the file it is made from (not for archives)
  const KVFILE* Table = nullptr;       // SHIP_TABLE
  const TEXTFILE* Text = nullptr;      // SHIP_TEXT
  const PACKARCHIVE* Archive = nullptr; // SHIP_ARCHIVE
};

// What the shipment of this source holds; programs is the folder of setup.exe
// and the language libraries.
std::vector<SHIPFILE> PlanShipment(PACKSOURCE& source, const std::string& programs);

// The code page a licence is written in: that of the first language showing it.
unsigned LicenceCodePage(const PACKSOURCE& source, const std::string& name);

struct SHIPOPTIONS {
  bool FixedTime = false; // every entry and file gets Time instead of its file's own time
  long long Time = 0;     // seconds since 1970-01-01 UTC
  int Threads = 0;
  bool Progress = false;
  ZIPCOMPRESSION Compression = ZIPCOMPRESSION::Zstd; // of setup.fil and custom.fil
};

// Writes the shipment into a fresh folder beside out and then renames it to
// out, where nothing may stand (the caller moves an earlier shipment aside).
// False with error set when anything fails; nothing is left behind then.
bool WriteShipment(const std::vector<SHIPFILE>& plan, const PACKSOURCE& source, const std::string& out,
                   const SHIPOPTIONS& options, std::string& error);

// Whether out may take the shipment: a new or empty folder, or one that holds
// an earlier shipment (setup.exe, setup.cfg and setup.fil). Empty when it may,
// else the reason.
std::string RefusedOutput(const std::string& out);
