// The setup programs that the code-signature check refuses on both systems, and the
// words of each refusal after the error line's prefix, one table for both (and one
// of the programs a build that pins publisher keys admits or refuses): the Linux
// launch test makes each row's program at test time under the row's file name, and
// on Windows sign-test-programs.sh (or the test itself, for what it changes after
// signing) has made the file of that name. Only the standard library here.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The certificate library's own words for a chain it refuses, which differ between
// the systems.
struct ChainWords {
  std::string expired;      // the signer's certificate has expired
  std::string no_issuer;    // the chain ends below any root: the signer's root is nowhere
  std::string self_signed;  // the signer's certificate is its own issuer
};

struct RefusedProgram {
  std::string name;
  std::string program;  // its file name
  std::string refused;
};

inline std::vector<RefusedProgram> refused_programs(const ChainWords& words) {
  const std::string outside_chain = "the signature is damaged: it carries a certificate outside the signer's chain";
  const std::string untrusted = "the signer is not trusted: ";
  return {
      {"a folder of that name", "Quorvane_Setup.exe", "it is not a file"},
      {"unsigned", "unsigned.exe", "the program is not signed"},
      {"another publisher", "other-publisher.exe", "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\""},
      {"our certificate carried along, another one signed", "extra-certificate.exe", outside_chain},
      {"our signature, another certificate carried along", "unrelated-certificate.exe", outside_chain},
      {"a certificate added without our key", "added-certificate.exe", outside_chain},
      {"an unsigned attribute added without our key", "added-attribute.exe",
       "the signature is damaged: it carries unsigned attributes"},
      {"a revocation list added without our key", "added-crl.exe",
       "the signature is damaged: it carries certificate revocation lists"},
      {"certificate without extended key usage", "no-eku.exe", untrusted + "the certificate does not allow code signing"},
      // The display name would fall back to the organisation, which is our name.
      {"no common name, our name as organisation", "no-cn.exe", "signed by \"\", not by \"Quorvane Test Publisher\""},
      {"our name from a root nobody trusts, the root not carried", "untrusted-root-alone.exe", untrusted + words.no_issuer},
      {"our name on a certificate that is its own issuer", "self-signed.exe", untrusted + words.self_signed},
      {"code signing under a CA for TLS servers only", "below-tls-ca.exe",
       untrusted + "a CA certificate of its chain does not allow code signing"},
      {"expired since signing, no timestamp", "expired-since.exe", untrusted + words.expired},
      {"signed over a SHA-1 digest", "sha1.exe",
       "the signature is damaged: the signature's digest is not SHA-256 or stronger"},
      {"altered after signing", "altered.exe", "the program was altered after it was signed"},
  };
}

// Whose key a build pins, of the chain of the publisher's own certificate (good.exe):
// its root CA, or the certificate itself.
enum class PinnedKey { root, signer };

struct PinnedProgram {
  std::string name;
  std::string program;  // its file name
  std::vector<PinnedKey> pins;
  std::string refused;  // empty: it passes
};

inline std::vector<PinnedProgram> pinned_programs() {
  const std::string not_pinned = "the signer is not trusted: no certificate of its chain has a pinned publisher key";
  using enum PinnedKey;
  return {
      {"CA pinned, certificate renewed", "renewed.exe", {root}, ""},
      {"signer pinned", "good.exe", {signer}, ""},
      {"signer pinned, certificate renewed", "renewed.exe", {signer}, not_pinned},
      {"the second of two pins", "renewed.exe", {signer, root}, ""},
      {"our name from another trusted CA, CA pinned", "elsewhere.exe", {root}, not_pinned},
      {"our name from another trusted CA, nothing pinned", "elsewhere.exe", {}, ""},
      {"another publisher under the pinned CA", "other-publisher.exe", {root},
       "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\""},
      {"our name under a CA for TLS servers only, root pinned", "below-tls-ca.exe", {root},
       "the signer is not trusted: a CA certificate of its chain does not allow code signing"},
  };
}

}  // namespace testsupport
