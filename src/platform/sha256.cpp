#include "platform/sha256.hpp"

#include <vector>

namespace platform {

Result<std::string> sha256_of_file(const SharedFile& file) {
  Sha256 hash;
  std::vector<unsigned char> piece(64 * 1024);
  for (std::uint64_t position = 0;;) {
    const std::size_t got = TRY(file.read_at(position, piece.data(), piece.size()));
    if (got == 0) break;
    hash.add(piece.data(), got);
    position += got;
  }
  return hash.finish();
}

}  // namespace platform
