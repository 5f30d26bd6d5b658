// Certificate authorities made at test time inside the test process, and what they
// issue: server certificates for the local HTTPS servers, code-signing and
// time-stamping certificates for signed programs and archives, and CAs below them.
// Every key is EC P-256. Nothing is read from or kept on disk unless a test writes it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct KeyAndCertificate {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> certificate;

  [[nodiscard]] std::string key_pem() const;
  [[nodiscard]] std::string certificate_pem() const;
  // Writes both as PEM files, replacing what they held.
  void write(const std::filesystem::path& certificate_file, const std::filesystem::path& key_file) const;
};

// An end-entity certificate: never a CA.
struct CertificateRequest {
  // Each left out of the subject when empty.
  std::string common_name{};
  std::string organisation{};
  std::vector<std::string> dns_names{};
  std::vector<std::string> ip_addresses{};
  // OpenSSL's short names: "serverAuth", "codeSigning", ..., "critical" first to mark
  // the extension so; none leaves the extension out.
  std::vector<std::string> extended_key_usage{};
  // OpenSSL's key usage names; none leaves the extension out.
  std::vector<std::string> key_usage = {"critical", "digitalSignature"};
  // Validity, relative to now; both may lie in the past.
  std::chrono::seconds valid_from = -std::chrono::hours(1);
  std::chrono::seconds valid_until = std::chrono::hours(24 * 30);
  // The subject's key, such as one pinned ahead of time; a new one when empty.
  std::shared_ptr<EVP_PKEY> key{};
};

// A CA certificate: a root, or a CA that another one issues.
struct AuthorityRequest {
  std::string common_name{};
  // On a CA, verifiers read it as a limit on what the CA's chain may be used for;
  // none leaves the extension out.
  std::vector<std::string> extended_key_usage{};
  // How many CAs may stand below it; none sets no limit.
  std::optional<int> path_length{};
  std::chrono::seconds valid_from = -std::chrono::hours(1);
  std::chrono::seconds valid_until = std::chrono::hours(24 * 365);
};

class TestCa {
 public:
  // A self-signed root.
  explicit TestCa(const std::string& common_name = "Quorvane Test Root CA");
  explicit TestCa(const AuthorityRequest& root);

  [[nodiscard]] KeyAndCertificate issue(const CertificateRequest& request) const;
  // For a server reached as https://127.0.0.1:<port> or https://localhost:<port>.
  [[nodiscard]] KeyAndCertificate issue_server_certificate(std::vector<std::string> dns_names = {"localhost"},
                                                           std::vector<std::string> ip_addresses = {
                                                               "127.0.0.1"}) const;
  // A CA that this one issues, which then issues in its own name.
  [[nodiscard]] TestCa subordinate(const AuthorityRequest& request) const;

  // This CA's own key and certificate.
  [[nodiscard]] const KeyAndCertificate& authority() const { return authority_; }

 private:
  explicit TestCa(KeyAndCertificate authority) : authority_(std::move(authority)) {}

  KeyAndCertificate authority_;
};

// A certificate that is its own issuer without being a CA.
[[nodiscard]] KeyAndCertificate self_signed(const CertificateRequest& request);

// Makes the TLS backend of this build, in this process and the programs it starts,
// trust this CA. With OpenSSL, it is trusted alone: SSL_CERT_FILE names a file in
// `folder` holding its certificate, SSL_CERT_DIR an empty folder beside it. With
// Schannel, it joins the current user's root store, beside the system's roots.
void trust_only(const TestCa& ca, const std::filesystem::path& folder);

// One CA for the whole test process, made and trusted (as trust_only does) on first use.
[[nodiscard]] const TestCa& trusted_test_ca();

}  // namespace testsupport
