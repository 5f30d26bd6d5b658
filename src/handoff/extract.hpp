// The hand-off after a finished download: extract the archive, then verify and start the setup program.
#pragma once

#include <string>

namespace quorvane::handoff {

// Writes the numbered progress lines and at most one error line to standard
// output. Returns only when something failed; once the setup program has started
// the process ends inside this call.
void extract_update_archive(const std::string& zip_path);

}  // namespace quorvane::handoff
