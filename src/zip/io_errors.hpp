// Reads of the archive that either fill the whole buffer or give an archive error.
#pragma once

#include <cstdint>
#include <span>

#include "zip/error.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

[[nodiscard]] ArchiveError io_error(platform::SystemError error);

// Fails with the system's error, or with texts::read_past_end when the file ends first.
[[nodiscard]] Result<> read_exact(const platform::SharedFile& file, std::uint64_t offset,
                                  std::span<unsigned char> buffer);

}  // namespace quorvane::zip
