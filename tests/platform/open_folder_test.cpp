// A folder held open for extraction: nothing below it reached through a link, files
// made afresh and closed to other writers, and emptying that removes links as links.
#include <gtest/gtest.h>

#include "platform/file_handle.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/open_folder.hpp"
#include "support/files.hpp"
#include "support/scratch_folder.hpp"
#include "platform/posix/beneath.hpp"

namespace {

namespace fs = std::filesystem;

using Scratch = testsupport::ScratchFolder;

using testsupport::read_file;
using testsupport::write_file;

using Opener = int (*)(int, std::string_view, int, mode_t);

// Both ways of opening below a folder, the kernel's and the walk, give the same answers.
TEST(OpenBeneath, NoLinkIsFollowedAndNothingOutsideIsReached) {
  Scratch scratch;
  const fs::path root = scratch / "root";
  fs::create_directories(root / "a" / "b");
  write_file(root / "a" / "b" / "file", "inside");
  write_file(scratch / "outside", "outside");
  fs::create_directory_symlink(scratch.path(), root / "a" / "up");
  fs::create_symlink(scratch / "outside", root / "a" / "b" / "link");
  fs::create_symlink("file", root / "a" / "b" / "relative-link");

  struct Case {
    const char* path;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {"a/b/file", 0},
      {"a/up/outside", ELOOP},
      {"a/b/link", ELOOP},
      {"a/b/relative-link", ELOOP},
      {"a/b/../../../outside", EXDEV},
      {"../outside", EXDEV},
      {"a/b/missing", ENOENT},
  };
  const platform::FileHandle opened(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(opened.is_open());
  const int folder = static_cast<int>(opened.native());
  for (const Opener open : {Opener{platform::posix::open_beneath}, Opener{platform::posix::open_beneath_by_walk}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + (open == platform::posix::open_beneath ? " (openat2)" : " (walk)"));
      errno = 0;
      const platform::FileHandle fd(open(folder, c.path, O_RDONLY, 0));
      EXPECT_EQ(fd.is_open() ? 0 : errno, c.error);
    }
  }
}

TEST(OpenFolder, ALinkAtTheFolderOrOnTheWayIsRefused) {
  Scratch scratch;
  fs::create_directories(scratch / "real" / "sub");
  fs::create_directory_symlink(scratch / "real", scratch / "link");
  const auto at_link = platform::OpenFolder::open(scratch / "link");
  ASSERT_FALSE(at_link);
  EXPECT_EQ(at_link.error().code, ELOOP);

  fs::create_directory(scratch / "out");
  fs::create_directory_symlink(scratch / "real", scratch / "out" / "planted");
  auto folder = platform::OpenFolder::open(scratch / "out");
  ASSERT_TRUE(folder);
  for (const std::vector<std::string>& components :
       {std::vector<std::string>{"planted"}, {"planted", "sub"}, {"planted", "new"}}) {
    const auto made = folder->make_subfolders(components);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, ELOOP);
  }
  EXPECT_FALSE(fs::exists(scratch / "real" / "new"));
}

