// Files that other handles may read, write and delete meanwhile.
#include <gtest/gtest.h>

#include <fstream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

#include "platform/shared_file.hpp"
#include "support/child_run.hpp"
#include "support/files.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

class SharedFileTest : public testing::Test {
 protected:

  std::string read_all_at(const platform::SharedFile& file, std::uint64_t offset, std::size_t size) {
    std::string buffer(size, '\0');
    platform::Result<std::size_t> got = file.read_at(offset, buffer.data(), buffer.size());
    EXPECT_TRUE(got.ok());
    buffer.resize(got ? got.value() : 0);
    return buffer;
  }

  testsupport::ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_F(SharedFileTest, ReaderSeesWhatAWriterStillHoldingTheFileWrites) {
  const fs::path path = folder_ / "Quorvane_Update.zip";
  platform::Result<platform::SharedFile> writer = platform::create_shared_for_writing(path);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_all("PK\x05\x06", 4).ok());

  platform::Result<platform::SharedFile> reader = platform::open_shared_for_reading(path);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(read_all_at(reader.value(), 0, 4), "PK\x05\x06");

  ASSERT_TRUE(writer->write_all("tail", 4).ok());
  EXPECT_EQ(reader->size().value(), 8u);
  EXPECT_EQ(read_all_at(reader.value(), 4, 100), "tail") << "short only at the end";
  EXPECT_EQ(read_all_at(reader.value(), 50, 10), "");

  // Deleting it while both are open is allowed, and the open reader keeps working.
  fs::remove(path);
  EXPECT_EQ(read_all_at(reader.value(), 0, 2), "PK");
  char sequential[3] = {};
  EXPECT_EQ(::read(static_cast<int>(reader->handle().native()), sequential, 2), 2);
  EXPECT_EQ(std::string(sequential), "PK");
  EXPECT_TRUE(writer->close().ok());
  EXPECT_FALSE(writer->is_open());
}

TEST_F(SharedFileTest, CreateTruncatesAnExistingFile) {
  const fs::path path = folder_ / "a.txt";
  ASSERT_TRUE(platform::create_shared_for_writing(path)->write_all("old content", 11).ok());
  ASSERT_TRUE(platform::create_shared_for_writing(path)->write_all("new", 3).ok());
  EXPECT_EQ(fs::file_size(path), 3u);
}

TEST_F(SharedFileTest, FailuresCarryTheSystemError) {
  platform::Result<platform::SharedFile> missing = platform::open_shared_for_reading(folder_ / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  platform::Result<platform::SharedFile> no_folder = platform::create_shared_for_writing(folder_ / "no" / "a.txt");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, ENOENT);

  platform::Result<platform::SharedFile> folder = platform::create_shared_for_writing(folder_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().code, EISDIR);
}

// A link planted at the archive's path: neither the download nor the extraction goes through it.
TEST_F(SharedFileTest, ALinkAtThePathIsNeverFollowed) {
  const fs::path victim = folder_ / "victim.txt";
  std::ofstream(victim) << "the user's own file";
  fs::create_symlink(victim, folder_ / "link.zip");
  platform::Result<platform::SharedFile> reader = platform::open_shared_for_reading(folder_ / "link.zip");
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().code, ELOOP);
  // The download removes the link as a link and makes a file of its own there.
  platform::Result<platform::SharedFile> writer = platform::create_shared_for_writing(folder_ / "link.zip");
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_all("new", 3).ok());
  EXPECT_FALSE(fs::is_symlink(folder_ / "link.zip"));
  EXPECT_EQ(fs::file_size(folder_ / "link.zip"), 3u);
  EXPECT_EQ(fs::file_size(victim), 19u);
}

// What the download writes is a file of its own: a second name for the old file, a
// leftover open to others, are left behind, never written through.
TEST_F(SharedFileTest, CreateMakesAFileOfItsOwn) {
  const fs::path path = folder_ / "Quorvane_Update.zip";
  const fs::path other_name = folder_ / "other-name.zip";
  std::ofstream(path) << "a leftover";
  ::chmod(path.c_str(), 0666);
  fs::create_hard_link(path, other_name);
  platform::Result<platform::SharedFile> writer = platform::create_shared_for_writing(path);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_all("new", 3).ok());
  EXPECT_EQ(fs::file_size(other_name), 10u);
  EXPECT_EQ(fs::hard_link_count(path), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);
}

// In a folder that every user may write to, with the sticky bit as /tmp has it,
// another user's file under the archive's name cannot be removed: the creation fails
// and their file is neither written nor emptied. (As root, acting as two users.)
TEST_F(SharedFileTest, AnotherUsersLeftoverThatCannotBeRemovedFailsTheCreation) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr uid_t user = 4243, other = 4244;
  const fs::path shared = folder_ / "shared", path = shared / "Quorvane_Update.zip";
  ASSERT_EQ(::chmod(folder_.c_str(), 0711), 0);
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::ofstream(path) << "theirs";
  ASSERT_EQ(::chown(path.c_str(), other, other), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  ASSERT_EQ(testsupport::thread_count(), 1);
  const testsupport::ChildOutcome outcome = testsupport::run_in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
      std::_Exit(5);
    const auto created = platform::create_shared_for_writing(path);
    std::printf("%s\n", created ? "created" : created.error().text().c_str());
  });
  ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe();
  EXPECT_EQ(outcome.output, "Operation not permitted (os error 1)\n");
  EXPECT_EQ(testsupport::read_file(path), "theirs");
}

}  // namespace
