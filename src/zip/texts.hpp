// Every text the ZIP reader reports, in the order in which the reader meets them.
#pragma once

#include <string_view>

#include "platform/file_handle.hpp"

namespace quorvane::zip::texts {

// Reading the end records and the central directory.
inline constexpr std::string_view too_short = "Invalid zip header";
inline constexpr std::string_view no_end_record = "Could not find central directory end";
inline constexpr std::string_view end_record_changed = "Invalid digital signature header";
inline constexpr std::string_view multi_disk = "Support for multi-disk files is not implemented";
inline constexpr std::string_view zip64_end_too_early = "File cannot contain ZIP64 central directory end";
inline constexpr std::string_view no_zip64_end_record = "Could not find ZIP64 central directory end";
inline constexpr std::string_view bad_directory_bounds = "Invalid central directory size or offset";
inline constexpr std::string_view directory_unreachable = "Could not seek to start of central directory";
inline constexpr std::string_view bad_directory_header = "Invalid Central Directory header";
inline constexpr std::string_view aes_field_length = "AES extra data field has an unsupported length";
inline constexpr std::string_view aes_vendor = "Invalid AES vendor";
inline constexpr std::string_view aes_vendor_version = "Invalid AES vendor version";
inline constexpr std::string_view aes_strength = "Invalid AES encryption strength";
inline constexpr std::string_view aes_without_field = "AES encryption without AES extra data field";
inline constexpr std::string_view header_offset_too_large = "Archive header is too large";
// Two entries whose headers or data share bytes: one archive's bytes written twice
// under different names, the way a few kilobytes become gigabytes.
inline constexpr std::string_view overlapping_entries = "Overlapping entries";

// Extracting the entries.
inline constexpr std::string_view password_required = "Password required to decrypt file";
inline constexpr std::string_view bad_local_header = "Invalid local file header";
inline constexpr std::string_view method_not_supported = "Compression method not supported";
// An entry that carries AES encryption data but not the encrypted flag: its data is
// encrypted all the same, and no password is ever given, so it is refused like any
// other encrypted entry rather than decoded into garbage.
inline constexpr std::string_view aes_without_encrypted_flag = password_required;
inline constexpr std::string_view unsafe_name = "Invalid file path";
// The decoded data does not have the size the directory declares for it.
inline constexpr std::string_view larger_than_declared = "Entry is larger than its declared size";
inline constexpr std::string_view smaller_than_declared = "Entry is smaller than its declared size";

// The limits checked before anything is extracted; each followed by the limit.
inline constexpr std::string_view too_many_entries = "Archive holds more entries than ";
inline constexpr std::string_view too_large = "Archive declares more bytes than ";

// Input and output failures without a system error code.
inline constexpr std::string_view read_past_end = platform::IncompleteRead::ended_text;
inline constexpr std::string_view checksum_mismatch = "Invalid checksum";
inline constexpr std::string_view deflate_corrupt = "corrupt deflate stream";
inline constexpr std::string_view bzip2_ended_early = "decompression not finished but EOF reached";
inline constexpr std::string_view bzip2_invalid_data = "bzip2: invalid data";
inline constexpr std::string_view bzip2_no_header = "bzip2: bz2 header missing";
inline constexpr std::string_view bzip2_failed = "bzip2: sequence of operations invalid";
inline constexpr std::string_view zstd_ended_early = "incomplete frame";
inline constexpr std::string_view out_of_memory = "out of memory";

}  // namespace quorvane::zip::texts
