// Whether the downloaded archive is the one the version record names, by its size and
// SHA-256. A CDN or a cache that holds the archive longer than the record would
// otherwise hand out the old archive under the new version; so would a download that
// was cut short.
#pragma once

#include <string>

#include "handoff/expected_release.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::handoff {

// Succeeds when the record names no archive, or names this one; otherwise fails with
// the words for the error line: which of the two differs, and what was announced.
[[nodiscard]] platform::Result<void, std::string> check_announced_archive(const platform::SharedFile& archive,
                                                                          const ReleaseExpectations& expected);

}  // namespace quorvane::handoff
