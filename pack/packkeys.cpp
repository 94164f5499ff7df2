/*
 * Holds the key names for four kinds of key/value file and finds the known name nearest to a
 * mistyped one. Each list is a function-local static, built on the first call and then handed out
 * by reference, so callers share one copy. NearestName runs an edit distance over whichever list
 * it is given and accepts only a small distance that grows with the length of the name.
 */
#include "packkeys.h"

#include <algorithm>
#include <cctype>

namespace {

// prefix0 to prefix5: the six products of the order form.
void AddProductKeys(std::vector<std::string>& keys, const char* prefix)
{
  for (int k = 0; k < 6; k++) keys.push_back(prefix + std::to_string(k));
}

// Edits (insert, delete, change, swap of neighbours) from a to b, case ignored.
size_t Distance(const std::string& a, const std::string& b)
{
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  auto lower = [](char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); };
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 stand for an empty prefix, reached by insertions or deletions alone.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost 1 instead of two changes: Ulr against Url gives 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

} // namespace

const std::vector<std::string>& SetupCfgKeys()
{
  static const std::vector<std::string> keys = {
      "AppName",       "AppVersion",         "IniKey",        "InstallPath",    "IdIcon",
      "WelcomeMsg",    "WelcomeWarning",     "Advertise",     "DeleteAfterExtract",
      "NoFinalPopup",  "AskOverwrite",       "ProtectedFiles", "CopyToDest",    "NoCopyComplete",
      "StartmenuName", "StartmenuOpts",      "DesktopIcon",   "StartmenuUninstall",
      "UninstallIcon", "UninstallEmail",     "FinishMsg",     "InstallScope",
  };
  return keys;
}

const std::vector<std::string>& AdvertKeys()
{
  static const std::vector<std::string> keys = {"Url", "Teaser1", "Teaser2", "Product", "Description"};
  return keys;
}

const std::vector<std::string>& OrderCfgKeys()
{
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {
        "AppName",       "AppVersion",   "AppHelp",      "Expire",      "WelcomeMsg",      "IdIcon",
        "Distributor",   "DefaultDistributor", "WebServer", "UserName",  "UserAddress1",    "UserAddress2",
        "UserCity",      "UserCountry",  "UserPhone",    "UserFax",     "UserEmail",       "UserLicense",
        "UserComment",   "UserPayMethod", "UserPayCreditcard", "UserPayExp", "UserPayAccount", "UserPayBank",
    };
    AddProductKeys(k, "Amt");
    return k;
  }();
  return keys;
}

const std::vector<std::string>& PriceListKeys()
{
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {"Distributor", "OrderURL", "Currency", "BankEinzug", "DistributorBank",
                                  "DistributorEmail"};
    // Adds Prod0 to Prod5, then Price0 to Price5, and so on for each prefix.
    for (const char* prefix : {"Prod", "Price", "ArtNo", "Rule"}) AddProductKeys(k, prefix);
    return k;
  }();
  return keys;
}

std::string NearestName(const std::string& name, const std::vector<std::string>& known)
{
  size_t limit = name.size() <= 4 ? 1 : name.size() <= 10 ? 2 : 3;
  std::string best;
  // Starting one above the limit makes the strict comparison below accept distances up to the
  // limit. On a tie the earlier name in the list wins.
  size_t bestdistance = limit + 1;
  for (const std::string& candidate : known) {
    size_t d = Distance(name, candidate);
    if (d < bestdistance) {
      best = candidate;
      bestdistance = d;
    }
  }
  return best;
}
