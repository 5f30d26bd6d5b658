// What the hand-off holds a downloaded release against: what the version record
// announced (so that what the window showed is what is started) and what the
// download itself measured while it wrote the archive.
#pragma once

#include <optional>
#include <string>

#include "base/archive_identity.hpp"

namespace quorvane::handoff {

struct ReleaseExpectations {
  // The version record's version, when a record was read.
  std::optional<std::string> announced_version;
  // The archive that record names, when it names one.
  std::optional<base::ArchiveIdentity> announced_archive;
  // The size and SHA-256 of what the download wrote, when it could vouch for them;
  // without them the archive's digest is taken from the file.
  std::optional<base::ArchiveIdentity> written;
};

}  // namespace quorvane::handoff
