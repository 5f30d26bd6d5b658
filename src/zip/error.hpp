// Failures of the ZIP reader, as values: what kind of failure and its text.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace quorvane::zip {

enum class ErrorKind {
  io,           // a read or write failed, a checksum or a decoder disagreed: the text stands alone
  invalid,      // the archive is damaged or not a ZIP archive
  unsupported,  // the archive is well formed but uses something this reader does not do
};

struct ArchiveError {
  ErrorKind kind;
  std::string text;

  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

template <class T = void>
using Result = platform::Result<T, ArchiveError>;

}  // namespace quorvane::zip
