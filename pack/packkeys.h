#pragma once
// The keys that setup.exe reads from each key/value file of a shipment. A test
// compares the setup.cfg and advertisement lists with the keys the installer's
// sources read, so that the two cannot drift apart.

#include <string>
#include <vector>

const std::vector<std::string>& SetupCfgKeys();
const std::vector<std::string>& AdvertKeys();
const std::vector<std::string>& OrderCfgKeys();
const std::vector<std::string>& PriceListKeys();

// The known name closest to name (case ignored) when it is close enough to be
// a slip of the keyboard; empty otherwise.
std::string NearestName(const std::string& name, const std::vector<std::string>& known);
