// Schannel builds (Windows). Schannel judges the server's certificate inside the
// system, where nothing the updater runs can show that it did (Wine's Schannel accepts
// any certificate). So once the handshake is done, and before a request goes out on
// the connection, the server's chain is judged again here, through the system's chain
// engine and its SSL policy for the host the request is for, with the certificates
// the server sent and the stores Schannel uses.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
#include <wininet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "net/curl_option.hpp"
#include "net/server_certificate.hpp"
#include "platform/win32/crypto_owners.hpp"
#include "platform/win32/utf16.hpp"

namespace quorvane::net {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartFree {
  void operator()(char* part) const { curl_free(part); }
};

// What the chain engine and the SSL policy can answer, in words; the symbolic name
// beside them is what a search or a Windows administrator knows it by.
std::string chain_error_words(DWORD error) {
  struct Named {
    HRESULT code;
    const char* words;
  };
  static constexpr Named named[] = {
      {CERT_E_UNTRUSTEDROOT, "its root is not trusted (CERT_E_UNTRUSTEDROOT)"},
      {CERT_E_UNTRUSTEDTESTROOT, "its root is a test root, which is not trusted (CERT_E_UNTRUSTEDTESTROOT)"},
      {CERT_E_CHAINING, "it does not chain to a trusted root (CERT_E_CHAINING)"},
      {CERT_E_UNTRUSTEDCA, "a CA of its chain is not trusted (CERT_E_UNTRUSTEDCA)"},
      {CERT_E_CN_NO_MATCH, "it names another host (CERT_E_CN_NO_MATCH)"},
      {CERT_E_EXPIRED, "a certificate of its chain has expired or is not yet valid (CERT_E_EXPIRED)"},
      {CERT_E_VALIDITYPERIODNESTING,
       "a certificate of its chain is valid beyond its issuer's period (CERT_E_VALIDITYPERIODNESTING)"},
      {CERT_E_WRONG_USAGE, "a certificate of its chain is not allowed for TLS servers (CERT_E_WRONG_USAGE)"},
      {CERT_E_PURPOSE, "it is not issued for this purpose (CERT_E_PURPOSE)"},
      {CERT_E_ROLE, "a certificate that is no CA issued another (CERT_E_ROLE)"},
      {TRUST_E_BASIC_CONSTRAINTS, "a certificate of its chain breaks its basic constraints (TRUST_E_BASIC_CONSTRAINTS)"},
      {CERT_E_INVALID_NAME, "its names break its issuer's name constraints (CERT_E_INVALID_NAME)"},
      {TRUST_E_CERT_SIGNATURE, "a signature of its chain does not verify (TRUST_E_CERT_SIGNATURE)"},
      {TRUST_E_EXPLICIT_DISTRUST, "a certificate of its chain is explicitly distrusted (TRUST_E_EXPLICIT_DISTRUST)"},
      {CERT_E_REVOKED, "a certificate of its chain is revoked (CERT_E_REVOKED)"},
      {CERT_E_REVOCATION_FAILURE, "the revocation of its chain could not be checked (CERT_E_REVOCATION_FAILURE)"},
      {CRYPT_E_REVOKED, "a certificate of its chain is revoked (CRYPT_E_REVOKED)"},
      {CRYPT_E_NO_REVOCATION_CHECK, "its revocation could not be checked (CRYPT_E_NO_REVOCATION_CHECK)"},
      {CRYPT_E_REVOCATION_OFFLINE, "the revocation server could not be reached (CRYPT_E_REVOCATION_OFFLINE)"},
  };
  for (const Named& n : named)
    if (static_cast<DWORD>(n.code) == error) return n.words;
  char words[64];
  std::snprintf(words, sizeof words, "the chain policy refuses it (error 0x%08lX)", static_cast<unsigned long>(error));
  return words;
}

// The chain's own trust status where the SSL policy may pass over it (Wine's does
// for a chain not valid for the requested usage), in the policy's terms.
DWORD chain_status_error(const CERT_CHAIN_CONTEXT& chain) {
  const DWORD status = chain.TrustStatus.dwErrorStatus;
  if ((status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if ((status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) return static_cast<DWORD>(CERT_E_CHAINING);
  if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return static_cast<DWORD>(CERT_E_EXPIRED);
  if ((status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  if ((status & CERT_TRUST_IS_REVOKED) != 0) return static_cast<DWORD>(CRYPT_E_REVOKED);
  if ((status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
  return 0;
}

// Whether the certificate's extended key usage, where it has one, allows TLS servers.
bool allows_tls_servers(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) || size == 0)
    return true;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  return false;
}

// A CA whose extended key usage leaves out TLS servers may not issue for them.
// Windows' chain engine refuses such a chain for the requested usage; Wine's looks
// at the server's own certificate only, so every certificate of the chain is looked
// at here.
bool chain_allows_tls_servers(const CERT_CHAIN_CONTEXT& chain) {
  if (chain.cChain == 0) return false;
  const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
  for (DWORD i = 0; i < simple.cElement; ++i)
    if (!allows_tls_servers(simple.rgpElement[i]->pCertContext)) return false;
  return true;
}

// The host the request on this connection is for: after a redirect, the new one.
// IPv6 addresses come without their brackets, as the policy compares them.
std::wstring request_host(CURL* handle) {
  char* address = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || address == nullptr) return {};
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK) return {};
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || part == nullptr) return {};
  const std::unique_ptr<char, PartFree> host(part);
  std::string_view name(host.get());
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return platform::win32::utf8_to_utf16(name);
}

// The address a host that is an IP address stands for, in network order.
std::optional<std::vector<BYTE>> ip_address(const std::wstring& host) {
  in_addr v4{};
  if (InetPtonW(AF_INET, host.c_str(), &v4) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v4);
    return std::vector<BYTE>(bytes, bytes + sizeof v4);
  }
  in6_addr v6{};
  if (InetPtonW(AF_INET6, host.c_str(), &v6) == 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&v6);
    return std::vector<BYTE>(bytes, bytes + sizeof v6);
  }
  return std::nullopt;
}

// Whether the certificate names the address among its subject alternative names, the
// one place a certificate can name an address (never its common name).
bool names_address(const CERT_CONTEXT& certificate, const std::vector<BYTE>& address) {
  const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate.pCertInfo->cExtension,
                                                     certificate.pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size))
    return false;
  const platform::win32::LocalMemory<CERT_ALT_NAME_INFO> names(decoded);
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
  }
  return found;
}

