// A certificate authority made at test time and the certificates it issues: server
// certificates for the local HTTPS servers, code-signing certificates for signed
// programs. Nothing is read from or kept on disk unless a test writes it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct KeyAndCertificate {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> certificate;

  [[nodiscard]] std::string key_pem() const;
  [[nodiscard]] std::string certificate_pem() const;
  // Writes "<stem>.key" and "<stem>.crt" (PEM) into the folder.
  void write(const std::filesystem::path& folder, const std::string& stem) const;
};

struct CertificateRequest {
  std::string common_name;
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  // OpenSSL's short names: "serverAuth", "codeSigning", ...; none leaves the extension out.
  std::vector<std::string> extended_key_usage;
  // OpenSSL's key usage names; none leaves the extension out.
  std::vector<std::string> key_usage = {"critical", "digitalSignature"};
  // Validity, relative to now.
  std::chrono::seconds valid_from = -std::chrono::hours(1);
  std::chrono::seconds valid_until = std::chrono::hours(24 * 30);
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Quorvane Test Root CA");

  [[nodiscard]] KeyAndCertificate issue(const CertificateRequest& request) const;
  // For a server reached as https://127.0.0.1:<port> or https://localhost:<port>.
  [[nodiscard]] KeyAndCertificate issue_server_certificate(std::vector<std::string> dns_names = {"localhost"},
                                                           std::vector<std::string> ip_addresses = {
                                                               "127.0.0.1"}) const;

  [[nodiscard]] const KeyAndCertificate& root() const { return root_; }

 private:
  KeyAndCertificate root_;
};

// Makes OpenSSL's default verify paths, in this process and the programs it starts,
// trust this CA and nothing else: SSL_CERT_FILE names a file in `folder` holding its
// certificate, SSL_CERT_DIR an empty folder beside it.
void trust_only(const TestCa& ca, const std::filesystem::path& folder);

// One CA for the whole test process, made and trusted (as trust_only does) on first use.
[[nodiscard]] const TestCa& trusted_test_ca();

}  // namespace testsupport
