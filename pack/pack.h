#pragma once
// The packager from end to end: reads the product source folder, checks it,
// and writes the shipment when the check found no error.

#include <string>

#include "packoptions.h"
#include "packreport.h"

// 0 when the shipment was written; 1 when the report holds errors or failure
// tells what else stopped it (a shipment folder that may not be used, a
// missing program, a failed write, signature or manifest), and step the step
// it stopped ("signing the one file"). Nothing of the run stays unless it
// returns 0: no shipment, one file or manifest, and earlier ones as they were.
int PackProduct(const PACKOPTIONS& options, PACKREPORT& report, std::string& failure, std::string& step);

// The full form of a path (UTF-8), without a trailing separator.
std::string FullPath(const std::string& path);