// Made by name, and written first without a name and named afterwards: the same
// files either way, and nothing planted under a name is written through.
TEST(OpenFolder, CreatesFilesAfreshAndClosedToOtherWriters) {
  using Make = platform::Result<platform::SharedFile> (*)(const platform::OpenFolder&, const char*);
  const std::pair<const char*, Make> ways[] = {
      {"by name", [](const platform::OpenFolder& parent, const char* name) { return parent.create_file(name); }},
      {"named afterwards",
       [](const platform::OpenFolder& parent, const char* name) -> platform::Result<platform::SharedFile> {
         auto file = parent.create_unnamed_file();
         if (!file) return file.error();
         if (!file->write_all("new", 3)) return platform::SystemError{EIO};
         if (auto named = parent.name_file(*file, name); !named) return named.error();
         return file;
       }},
  };
  for (const auto& [way, make] : ways) {
    SCOPED_TRACE(way);
    Scratch scratch;
    fs::create_directory(scratch / "out");
    write_file(scratch / "victim", "the user's own file");
    fs::create_symlink(scratch / "victim", scratch / "out" / "through-link");
    fs::create_hard_link(scratch / "victim", scratch / "out" / "hard-link");
    auto folder = platform::OpenFolder::open(scratch / "out");
    ASSERT_TRUE(folder);

    const mode_t old_umask = ::umask(0);
    for (const std::vector<std::string>& components :
         {std::vector<std::string>{}, {"new", "deeper"}, {"new", "deeper"}}) {
      auto parent = folder->make_subfolders(components);
      ASSERT_TRUE(parent);
      for (const char* name : {"through-link", "hard-link", "plain"}) {
        auto file = make(*parent, name);
        ASSERT_TRUE(file) << name << ": " << file.error().text();
        if (std::string_view(way) == "by name") ASSERT_TRUE(file->write_all("new", 3));
      }
    }
    ::umask(old_umask);

    EXPECT_EQ(read_file(scratch / "victim"), "the user's own file");
    for (const fs::path& made : {scratch / "out" / "through-link", scratch / "out" / "hard-link",
                                 scratch / "out" / "new" / "deeper" / "plain"}) {
      SCOPED_TRACE(made.string());
      struct stat st {};
      ASSERT_EQ(::lstat(made.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      EXPECT_EQ(read_file(made), "new");
    }
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "out" / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
}

// A file written without a name and never named leaves nothing behind.
TEST(OpenFolder, AnUnnamedFileNeverNamedLeavesNothing) {
  Scratch scratch;
  fs::create_directory(scratch / "out");
  auto folder = platform::OpenFolder::open(scratch / "out");
  ASSERT_TRUE(folder);
  {
    auto file = folder->create_unnamed_file();
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all("data", 4));
    EXPECT_TRUE(fs::is_empty(scratch / "out"));
  }
  EXPECT_TRUE(fs::is_empty(scratch / "out"));
}

TEST(OpenFolder, EmptyingRemovesLinksAsLinksAndAnyDepth) {
  Scratch scratch;
  const fs::path out = scratch / "out";
  fs::create_directories(scratch / "victim" / "inner");
  write_file(scratch / "victim" / "inner" / "kept.txt", "kept");
  fs::create_directories(out / "lib");
  write_file(out / "lib" / "old.dll", "old");
  fs::create_directory_symlink(scratch / "victim", out / "folder-link");
  fs::create_directory_symlink(scratch / "victim", out / "lib" / "nested-link");
  fs::create_symlink(scratch / "victim" / "inner" / "kept.txt", out / "file-link");
  fs::create_symlink(scratch / "nowhere", out / "dangling");
  ::mkfifo((out / "fifo").c_str(), 0600);
  // Deeper than descriptors or path lengths would allow one at a time.
  {
    std::string deep = "d";
    platform::FileHandle folder(::open(out.c_str(), O_RDONLY | O_DIRECTORY));
    for (int i = 0; i < 3000; ++i) {
      const int at = static_cast<int>(folder.native());
      ASSERT_EQ(::mkdirat(at, "d", 0755), 0);
      folder = platform::FileHandle(::openat(at, "d", O_RDONLY | O_DIRECTORY));
    }
  }

  auto folder = platform::OpenFolder::open(out);
  ASSERT_TRUE(folder);
  const auto emptied = folder->remove_contents();
  ASSERT_TRUE(emptied) << emptied.error().text();
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(read_file(scratch / "victim" / "inner" / "kept.txt"), "kept");
}

TEST(OpenFolder, WhatCannotBeRemovedIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
  Scratch scratch;
  const fs::path out = scratch / "out";
  fs::create_directories(out / "locked");
  write_file(out / "locked" / "file", "x");
  fs::permissions(out / "locked", fs::perms(0555));
  auto folder = platform::OpenFolder::open(out);
  ASSERT_TRUE(folder);
  const auto emptied = folder->remove_contents();
  fs::permissions(out / "locked", fs::perms(0755));
  ASSERT_FALSE(emptied);
  EXPECT_EQ(emptied.error().code, EACCES);
}

}  // namespace
