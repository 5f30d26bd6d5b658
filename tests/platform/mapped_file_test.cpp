// A file's bytes mapped read-only, as the glyph atlas reads its faces.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/mapped_file.hpp"
#include "support/files.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

std::string text_of(const platform::MappedFile& file) {
  return {reinterpret_cast<const char*>(file.bytes().data()), file.bytes().size()};
}

// A package upgrade puts a new file in the old one's place: what was mapped stays.
TEST(MappedFile, KeepsItsBytesWhenTheFileIsReplacedAndSurvivesAMove) {
  testsupport::ScratchFolder scratch;
  const fs::path path = scratch.path() / "face.ttf";
  testsupport::write_file(path, "the old face");
  auto mapped = platform::MappedFile::open(path.string());
  ASSERT_TRUE(mapped) << mapped.error().text();
  testsupport::write_file(scratch.path() / "new.ttf", "another face, longer");
  fs::rename(scratch.path() / "new.ttf", path);
  const platform::MappedFile moved = std::move(mapped).value();
  EXPECT_EQ(text_of(moved), "the old face");
}

TEST(MappedFile, EmptyMissingAndFolder) {
  testsupport::ScratchFolder scratch;
  testsupport::write_file(scratch.path() / "empty", "");
  auto empty = platform::MappedFile::open((scratch.path() / "empty").string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());
  const auto missing = platform::MappedFile::open((scratch.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(platform::MappedFile::open(scratch.path().string()));
}

}  // namespace
