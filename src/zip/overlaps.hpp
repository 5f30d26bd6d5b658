// The check that no two entries share bytes of the archive, made once the directory
// has been read and before anything is written.
#pragma once

#include <vector>

#include "zip/directory.hpp"
#include "zip/error.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

// An entry covers its local header, the header's name and extra field, and its
// compressed data. Entries that share a byte are refused with "Overlapping entries":
// a small archive could otherwise write the same compressed bytes, a bomb's worth,
// under thousands of names. A local header that cannot be read counts with its fixed
// part only; the extraction reports what is wrong with it.
[[nodiscard]] Result<> check_overlaps(const platform::SharedFile& file,
                                      const std::vector<Entry>& entries);

}  // namespace quorvane::zip
