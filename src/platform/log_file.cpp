// What the log file does alike on every system: reading it back goes through the
// handle's positioned reads, so it needs nothing of the system's own.
#include "platform/log_file.hpp"

#include <cstdint>

namespace platform {

Result<std::string> LogFile::read_all() const {
  std::string text;
  char buffer[8192];
  for (std::uint64_t offset = 0;;) {
    auto n = file_.read_at(offset, buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) return text;
    text.append(buffer, *n);
    offset += *n;
  }
}

}  // namespace platform
