#pragma once
// The Windows package manager's manifest of a one-file setup (ManifestVersion
// 1.10.0): the version, installer and defaultLocale manifests, each a YAML file.

#include <string>
#include <vector>

struct MANIFEST {
  // Given by the maker.
  std::string Identifier;       // PackageIdentifier: Publisher.Package
  std::string InstallerUrl;     // where the one file is downloaded from
  std::string License;
  std::string ShortDescription;
  std::string Locale = "en-US"; // PackageLocale
  // From the shipment, as an installation writes them into the uninstall entry.
  std::string Version;     // AppVersion: PackageVersion and DisplayVersion
  std::string Name;        // AppName: PackageName
  std::string DisplayName; // StartmenuName
  std::string ProductCode; // IniKey
  std::string Publisher;
  std::string Sha256; // of the one file, as it is published
  int Scope = 0;      // InstallScope (SCOPESETTING_...): one installer per scope it allows
};

// What the package manager would refuse in the maker's values; empty when they do.
std::string ManifestProblem(const MANIFEST& manifest);

// The paths of <Identifier>.yaml, <Identifier>.installer.yaml and
// <Identifier>.locale.<Locale>.yaml in folder.
std::vector<std::string> ManifestFiles(const std::string& folder, const MANIFEST& manifest);

// Writes the three files into folder (UTF-8, made when missing). False with error set.
bool WriteManifest(const std::string& folder, const MANIFEST& manifest, std::string& error);

// The SHA-256 of a file as 64 upper-case hexadecimal digits; empty when it cannot be read.
std::string FileSha256(const std::string& path);
