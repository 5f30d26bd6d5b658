#include "zip/io_errors.hpp"

#include <string>

namespace quorvane::zip {

ArchiveError io_error(platform::SystemError error) { return {ErrorKind::io, error.text()}; }

Result<> read_exact(const platform::SharedFile& file, std::uint64_t offset, std::span<unsigned char> buffer) {
  if (auto read = file.read_exact_at(offset, buffer); !read) return ArchiveError{ErrorKind::io, read.error().text()};
  return {};
}

}  // namespace quorvane::zip
