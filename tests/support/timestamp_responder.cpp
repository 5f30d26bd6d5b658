// A timestamp authority that misbehaves, for the timestamp rows of the signature
// tests: reads an RFC 3161 request on standard input and writes a granted reply whose
// token is signed with whatever certificate it is given, even one that `openssl ts
// -reply` would refuse to sign with (one without the time-stamping usage).
//
//   timestamp_responder <how> <signer.pem> <signer.key> <certificates to add>
//     <how>: "plain"           a token as a real authority makes it
//            "other-imprint"   a token over other data than the request's
//            "sha1-imprint"    a token whose imprint is a SHA-1 digest
//            "sha1-signature"  a token the authority signs with a SHA-1 digest
//
// The token's time is the clock's (tests/support/fake-clock.sh moves it).
//
// The token carries the signer's certificate and the ESS signing-certificate-v2
// attribute, as RFC 5816 asks, so that only what the test varies is wrong.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

X509* read_certificate(const char* path) {
  BIO* in = BIO_new_file(path, "r");
  X509* certificate = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(in);
  check(certificate != nullptr, "cannot read the certificate");
  return certificate;
}

STACK_OF(X509) * read_certificates(const char* path) {
  STACK_OF(X509)* out = sk_X509_new_null();
  BIO* in = BIO_new_file(path, "r");
  check(in != nullptr, "cannot read the certificates to add");
  while (X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) sk_X509_push(out, certificate);
  BIO_free(in);
  return out;
}

// SigningCertificateV2 with one ESSCertIDv2: SHA-256 (the default, so left out) of the
// certificate's DER.
std::vector<unsigned char> signing_certificate_v2(X509* certificate) {
  unsigned char digest[32];
  unsigned int length = 0;
  check(X509_digest(certificate, EVP_sha256(), digest, &length) == 1 && length == 32, "cannot hash the certificate");
  std::vector<unsigned char> der = {0x30, 0x26, 0x30, 0x24, 0x30, 0x22, 0x04, 0x20};
  der.insert(der.end(), digest, digest + 32);
  return der;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    check(argc == 5,
          "usage: timestamp_responder plain|other-imprint|sha1-imprint|sha1-signature <signer.pem> <signer.key> "
          "<certificates>");
    const std::string how = argv[1];
    X509* signer = read_certificate(argv[2]);
    BIO* key_in = BIO_new_file(argv[3], "r");
    EVP_PKEY* key = key_in != nullptr ? PEM_read_bio_PrivateKey(key_in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(key_in);
    check(key != nullptr, "cannot read the key");
    STACK_OF(X509)* chain = read_certificates(argv[4]);

    BIO* in = BIO_new_fp(stdin, BIO_NOCLOSE);
    TS_REQ* request = d2i_TS_REQ_bio(in, nullptr);
    BIO_free(in);
    check(request != nullptr, "cannot read the request");

    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_dup(TS_REQ_get_msg_imprint(request));
    if (how == "other-imprint") {
      ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
      std::vector<unsigned char> bytes(ASN1_STRING_get0_data(digest), ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));
      bytes.at(0) ^= 0x01;
      ASN1_OCTET_STRING_set(digest, bytes.data(), static_cast<int>(bytes.size()));
    } else if (how == "sha1-imprint") {
      X509_ALGOR* sha1 = X509_ALGOR_new();
      X509_ALGOR_set_md(sha1, EVP_sha1());
      check(TS_MSG_IMPRINT_set_algo(imprint, sha1) == 1, "cannot set the imprint's algorithm");
      X509_ALGOR_free(sha1);
      const std::vector<unsigned char> digest(20, 0x5A);
      check(TS_MSG_IMPRINT_set_msg(imprint, const_cast<unsigned char*>(digest.data()), static_cast<int>(digest.size())) == 1,
            "cannot set the imprint");
    } else {
      check(how == "plain" || how == "sha1-signature", "unknown kind of token");
    }
    TS_TST_INFO* info = TS_TST_INFO_new();
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.59999.1", 1);
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 7);
    ASN1_GENERALIZEDTIME* now = ASN1_GENERALIZEDTIME_set(nullptr, time(nullptr));
    check(TS_TST_INFO_set_version(info, 1) && TS_TST_INFO_set_policy_id(info, policy) &&
              TS_TST_INFO_set_msg_imprint(info, imprint) && TS_TST_INFO_set_serial(info, serial) &&
              TS_TST_INFO_set_time(info, now) &&
              (TS_REQ_get_nonce(request) == nullptr || TS_TST_INFO_set_nonce(info, TS_REQ_get_nonce(request))),
          "cannot make the TSTInfo");
    unsigned char* info_der = nullptr;
    const int info_length = i2d_TS_TST_INFO(info, &info_der);
    check(info_length > 0, "cannot encode the TSTInfo");

    BIO* content = BIO_new_mem_buf(info_der, info_length);
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, chain, nullptr, CMS_BINARY | CMS_PARTIAL);
    check(cms != nullptr && CMS_set1_eContentType(cms, OBJ_nid2obj(NID_id_smime_ct_TSTInfo)) == 1,
          "cannot start the token");
    const EVP_MD* digest = how == "sha1-signature" ? EVP_sha1() : EVP_sha256();
    CMS_SignerInfo* signer_info =
        CMS_add1_signer(cms, signer, key, digest, CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP);
    check(signer_info != nullptr, "cannot add the authority as signer");
    const std::vector<unsigned char> ess = signing_certificate_v2(signer);
    check(CMS_signed_add1_attr_by_NID(signer_info, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, ess.data(),
                                      static_cast<int>(ess.size())) == 1,
          "cannot add the signing certificate attribute");
    check(CMS_final(cms, content, nullptr, CMS_BINARY) == 1, "cannot sign the token");
    unsigned char* cms_der = nullptr;
    const int cms_length = i2d_CMS_ContentInfo(cms, &cms_der);
    const unsigned char* cursor = cms_der;
    PKCS7* token = d2i_PKCS7(nullptr, &cursor, cms_length);
    check(token != nullptr, "cannot re-read the token");

    TS_RESP* reply = TS_RESP_new();
    TS_STATUS_INFO* status = TS_STATUS_INFO_new();
    check(TS_STATUS_INFO_set_status(status, TS_STATUS_GRANTED) && TS_RESP_set_status_info(reply, status),
          "cannot set the status");
    TS_RESP_set_tst_info(reply, token, TS_TST_INFO_dup(info));
    BIO* out = BIO_new_fp(stdout, BIO_NOCLOSE);
    check(i2d_TS_RESP_bio(out, reply) == 1, "cannot write the reply");
    BIO_free(out);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "timestamp_responder: %s\n", e.what());
    return 1;
  }
}
