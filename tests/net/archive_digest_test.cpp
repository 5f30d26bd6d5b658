#include "net/archive_digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.hpp"

namespace quorvane::net {
namespace {

std::string sha256_of(const std::string& bytes) {
  platform::Sha256 hash;
  hash.add(bytes.data(), bytes.size());
  return hash.finish();
}

// Blocks are handed to the hashing thread whole: the digest must not depend on where
// the pieces end, before, at or past a block's end.
TEST(ArchiveDigest, IsTheDigestOfTheBytesWhateverThePieces) {
  constexpr std::size_t block = 256 * 1024;
  struct Case {
    std::size_t size;
    std::size_t piece;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {block - 1, 16384}, {block, block}, {block + 1, 7},
                        {4 * block + 123, 65536}, {3 * block, 3 * block}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    ArchiveDigest digest;
    for (std::size_t at = 0; at < bytes.size(); at += c.piece)
      digest.add(bytes.data() + at, std::min(c.piece, bytes.size() - at));
    EXPECT_EQ(digest.finish(), sha256_of(bytes));
  }
  // Dropped unfinished, as a download that is stopped: nothing waits for ever.
  ArchiveDigest dropped;
  const std::string some(3 * block, 'x');
  dropped.add(some.data(), some.size());
}

}  // namespace
}  // namespace quorvane::net
