// A small public-key infrastructure made at test time from test CAs, its certificates
// and keys written as PEM files: two trusted roots, an untrusted one, and signing
// certificates of several kinds; plus signing through the release tool.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_ca.hpp"

namespace testsupport {

class TestPki {
 public:
  // Writes the CAs' certificates into `folder`, which must exist, and each identity
  // there as it is asked for. Throws when a certificate cannot be made or written.
  explicit TestPki(const std::filesystem::path& folder);

  // The certificates that a trust store built from this file holds.
  [[nodiscard]] const std::filesystem::path& trusted_roots() const { return trusted_roots_; }

  // A signing identity: certificate and key files (the name of the leaf).
  struct Identity {
    std::filesystem::path certificate;
    std::filesystem::path key;
  };
  // Issued by the trusted root for code signing only, with the given common name.
  [[nodiscard]] Identity code_signing(const std::string& common_name) const;
  // The same for the key in the PEM file `key`, which the identity names where it is;
  // valid from 20 days ago.
  [[nodiscard]] Identity code_signing_for_key(const std::string& common_name, const std::filesystem::path& key) const;
  // Issued for code signing by an intermediate CA below the trusted root.
  [[nodiscard]] Identity below_intermediate(const std::string& common_name) const;
  // That intermediate CA's certificate.
  [[nodiscard]] std::filesystem::path intermediate() const;
  // Issued by the root that nobody trusts.
  [[nodiscard]] Identity from_untrusted_root(const std::string& common_name) const;
  // Its own issuer.
  [[nodiscard]] Identity self_signed(const std::string& common_name) const;
  // Issued by the second trusted root, as any public CA may issue a certificate in a
  // name that another CA's customer uses.
  [[nodiscard]] Identity from_second_root(const std::string& common_name) const;
  // A new key and certificate in the same name from the trusted root: a renewal.
  [[nodiscard]] Identity renewed(const std::string& common_name) const;
  // Issued by the trusted root with key usage but no extended key usage.
  [[nodiscard]] Identity without_extended_usage(const std::string& common_name) const;
  // Issued by the trusted root for code signing, with no common name; the
  // organisation is `organisation`.
  [[nodiscard]] Identity without_common_name(const std::string& organisation) const;
  // The trusted root's certificate.
  [[nodiscard]] std::filesystem::path trusted_root() const;
  // Issued by the trusted root for TLS servers only.
  [[nodiscard]] Identity server_only(const std::string& common_name) const;
  // Issued by the trusted root, valid until yesterday.
  [[nodiscard]] Identity expired(const std::string& common_name) const;
  // Issued by the trusted root for code signing, valid from 20 days ago until 10 days ago.
  [[nodiscard]] Identity expired_ten_days_ago(const std::string& common_name) const;
  // Issued for code signing by an intermediate CA below the trusted root that may
  // only issue TLS server certificates (extendedKeyUsage serverAuth).
  [[nodiscard]] Identity below_tls_intermediate(const std::string& common_name) const;
  // That intermediate CA's certificate.
  [[nodiscard]] std::filesystem::path tls_intermediate() const;
  // Time-stamping authorities (critical timeStamping usage alone): from the trusted
  // root, and from the root nobody trusts.
  [[nodiscard]] Identity time_stamping_authority() const;
  [[nodiscard]] Identity untrusted_time_stamping_authority() const;
  // The same name from the trusted root, valid only from yesterday: too new for the
  // times the authorities' clocks give.
  [[nodiscard]] Identity time_stamping_authority_issued_yesterday() const;
  // From the intermediate CA for TLS servers only (tls_intermediate), valid long ago
  // or from yesterday.
  [[nodiscard]] Identity time_stamping_authority_below_tls_intermediate(bool issued_yesterday) const;
  // An authority from the trusted root for the key in the PEM file `key`.
  [[nodiscard]] Identity time_stamping_for_key(const std::filesystem::path& key) const;
  // For code signing from the trusted root, valid only from tomorrow.
  [[nodiscard]] Identity not_yet_valid(const std::string& common_name) const;
  // For code signing and Lifetime Signing, valid from 20 days ago until 10 days ago.
  [[nodiscard]] Identity lifetime_signing_expired_ten_days_ago(const std::string& common_name) const;

  // Signs `program` into `signed_program` with the release tool; `extra` names further
  // certificates to carry along in the signature, `timestamp` an authority's URL.
  void sign(const std::filesystem::path& program, const Identity& signer, const std::filesystem::path& signed_program,
            const std::filesystem::path& extra = {}, const std::string& timestamp = {}) const;

  // The key pins of a certificate's chain as the release tool prints them: the
  // digest on the line of `role` (signer, intermediate or root).
  [[nodiscard]] std::string key_pin(const std::filesystem::path& certificate, const std::string& role) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path trusted_roots_;
  TestCa trusted_;
  TestCa second_;
  TestCa untrusted_;
  TestCa intermediate_;
  TestCa tls_intermediate_;
};

// A test PKI in a fresh folder below /tmp, whose trusted root is the only one that
// OpenSSL trusts while it lives (SSL_CERT_FILE, and an empty SSL_CERT_DIR), whatever
// the machine trusts. POSIX only. The folder goes with it.
class TrustedTestPki {
 public:
  // `prefix`: the start of the folder's name.
  explicit TrustedTestPki(const std::string& prefix);
  ~TrustedTestPki();
  TrustedTestPki(const TrustedTestPki&) = delete;
  TrustedTestPki& operator=(const TrustedTestPki&) = delete;

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  [[nodiscard]] TestPki& pki() { return *pki_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TestPki> pki_;
};

// An RFC 3161 timestamp authority over HTTP on 127.0.0.1 whose clock is moved by
// `clock` ("-15d": behind), signing with `signer` and adding the certificates in `chain`;
// `script` is tools/timestamp-authority.py, `responder` (when not empty) the
// command that answers instead of `openssl ts -reply`. POSIX only.
class TimestampAuthority {
 public:
  TimestampAuthority(const std::filesystem::path& script, const TestPki::Identity& signer,
                     const std::filesystem::path& chain, const std::filesystem::path& work,
                     const std::vector<std::string>& responder = {}, const std::string& clock = "-15d");
  ~TimestampAuthority();
  TimestampAuthority(const TimestampAuthority&) = delete;
  TimestampAuthority& operator=(const TimestampAuthority&) = delete;
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int group_ = -1;  // the process group of the server and what it runs
  int port_ = 0;
};

// Runs a shell command; throws with the command when it fails.
void run_command(const std::string& command);
// Runs a shell command and gives its standard output; throws when it fails.
[[nodiscard]] std::string command_output(const std::string& command);
// The text between single quotes for the shell.
[[nodiscard]] std::string shell_quoted(const std::string& text);

}  // namespace testsupport
