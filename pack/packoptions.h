#pragma once
// setup-pack's command line, parsed in one place: an option is a row of the
// table in packoptions.cpp and a field here.

#include <string>
#include <vector>

#include "manifest.h"
#include "zipwriter.h"
#include "sign.h"

struct PACKOPTIONS {
  std::string Source;      // the product source folder
  std::string Out;         // the shipment folder
  bool FixedTime = false;  // one time for every archive entry and file of the shipment
  long long Time = 0;      // that time, seconds since 1970-01-01 UTC
  int Threads = 0;         // compressing threads; 0: the machine's cores
  bool Progress = false;   // progress of the archives on the console
  ZIPCOMPRESSION Compression = ZIPCOMPRESSION::Zstd; // of the product's archives
  bool Help = false;
  std::string Programs;    // the folder of setup.exe and the language libraries (setup-pack's own)
  // The one-file setup written from the shipment (empty: none), its signature
  // (no certificate: unsigned) and its package manager manifest (no folder: none).
  std::string OneFile;
  SIGNOPTIONS Sign;
  std::string ManifestFolder;
  MANIFEST Manifest; // the maker's values
};

// Parses the arguments (without the program's name). sourcedateepoch is the
// environment's SOURCE_DATE_EPOCH (null when unset): a fixed time unless
// --time says otherwise. False with error set for a command line that does
// not do.
bool ParsePackOptions(const std::vector<std::string>& args, const char* sourcedateepoch, PACKOPTIONS& options,
                      std::string& error);

// The text of --help.
std::string PackUsage();
