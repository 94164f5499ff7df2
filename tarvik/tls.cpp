/*
 * Runs the client side of TLS 1.2 through Schannel on byte strings and leaves all socket traffic
 * to the caller. The constructor obtains credentials, Handshake is then called with the server's
 * bytes until it returns 1, and from there on Encrypt and Decrypt carry the data. CheckServer
 * judges the certificate after the handshake, because Schannel is told not to do so. The handles
 * and record sizes live in TLSSTATE, while Pending holds received bytes that do not yet make a
 * full record.
 */
#include "tls.h"

#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include <cstring>
#include <vector>

#include "ovalo.h"

// The two flags say which handles the destructor must release. Sizes stays zero until Handshake
// has finished, and Encrypt refuses to work while it is.
struct TLSSTATE {
  CredHandle Credentials;
  CtxtHandle Context;
  bool HaveCredentials = false;
  bool HaveContext = false;
  SecPkgContext_StreamSizes Sizes = {};
};

namespace {

// ISC_REQ_ALLOCATE_MEMORY makes the provider allocate each output token, which is why Handshake
// frees it with FreeContextBuffer.
const unsigned long RequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                   ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

std::wstring Wide(const std::string& text)
{
  // With -1 as length the count includes the closing null, so "mail" gives 5. A failed conversion
  // gives one null character, so that &w[0] is valid in CheckServer.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &w[0], n);
  return w;
}

} // namespace

TLSCLIENT::TLSCLIENT(const char* hostname) : Host(hostname ? hostname : ""), State(new TLSSTATE)
{
  TLSSTATE& t = *State;
  SCHANNEL_CRED cred = {};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  // The certificate is checked here, with the chain the server sent (CheckServer).
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  char package[] = UNISP_NAME_A;
  LastStatus = AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
                                         &t.Credentials, &expiry);
  t.HaveCredentials = LastStatus == SEC_E_OK;
  if (!t.HaveCredentials) LogPrintf("TLSCLIENT::TLSCLIENT no credentials, status %08lx\n", static_cast<unsigned long>(LastStatus));
}

TLSCLIENT::~TLSCLIENT()
{
  if (State->HaveContext) DeleteSecurityContext(&State->Context);
  if (State->HaveCredentials) FreeCredentialsHandle(&State->Credentials);
  delete State;
}

// Returns 1 when done, 0 when more server bytes are needed and -1 on failure. The first call works
// with empty input and produces the opening message. input keeps what was not used, and output
// collects what the caller must send, even when the result is 0.
int TLSCLIENT::Handshake(std::string& input, std::string& output)
{
  TLSSTATE& t = *State;
  if (!t.HaveCredentials) return -1;
  for (;;) {
    if (t.HaveContext && input.empty()) return 0;
    // The empty second buffer is where the provider reports unused bytes: with 700 in input and
    // 200 reported, the first 500 are erased and 200 stay for the next round.
    SecBuffer in[2] = {{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.empty() ? nullptr : &input[0]},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc indesc = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outdesc = {SECBUFFER_VERSION, 1, out};
    unsigned long attributes = 0;
    std::vector<char> target(Host.begin(), Host.end());
    target.push_back(0);
    SECURITY_STATUS status = InitializeSecurityContextA(
        &t.Credentials, t.HaveContext ? &t.Context : nullptr, target.data(), RequestFlags, 0, 0,
        t.HaveContext ? &indesc : nullptr, 0, &t.Context, &outdesc, &attributes, nullptr);
    t.HaveContext = true;
    LastStatus = status;
    if (out[0].pvBuffer) {
      if (out[0].cbBuffer > 0 && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED))
        output.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
      FreeContextBuffer(out[0].pvBuffer);
    }
    // input is left as it is, so the caller can append the rest of the message and call again.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return 0;
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
      LogPrintf("TLSCLIENT::Handshake failed, status %08lx\n", static_cast<unsigned long>(status));
      return -1;
    }
    // What the provider did not use belongs to the next message.
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= input.size())
      input.erase(0, input.size() - in[1].cbBuffer);
    else
      input.clear();
    if (status == SEC_E_OK) {
      // The sizes can be read only once the context is complete.
      LastStatus = QueryContextAttributesA(&t.Context, SECPKG_ATTR_STREAM_SIZES, &t.Sizes);
      return LastStatus == SEC_E_OK ? 1 : -1;
    }
  }
}

