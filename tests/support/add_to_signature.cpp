// Adds to the signature of an already signed program what anyone can add without
// the signer's key: a certificate, a certificate revocation list or an unsigned
// attribute. The signature itself still verifies afterwards; what the updater makes
// of it is the test.
//
//   add_to_signature <signed program> <output> certificate <cert.pem>
//   add_to_signature <signed program> <output> crl
//   add_to_signature <signed program> <output> unsigned-attribute
//   add_to_signature <signed program> <output> second-timestamp
//     (the signer's first unsigned attribute, a timestamp, once more)
//
// A Windows program (MZ) carries its PKCS#7 in the Authenticode certificate table,
// which must end the file; any other the appended signature (tools/sign-program.sh).
// A program of the build machine, also for the Windows tests' signed programs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}

PKCS7* parse(const Bytes& der) {
  const unsigned char* cursor = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
  if (p7 == nullptr || !PKCS7_type_is_signed(p7)) throw std::runtime_error("no PKCS#7 signed data");
  return p7;
}

Bytes encode(PKCS7* p7) {
  unsigned char* out = nullptr;
  const int length = i2d_PKCS7(p7, &out);
  if (length <= 0) throw std::runtime_error("cannot encode the signature");
  Bytes der(out, out + length);
  OPENSSL_free(out);
  return der;
}

X509_CRL* make_crl() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509_CRL* crl = X509_CRL_new();
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Anyone"), -1, -1, 0);
  ASN1_TIME* now = ASN1_TIME_set(nullptr, 0);
  if (key == nullptr || crl == nullptr || !X509_CRL_set_version(crl, 1) || !X509_CRL_set_issuer_name(crl, issuer) ||
      !X509_CRL_set1_lastUpdate(crl, now) || !X509_CRL_sign(crl, key, EVP_sha256()))
    throw std::runtime_error("cannot make a CRL");
  ASN1_TIME_free(now);
  X509_NAME_free(issuer);
  EVP_PKEY_free(key);
  return crl;
}

void change(PKCS7* p7, int argc, char** argv) {
  const std::string what = argv[3];
  if (what == "certificate" && argc == 5) {
    FILE* file = std::fopen(argv[4], "r");
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) std::fclose(file);
    if (certificate == nullptr || !PKCS7_add_certificate(p7, certificate))
      throw std::runtime_error("cannot add the certificate");
    X509_free(certificate);
  } else if (what == "crl" && argc == 4) {
    X509_CRL* crl = make_crl();
    if (!PKCS7_add_crl(p7, crl)) throw std::runtime_error("cannot add the CRL");
    X509_CRL_free(crl);
  } else if (what == "unsigned-attribute" && argc == 4) {
    const int nid = OBJ_create("1.3.6.1.4.1.59999.1", "quorvaneTestData", "data anyone added");
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>("anything at all"), 15);
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    if (signer == nullptr || !PKCS7_add_attribute(signer, nid, V_ASN1_OCTET_STRING, data))
      throw std::runtime_error("cannot add the attribute");
  } else if (what == "second-timestamp" && argc == 4) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    X509_ATTRIBUTE* first = signer != nullptr ? sk_X509_ATTRIBUTE_value(signer->unauth_attr, 0) : nullptr;
    X509_ATTRIBUTE* copy = first != nullptr ? X509_ATTRIBUTE_dup(first) : nullptr;
    if (copy == nullptr || sk_X509_ATTRIBUTE_push(signer->unauth_attr, copy) <= 0)
      throw std::runtime_error("no timestamp to repeat");
  } else {
    throw std::runtime_error(
        "usage: add_to_signature <signed> <output> certificate <cert.pem> | crl | unsigned-attribute | second-timestamp");
  }
}

// The Authenticode certificate table: one WIN_CERTIFICATE entry, padded to eight bytes.
Bytes change_windows_program(Bytes file, int argc, char** argv) {
  const std::size_t pe = le32(file, 0x3C);
  const std::size_t optional_header = pe + 24;
  const bool plus = (file.at(optional_header) | (file.at(optional_header + 1) << 8)) == 0x20B;
  const std::size_t directory = optional_header + (plus ? 144 : 128);
  const std::uint32_t offset = le32(file, directory), size = le32(file, directory + 4);
  if (offset == 0 || std::size_t{offset} + size != file.size())
    throw std::runtime_error("no certificate table at the end");
  const Bytes der(file.begin() + offset + 8, file.begin() + offset + le32(file, offset));
  PKCS7* p7 = parse(der);
  change(p7, argc, argv);
  const Bytes changed = encode(p7);
  PKCS7_free(p7);
  const std::uint32_t entry = static_cast<std::uint32_t>(8 + changed.size());
  const std::uint32_t padded = (entry + 7) / 8 * 8;
  file.resize(offset);
  const unsigned char header[8] = {0, 0, 0, 0, 0x00, 0x02, 0x02, 0x00};  // revision 2, PKCS#7 signed data
  file.insert(file.end(), header, header + 8);
  put_le32(file, offset, entry);
  file.insert(file.end(), changed.begin(), changed.end());
  file.resize(offset + padded, 0);
  put_le32(file, directory + 4, padded);
  return file;
}

// [program][PKCS#7][12-byte trailer, big-endian length last]["~Module signature appended~\n"]
Bytes change_appended(Bytes file, int argc, char** argv) {
  constexpr std::size_t marker = 28, trailer = 12;
  if (file.size() < marker + trailer) throw std::runtime_error("not signed");
  const std::size_t at = file.size() - marker - 4;
  const std::uint32_t length =
      (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  const std::size_t start = file.size() - marker - trailer - length;
  const Bytes der(file.begin() + start, file.begin() + start + length);
  const Bytes tail(file.end() - marker - trailer, file.end());
  PKCS7* p7 = parse(der);
  change(p7, argc, argv);
  const Bytes changed = encode(p7);
  PKCS7_free(p7);
  file.resize(start);
  file.insert(file.end(), changed.begin(), changed.end());
  file.insert(file.end(), tail.begin(), tail.end());
  const std::size_t new_at = file.size() - marker - 4;
  for (int i = 0; i < 4; ++i) file[new_at + i] = static_cast<unsigned char>(changed.size() >> (24 - 8 * i));
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 4) throw std::runtime_error("usage: add_to_signature <signed> <output> <what> [<file>]");
    const Bytes file = read_file(argv[1]);
    const bool windows = file.size() > 2 && file[0] == 'M' && file[1] == 'Z';
    const Bytes out = windows ? change_windows_program(file, argc, argv) : change_appended(file, argc, argv);
    std::ofstream(argv[2], std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "add_to_signature: %s\n", e.what());
    return 1;
  }
}
