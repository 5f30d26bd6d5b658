#include "zip/io_errors.hpp"

#include <string>

#include "zip/texts.hpp"

namespace quorvane::zip {

ArchiveError io_error(platform::SystemError error) { return {ErrorKind::io, error.text()}; }

Result<> read_exact(const platform::SharedFile& file, std::uint64_t offset, std::span<unsigned char> buffer) {
  const auto result = file.read_at(offset, buffer.data(), buffer.size());
  if (!result) return io_error(result.error());
  if (result.value() < buffer.size()) return ArchiveError{ErrorKind::io, std::string(texts::read_past_end)};
  return {};
}

}  // namespace quorvane::zip
