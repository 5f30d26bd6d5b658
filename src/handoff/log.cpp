#include "handoff/log.hpp"

#include <cstdio>

#include "handoff/update_log.hpp"

namespace quorvane::handoff {

void log_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  append_to_update_log(line);
}

}  // namespace quorvane::handoff
