// Values fixed when the program is built (CMake cache variables); never read at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane::settings {

// HTTPS origin of the update server: scheme and host, no path, no trailing slash.
extern const std::string_view update_server_origin;
// Common name that the setup program's code signature must carry.
extern const std::string_view setup_publisher;
// When not empty, some certificate of the signer's chain must carry one of these
// public keys (SHA-256 of the DER SubjectPublicKeyInfo, lowercase hexadecimal).
extern const std::span<const std::string_view> setup_publisher_keys;
// The same for a timestamp's authority: when not empty, a timestamp counts only when
// its authority's chain carries one of these keys, and any other is refused.
extern const std::span<const std::string_view> timestamp_authority_keys;
extern const std::string_view developer_name;
extern const std::string_view support_email;
extern const std::string_view support_phone;
// Whether the archive itself must carry the publisher's signature before anything in
// it is extracted; without it, only the setup program's own signature is checked.
extern const bool require_archive_signature;
// With the archive signature required: no release signed before this UTC time is
// taken (YYYY-MM-DDTHH:MM:SSZ as the setting was written, and its Unix seconds);
// empty: none is refused for its age.
extern const std::string_view oldest_release;
extern const std::int64_t oldest_release_seconds;
// The largest sum of the sizes that an archive's entries declare, which is also the
// largest archive the download writes, and the most entries an archive may hold. An
// archive above either is refused before anything of it is extracted.
extern const std::uint64_t max_extracted_bytes;
extern const std::uint64_t max_entries;

}  // namespace quorvane::settings
