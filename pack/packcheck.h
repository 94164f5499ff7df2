#pragma once
// The checks of a product source folder: everything that setup.exe would
// stumble over, or quietly do otherwise than the maker meant, found before
// the shipment is made. Errors stop the packager; warnings do not (a hook
// library may read keys of its own, a maker may ship for fewer languages).

#include <vector>

#include "packoutput.h"
#include "packreport.h"
#include "packsource.h"

// Checks the source read by ReadSource against the shipment planned for it.
void CheckSource(PACKSOURCE& source, const std::vector<SHIPFILE>& plan, PACKREPORT& report);
