#include "handoff/archive_error.hpp"

namespace quorvane::handoff {

std::string archive_error_text(const zip::ArchiveError& error) {
  switch (error.kind) {
    case zip::ErrorKind::invalid:
      return "invalid Zip archive: " + error.text;
    case zip::ErrorKind::unsupported:
      return "unsupported Zip archive: " + error.text;
    case zip::ErrorKind::io:
      break;
  }
  return error.text;
}

}  // namespace quorvane::handoff
