#pragma once
// Signing the one-file setup with Authenticode through osslsigncode, so that
// the signature covers the whole file, its payload included.

#include <string>

struct SIGNOPTIONS {
  std::string Certificate;  // the certificate (chain) in PEM or DER, or a .pfx/.p12 that holds the key too
  std::string Key;          // the private key of a certificate that does not hold it
  std::string PasswordFile; // the key's password, read by the signer from this file
  std::string Signer;       // the signing program; empty: osslsigncode.exe on the PATH
  std::string Description;  // shown with the signature (the product's name)
};

// The signing program that will run: Signer, else osslsigncode.exe found on
// the PATH; empty when there is none.
std::string FindSigner(const SIGNOPTIONS& options);

// Signs the file at path (UTF-8) in place. False with error set, the file
// then as it was.
bool SignOneFile(const std::string& path, const SIGNOPTIONS& options, std::string& error);
