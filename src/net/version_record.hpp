// Reading the update server's version record, {"latest_version": "<text>"}, from raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/archive_identity.hpp"

namespace quorvane::net {

// A version record as read: the version text, and the archive it names when it has
// both "archive_size" (a JSON integer) and "archive_sha256" (64 lowercase hexadecimal
// digits), each once, directly in the top-level object. A member that is there but
// malformed leaves the archive unnamed, as if it were missing; it never fails the
// record, whose rules are those of the version alone.
struct VersionRecord {
  std::string latest_version;
  std::optional<base::ArchiveIdentity> archive;
};

// The version text, unchanged, or nothing when the bytes are not a version record:
// strict UTF-8 JSON with no byte-order mark, whose top-level value is either an
// object holding the member "latest_version" exactly once with a string value (all
// other members skipped but still well-formed), or an array of exactly one string.
// Only whitespace may follow the value.
[[nodiscard]] std::optional<std::string> read_version_record(std::string_view bytes);
// The same record with the archive it names.
[[nodiscard]] std::optional<VersionRecord> read_version_record_naming_archive(std::string_view bytes);

}  // namespace quorvane::net
