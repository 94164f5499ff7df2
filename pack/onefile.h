#pragma once
// The one-file setup: setup.exe of a finished shipment folder with the
// shipment's other files appended as its payload, laid out and stamped as
// setup/shipment.h describes (setup.fil and custom.fil stored, so that each is
// one contiguous range of the file).

#include <string>

#include "zipwriter.h"

class PACKRUN;
struct PACKOPTIONS;
struct PACKSOURCE;

// Writes the one file at out (UTF-8 paths) from the shipment folder; the
// payload's other entries are deflated as options say. False with error set
// when anything fails; nothing is left at out then.
bool WriteOneFile(const std::string& shipment, const std::string& out, const ZIPOPTIONS& options, std::string& error);

// What would stop the one-file step, found before anything is written (a
// signer that is not there); empty when nothing does.
std::string OneFileProblem(const PACKOPTIONS& options);

// The one-file step of setup-pack once the shipment folder is written: the
// one file, signed when a certificate is given, and the manifest of the file
// as it is then, with the values an installation writes into the uninstall
// entry. What it writes is claimed in run; step names the part that failed.
bool PackOneFile(const PACKOPTIONS& options, PACKSOURCE& source, const std::string& shipment, PACKRUN& run,
                 std::string& error, std::string& step);
