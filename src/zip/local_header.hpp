// The local header in front of each entry's data, read by the extraction for where
// the data begins and by the overlap check for what each entry takes of the file.
#pragma once

#include <cstdint>

#include "zip/directory.hpp"
#include "zip/error.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

// The length of the entry's local header: its fixed part and its own name and extra
// field, which may differ in length from the central directory's.
[[nodiscard]] Result<std::uint64_t> local_header_length(const platform::SharedFile& file, const Entry& entry);

}  // namespace quorvane::zip
