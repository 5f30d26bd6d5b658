// What the trust rules read of one certificate of a verified chain. Each system
// reads these facts out of its own certificate objects (certificate_facts in
// posix/publisher_trust.hpp and win32/publisher_trust.hpp); the rules that judge them
// are written once, for both (publisher_rule.hpp, timestamp_rules.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct CertificateFacts {
  // The extended key usage's purposes in dotted form; nothing when the certificate
  // has no such extension, none when it has one that cannot be read.
  std::optional<std::vector<std::string>> extended_key_usage;
  bool extended_key_usage_critical = false;
  // Whether its key usage, when it has one, allows digital signatures.
  bool allows_digital_signatures = true;
  // An extension the system could not read (OpenSSL's EXFLAG_INVALID); Windows'
  // chain engine has read them all before the rules see the chain.
  bool malformed_extensions = false;
  // Its subject's only common name (UTF-8); nothing when it has none or several.
  std::optional<std::string> common_name;
  // The pin of its public key (pin_text of the SHA-256 of its DER
  // SubjectPublicKeyInfo); empty when it cannot be computed.
  std::string key_pin;
};

}  // namespace platform
