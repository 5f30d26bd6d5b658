// The publisher rule over a chain's facts, as both systems hand them over: which
// certificate of the chain decides, and in which order the refusals come.
#include "platform/signature/publisher_rule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::CertificateFacts;
using platform::SignatureFailure;

constexpr const char* code_signing = "1.3.6.1.5.5.7.3.3";
constexpr const char* server_auth = "1.3.6.1.5.5.7.3.1";
constexpr const char* any_purpose = "2.5.29.37.0";
constexpr std::string_view name = "Quorvane Test Publisher";

CertificateFacts signer() {
  CertificateFacts facts;
  facts.extended_key_usage = std::vector<std::string>{code_signing};
  facts.common_name = std::string(name);
  facts.key_pin = "leaf-pin";
  return facts;
}

// A CA restricted to `usage`, or not at all.
CertificateFacts ca(std::optional<std::vector<std::string>> usage, std::string pin) {
  CertificateFacts facts;
  facts.extended_key_usage = std::move(usage);
  facts.key_pin = std::move(pin);
  return facts;
}

TEST(PublisherRule, TheSignerTheCasAndThePinsInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<CertificateFacts> chain;
    std::vector<std::string_view> pins;
    std::optional<SignatureFailure> failure;  // nothing: accepted
    std::string detail;
  };
  const auto with = [](CertificateFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const CertificateFacts root = ca(std::nullopt, "root-pin");
  constexpr std::nullopt_t accepted = std::nullopt;
  const std::vector<Case> cases = {
      {"signer below an unrestricted root", {signer(), root}, {}, accepted, ""},
      {"CA for any purpose", {signer(), ca(std::vector<std::string>{any_purpose}, ""), root}, {}, accepted, ""},
      {"CA for TLS servers only", {signer(), ca(std::vector<std::string>{server_auth}, ""), root}, {},
       SignatureFailure::untrusted, "a CA certificate of its chain does not allow code signing"},
      {"CA whose usage cannot be read", {signer(), ca(std::vector<std::string>{}, ""), root}, {},
       SignatureFailure::untrusted, "a CA certificate of its chain does not allow code signing"},
      {"malformed extensions before the usages",
       {with(signer(), [](auto& f) { f.malformed_extensions = true;
         f.allows_digital_signatures = false; }), root}, {},
       SignatureFailure::untrusted, "the certificate's extensions are malformed"},
      {"no digital signatures", {with(signer(), [](auto& f) { f.allows_digital_signatures = false; }), root}, {},
       SignatureFailure::untrusted, "the certificate does not allow digital signatures"},
      {"signer without extended key usage", {with(signer(), [](auto& f) { f.extended_key_usage.reset(); }), root}, {},
       SignatureFailure::untrusted, "the certificate does not allow code signing"},
      {"the signer's usage before a CA's",
       {with(signer(), [](auto& f) { f.extended_key_usage->front() = server_auth; }),
        ca(std::vector<std::string>{server_auth}, ""), root},
       {}, SignatureFailure::untrusted, "the certificate does not allow code signing"},
      {"pin on the root", {signer(), root}, {"other-pin", "root-pin"}, accepted, ""},
      {"pin on no certificate of the chain", {signer(), root}, {"other-pin"}, SignatureFailure::untrusted,
       "no certificate of its chain has a pinned publisher key"},
      {"pins before the name", {with(signer(), [](auto& f) { f.common_name = "Someone Else"; }), root}, {"other-pin"},
       SignatureFailure::untrusted, "no certificate of its chain has a pinned publisher key"},
      {"another publisher", {with(signer(), [](auto& f) { f.common_name = "Someone Else"; }), root}, {},
       SignatureFailure::wrong_publisher, "Someone Else"},
      {"no single common name", {with(signer(), [](auto& f) { f.common_name.reset(); }), root}, {},
       SignatureFailure::wrong_publisher, ""},
      {"no signer", {}, {}, SignatureFailure::untrusted, "the signer's certificate is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto judged = platform::check_publisher_chain(c.chain, {name, c.pins});
    if (!c.failure) {
      EXPECT_TRUE(judged.ok()) << judged.error().detail;
      continue;
    }
    ASSERT_FALSE(judged.ok());
    EXPECT_EQ(judged.error().kind, c.failure);
    EXPECT_EQ(judged.error().detail, c.detail);
  }
}

}  // namespace
