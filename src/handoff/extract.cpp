#include "handoff/extract.hpp"

namespace quorvane::handoff {

void extract_update_archive(const std::string&) {}

}  // namespace quorvane::handoff