// Empty when the server's chain passes.
std::string chain_refusal(CURL* handle) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr)
    return "the connection's certificate cannot be had";
  CtxtHandle* context = static_cast<CtxtHandle*>(session->internals);
  PCCERT_CONTEXT received = nullptr;
  if (QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received) != SEC_E_OK || received == nullptr)
    return "the server sent no certificate";
  const platform::win32::CertificateContext server(received);

  const std::wstring host = request_host(handle);
  if (host.empty()) return "the request's host is unknown";

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // The certificate's own store holds the intermediates the server sent.
  const auto chain_of = [&](DWORD flags) {
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, server.get(), nullptr, server->hCertStore, &chain_para, flags, nullptr, &built))
      built = nullptr;
    return platform::win32::CertificateChain(built);
  };

  // The SSL policy judges a chain built without revocation: where the revocation
  // status cannot be learned, the policy would stop at that and judge nothing else.
  const auto chain = chain_of(0);
  if (!chain) return chain_error_words(GetLastError());
  std::wstring server_name = host;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = server_name.data();
  // Not every system's SSL policy matches an address against the certificate's
  // address names (Wine's compares it with the DNS names only), so an address is
  // matched here, by the rule they all agree on, and the policy judges the rest.
  const auto address = ip_address(host);
  if (address) {
    if (!names_address(*server, *address)) return chain_error_words(static_cast<DWORD>(CERT_E_CN_NO_MATCH));
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  }
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return chain_error_words(GetLastError());
  if (status.dwError != 0) return chain_error_words(status.dwError);
  if (const DWORD error = chain_status_error(*chain); error != 0) return chain_error_words(error);
  if (!chain_allows_tls_servers(*chain)) return chain_error_words(static_cast<DWORD>(CERT_E_WRONG_USAGE));

  // Revocation along the chain, its root aside (a root is trusted as such): a
  // certificate the system knows to be revoked is refused here; one whose status cannot be learned (no revocation list named, its
  // server out of reach) is left to Schannel's own check, which refuses it on Windows.
  const auto checked = chain_of(CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT);
  if (!checked) return chain_error_words(GetLastError());
  if ((checked->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) != 0)
    return chain_error_words(static_cast<DWORD>(CRYPT_E_REVOKED));
  return {};
}

}  // namespace

int ServerCertificateCheck::judge(void* context, char*, char*, int, int) {
  auto& check = *static_cast<ServerCertificateCheck*>(context);
  // No exception may unwind through libcurl's C frames; one refuses the server.
  try {
    check.refusal_ = chain_refusal(check.handle_);
  } catch (...) {
    check.refusal_ = "the certificate could not be judged";
  }
  return check.refusal_.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

platform::Result<void, CURLcode> ServerCertificateCheck::attach(CURL* handle) {
  handle_ = handle;
  TRY(set_option(handle, CURLOPT_PREREQFUNCTION, &ServerCertificateCheck::judge));
  TRY(set_option(handle, CURLOPT_PREREQDATA, static_cast<void*>(this)));
  return {};
}

std::string ServerCertificateCheck::refusal(CURL*, CURLcode) const { return refusal_; }

}  // namespace quorvane::net
