#include "support/test_ca.hpp"

#include "support/scratch_folder.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

std::shared_ptr<EVP_PKEY> new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return {key, EVP_PKEY_free};
}

std::string joined(const std::vector<std::string>& parts, const std::string& prefix = "") {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + prefix + part;
  return text;
}

// What goes into one certificate besides its key.
struct Contents {
  std::string common_name;
  std::string organisation;
  std::chrono::seconds valid_from;
  std::chrono::seconds valid_until;
  std::vector<std::pair<int, std::string>> extensions;  // NID and OpenSSL's text for it
};

void add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
  if (value.empty()) return;
  check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                   -1, -1, 0) == 1,
        "subject");
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "certificate extension");
  check(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, signed by `issuer`, or by `key` itself when there is none.
std::shared_ptr<X509> signed_certificate(EVP_PKEY* key, const Contents& contents, const KeyAndCertificate* issuer) {
  std::shared_ptr<X509> certificate(X509_new(), X509_free);
  check(certificate != nullptr, "X509_new");
  X509* c = certificate.get();
  check(X509_set_version(c, 2) == 1, "version");
  unsigned char serial_bytes[16];
  check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "serial");
  serial_bytes[0] &= 0x7f;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  check(serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(c)) != nullptr, "serial");
  BN_free(serial);
  check(X509_gmtime_adj(X509_getm_notBefore(c), static_cast<long>(contents.valid_from.count())) != nullptr,
        "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(c), static_cast<long>(contents.valid_until.count())) != nullptr,
        "notAfter");
  X509_NAME* name = X509_get_subject_name(c);
  add_name_entry(name, "O", contents.organisation);
  add_name_entry(name, "CN", contents.common_name);
  check(X509_set_pubkey(c, key) == 1, "public key");
  X509* issuer_certificate = issuer != nullptr ? issuer->certificate.get() : c;
  check(X509_set_issuer_name(c, X509_get_subject_name(issuer_certificate)) == 1, "issuer");
  for (const auto& [nid, value] : contents.extensions) add_extension(c, issuer_certificate, nid, value);
  add_extension(c, c, NID_subject_key_identifier, "hash");
  // Links the certificate to its issuer's key, so that a verifier picks the right one
  // of several CAs in the same name (a renewal, say).
  if (issuer != nullptr) add_extension(c, issuer_certificate, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(c, issuer != nullptr ? issuer->key.get() : key, EVP_sha256()) > 0, "signing a certificate");
  return certificate;
}

KeyAndCertificate issued(const CertificateRequest& request, const KeyAndCertificate* issuer) {
  Contents contents{request.common_name, request.organisation, request.valid_from, request.valid_until,
                    {{NID_basic_constraints, "critical,CA:FALSE"}}};
  if (!request.key_usage.empty()) contents.extensions.emplace_back(NID_key_usage, joined(request.key_usage));
  if (!request.extended_key_usage.empty())
    contents.extensions.emplace_back(NID_ext_key_usage, joined(request.extended_key_usage));
  std::string alternative_names = joined(request.dns_names, "DNS:");
  const std::string addresses = joined(request.ip_addresses, "IP:");
  if (!alternative_names.empty() && !addresses.empty()) alternative_names += ",";
  alternative_names += addresses;
  if (!alternative_names.empty()) contents.extensions.emplace_back(NID_subject_alt_name, alternative_names);
  KeyAndCertificate made;
  made.key = request.key ? request.key : new_key();
  made.certificate = signed_certificate(made.key.get(), contents, issuer);
  return made;
}

KeyAndCertificate authority_issued(const AuthorityRequest& request, const KeyAndCertificate* issuer) {
  std::string constraints = "critical,CA:TRUE";
  if (request.path_length) constraints += ",pathlen:" + std::to_string(*request.path_length);
  Contents contents{request.common_name, {}, request.valid_from, request.valid_until,
                    {{NID_basic_constraints, constraints}, {NID_key_usage, "critical,keyCertSign,cRLSign"}}};
  if (!request.extended_key_usage.empty())
    contents.extensions.emplace_back(NID_ext_key_usage, joined(request.extended_key_usage));
  KeyAndCertificate made;
  made.key = new_key();
  made.certificate = signed_certificate(made.key.get(), contents, issuer);
  return made;
}

std::string pem_of(int (*write)(BIO*, void*), void* object) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(bio && write(bio.get(), object) == 1, "PEM output");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  check(static_cast<bool>(out), "writing a PEM file");
}

}  // namespace

std::string KeyAndCertificate::key_pem() const {
  return pem_of(
      [](BIO* bio, void* key) {
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr, nullptr);
      },
      key.get());
}

std::string KeyAndCertificate::certificate_pem() const {
  return pem_of([](BIO* bio, void* c) { return PEM_write_bio_X509(bio, static_cast<X509*>(c)); }, certificate.get());
}

void KeyAndCertificate::write(const std::filesystem::path& certificate_file,
                              const std::filesystem::path& key_file) const {
  write_text(certificate_file, certificate_pem());
  write_text(key_file, key_pem());
}

TestCa::TestCa(const std::string& common_name) : TestCa(AuthorityRequest{.common_name = common_name}) {}

TestCa::TestCa(const AuthorityRequest& root) : authority_(authority_issued(root, nullptr)) {}

KeyAndCertificate TestCa::issue(const CertificateRequest& request) const { return issued(request, &authority_); }

KeyAndCertificate TestCa::issue_server_certificate(std::vector<std::string> dns_names,
                                                   std::vector<std::string> ip_addresses) const {
  CertificateRequest request;
  request.common_name = dns_names.empty() ? "Quorvane test server" : dns_names.front();
  request.dns_names = std::move(dns_names);
  request.ip_addresses = std::move(ip_addresses);
  request.extended_key_usage = {"serverAuth"};
  return issue(request);
}

TestCa TestCa::subordinate(const AuthorityRequest& request) const {
  return TestCa(authority_issued(request, &authority_));
}

KeyAndCertificate self_signed(const CertificateRequest& request) { return issued(request, nullptr); }

const TestCa& trusted_test_ca() {
  static const ScratchFolder folder;
  static const TestCa ca = [] {
    TestCa made;
    trust_only(made, folder.path());
    return made;
  }();
  return ca;
}

}  // namespace testsupport
