#include "handoff/log.hpp"

#include <cstdio>

namespace quorvane::handoff {

void log_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvane::handoff
