// The archive error text of a log line: how a failure of the ZIP reader is written.
#pragma once

#include <string>

#include "zip/error.hpp"

namespace quorvane::handoff {

// An input or output failure stands alone; the others carry "invalid Zip archive: "
// or "unsupported Zip archive: " in front of the reader's text.
[[nodiscard]] std::string archive_error_text(const zip::ArchiveError& error);

}  // namespace quorvane::handoff
