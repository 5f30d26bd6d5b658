#include "net/archive_digest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sha256.hpp"
#include "platform/shared_file.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane::net {
namespace {

std::string sha256_of(const std::string& bytes) {
  platform::Sha256 hash;
  hash.add(bytes.data(), bytes.size());
  return hash.finish();
}

// The file is read back in blocks as it grows: the digest must not depend on where
// the pieces end, before, at or past a block's end.
TEST(ArchiveDigest, IsTheDigestOfTheBytesWrittenWhateverThePieces) {
  constexpr std::size_t block = 1024 * 1024;
  struct Case {
    std::size_t size;
    std::size_t piece;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {block - 1, 16384}, {block, block}, {block + 1, 7},
                        {4 * block + 123, 65536}, {3 * block, 3 * block}};
  testsupport::ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    auto file = platform::create_shared_for_writing(scratch.path() / "Quorvane_Update.zip");
    ASSERT_TRUE(file);
    auto reader = file->reader();
    ASSERT_TRUE(reader) << reader.error().text();
    ArchiveDigest digest(std::move(reader).value());
    for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
      const std::size_t size = std::min(c.piece, bytes.size() - at);
      ASSERT_TRUE(file->write_all(bytes.data() + at, size));
      digest.written(size);
    }
    EXPECT_EQ(digest.finish(), sha256_of(bytes));
  }
  // Without a handle to read with, no digest, and nothing waits.
  EXPECT_EQ(ArchiveDigest(platform::SharedFile{}).finish(), "");
  // Dropped unfinished, as a download that is stopped: nothing waits for ever.
  auto file = platform::create_shared_for_writing(scratch.path() / "dropped.zip");
  ASSERT_TRUE(file);
  ArchiveDigest dropped(file->reader().value());
  const std::string some(3 * block, 'x');
  ASSERT_TRUE(file->write_all(some.data(), some.size()));
  dropped.written(some.size());
}

}  // namespace
}  // namespace quorvane::net