TLSCHECK TLSCLIENT::CheckServer()
{
  TLSSTATE& t = *State;
  if (!t.HaveContext) return TLS_UNTRUSTED;
  PCCERT_CONTEXT cert = nullptr;
  LastStatus = QueryContextAttributesA(&t.Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
  if (LastStatus != SEC_E_OK || !cert) return TLS_UNTRUSTED;

  // The chain is built with the certificates the server sent as extra store;
  // its trust status tells an unknown root, which the policy check alone may pass.
  char usage[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {usage};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  TLSCHECK result = TLS_TRUSTED;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain) || !chain) {
    LastStatus = static_cast<long>(GetLastError());
    result = TLS_UNTRUSTED;
  } else {
    DWORD trust = chain->TrustStatus.dwErrorStatus;
    LogPrintf("TLSCLIENT::CheckServer chain status %08lx\n", static_cast<unsigned long>(trust));
    // The order gives the verdict: an expired certificate under an unknown root is TLS_UNTRUSTED,
    // not TLS_INVALID. Bits named in neither list also count as untrusted.
    if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID))
      result = TLS_UNTRUSTED;
    else if (trust & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_VALID_FOR_USAGE))
      result = TLS_INVALID;
    else if (trust != CERT_TRUST_NO_ERROR)
      result = TLS_UNTRUSTED;
    if (!result) {
      std::wstring name = Wide(Host);
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.pwszServerName = &name[0];
      CERT_CHAIN_POLICY_PARA policy = {};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status = {};
      status.cbSize = sizeof status;
      // The return value only says whether the check could be made; the verdict is in
      // status.dwError.
      if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        result = TLS_UNTRUSTED;
      } else if (status.dwError) {
        LastStatus = static_cast<long>(status.dwError);
        LogPrintf("TLSCLIENT::CheckServer policy error %08lx\n", static_cast<unsigned long>(status.dwError));
        if (static_cast<HRESULT>(status.dwError) == CERT_E_CN_NO_MATCH)
          result = TLS_WRONGNAME;
        else if (static_cast<HRESULT>(status.dwError) == CERT_E_EXPIRED ||
                 static_cast<HRESULT>(status.dwError) == CERT_E_WRONG_USAGE)
          result = TLS_INVALID;
        else
          result = TLS_UNTRUSTED;
      }
    }
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(cert);
  return result;
}

bool TLSCLIENT::Encrypt(const char* bytes, int length, std::string& out)
{
  TLSSTATE& t = *State;
  if (!t.HaveContext || t.Sizes.cbMaximumMessage == 0) return false;
  std::vector<char> record;
  while (length > 0) {
    // Long data is cut into records: with a maximum of 16384, 20000 bytes become pieces of 16384
    // and 3616.
    unsigned long piece = static_cast<unsigned long>(length) < t.Sizes.cbMaximumMessage
                              ? static_cast<unsigned long>(length) : t.Sizes.cbMaximumMessage;
    // EncryptMessage works in place, and header, data and trailer lie one behind the other so that
    // the finished record can be appended in one go.
    record.assign(t.Sizes.cbHeader + piece + t.Sizes.cbTrailer, 0);
    memcpy(record.data() + t.Sizes.cbHeader, bytes, piece);
    SecBuffer b[4] = {{t.Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                      {piece, SECBUFFER_DATA, record.data() + t.Sizes.cbHeader},
                      {t.Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + t.Sizes.cbHeader + piece},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
    LastStatus = EncryptMessage(&t.Context, 0, &desc, 0);
    if (LastStatus != SEC_E_OK) return false;
    // The trailer may come out shorter than reserved, so the returned sizes are added, not the
    // planned ones.
    out.append(record.data(), b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
    bytes += piece;
    length -= static_cast<int>(piece);
  }
  return true;
}

// DecryptMessage wants whole records, but recv cuts the stream anywhere, so bytes gather in
// Pending. Of 500 bytes beginning with a record of 300, the other 200 come back as extra and are
// tried in the next round.
bool TLSCLIENT::Decrypt(const char* bytes, int length, std::string& plain)
{
  TLSSTATE& t = *State;
  if (!t.HaveContext) return false;
  Pending.append(bytes, static_cast<size_t>(length));
  while (!Pending.empty()) {
    SecBuffer b[4] = {{static_cast<unsigned long>(Pending.size()), SECBUFFER_DATA, &Pending[0]},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
    SECURITY_STATUS status = DecryptMessage(&t.Context, &desc, 0, nullptr);
    // Pending still holds the partial record for the next call, and plain may already carry
    // earlier records.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return true;
    LastStatus = status;
    if (status != SEC_E_OK) return false; // closed by the peer, renegotiation asked, or damaged
    std::string extra;
    for (SecBuffer& x : b) {
      if (x.BufferType == SECBUFFER_DATA && x.pvBuffer) plain.append(static_cast<const char*>(x.pvBuffer), x.cbBuffer);
      if (x.BufferType == SECBUFFER_EXTRA && x.pvBuffer) extra.assign(static_cast<const char*>(x.pvBuffer), x.cbBuffer);
    }
    // extra is a copy because the provider's pointer leads into Pending, which is replaced here.
    Pending.swap(extra);
  }
  return true;
}
