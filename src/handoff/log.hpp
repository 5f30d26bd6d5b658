// The hand-off's log lines: one line each on standard output, flushed at once so
// they reach a redirection even when the process ends right after, and the same line
// in the update log (update_log.hpp).
#pragma once

#include <string_view>

namespace quorvane::handoff {

void log_line(std::string_view line);

}  // namespace quorvane::handoff
