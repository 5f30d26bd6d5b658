// The timestamp authorities behind the tables' Stamp values (archive_signature/cases.hpp),
// each started on 127.0.0.1 when a row first needs it and stopped with this object.
// POSIX only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "archive_signature/cases.hpp"
#include "support/test_pki.hpp"

namespace testsupport {

class StampAuthorities {
 public:
  // `script` is tools/timestamp-authority.py, `responder` the
  // timestamp_responder program; `pinned` the identity of Stamp::pinned_authority.
  StampAuthorities(const TestPki& pki, std::filesystem::path folder, std::filesystem::path script,
                   std::filesystem::path responder, std::optional<TestPki::Identity> pinned = std::nullopt);

  [[nodiscard]] const TimestampAuthority& operator()(Stamp stamp);
  // The certificate of the authority behind Stamp::trusted.
  [[nodiscard]] const TestPki::Identity& trusted() const { return trusted_; }

 private:
  const TestPki& pki_;
  std::filesystem::path folder_, script_, responder_;
  std::optional<TestPki::Identity> pinned_;
  TestPki::Identity trusted_;
  std::map<Stamp, std::unique_ptr<TimestampAuthority>> started_;
};

}  // namespace testsupport
