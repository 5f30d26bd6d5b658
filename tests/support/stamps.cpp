#include "support/stamps.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

StampAuthorities::StampAuthorities(const TestPki& pki, std::filesystem::path folder, std::filesystem::path script,
                                   std::filesystem::path responder, std::optional<TestPki::Identity> pinned)
    : pki_(pki),
      folder_(std::move(folder)),
      script_(std::move(script)),
      responder_(std::move(responder)),
      pinned_(std::move(pinned)),
      trusted_(pki.time_stamping_authority()) {}

const TimestampAuthority& StampAuthorities::operator()(Stamp stamp) {
  std::unique_ptr<TimestampAuthority>& made = started_[stamp];
  if (made) return *made;
  const auto start = [&](const TestPki::Identity& who, const std::filesystem::path& chain, const std::string& name,
                         const std::string& how = {}, const std::string& clock = "-15d") {
    const std::vector<std::string> responder =
        how.empty() ? std::vector<std::string>{} : std::vector<std::string>{responder_.string(), how};
    return std::make_unique<TimestampAuthority>(script_, who, chain, folder_ / ("authority-" + name), responder, clock);
  };
  switch (stamp) {
    case Stamp::trusted:
      made = start(trusted_, pki_.trusted_root(), "trusted");
      break;
    case Stamp::other_imprint:
      made = start(trusted_, pki_.trusted_root(), "imprint", "other-imprint");
      break;
    case Stamp::no_usage:
      made = start(pki_.code_signing("Quorvane Test Publisher"), pki_.trusted_root(), "usage", "plain");
      break;
    case Stamp::untrusted: {
      const TestPki::Identity untrusted = pki_.untrusted_time_stamping_authority();
      made = start(untrusted, untrusted.certificate, "untrusted");
      break;
    }
    case Stamp::issued_yesterday:
      made = start(pki_.time_stamping_authority_issued_yesterday(), pki_.trusted_root(), "issued-yesterday");
      break;
    case Stamp::below_tls_ca:
      made = start(pki_.time_stamping_authority_below_tls_intermediate(false), pki_.tls_intermediate(), "below-tls");
      break;
    case Stamp::below_tls_ca_issued_yesterday:
      made = start(pki_.time_stamping_authority_below_tls_intermediate(true), pki_.tls_intermediate(),
                   "below-tls-yesterday");
      break;
    case Stamp::ahead:
      made = start(trusted_, pki_.trusted_root(), "ahead", {}, "+5d");
      break;
    case Stamp::sha1_signature:
      made = start(trusted_, pki_.trusted_root(), "sha1-signature", "sha1-signature");
      break;
    case Stamp::sha1_imprint:
      made = start(trusted_, pki_.trusted_root(), "sha1-imprint", "sha1-imprint");
      break;
    case Stamp::pinned_authority:
      if (!pinned_) throw std::logic_error("no pinned authority in this test");
      made = start(*pinned_, pki_.trusted_root(), "pinned");
      break;
    case Stamp::none:
      throw std::logic_error("no authority stamps without a timestamp");
  }
  return *made;
}

}  // namespace testsupport
