// The per-user temporary folder: $TMPDIR, else a private folder in /tmp that nobody
// else can have planted; lossy UTF-8 of paths; joining a name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/private_folder.hpp"
#include "platform/temp_folder.hpp"
#include "support/environment.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::ScratchFolder;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TempFolder, IsTmpdirWhenSetToAnAbsolutePath) {
  fs::path own, for_relative;
  {
    testsupport::ScopedEnvironment environment;
    environment.set("TMPDIR", "/some/where/else");
    EXPECT_EQ(platform::temp_folder().value(), fs::path("/some/where/else"));
    environment.set("TMPDIR", std::nullopt);
    own = platform::temp_folder().value();
    // A relative one would put the update in the current folder: passed over.
    environment.set("TMPDIR", "relative/tmp");
    for_relative = platform::temp_folder().value();
  }

  // Without TMPDIR: the user's own private folder (or a fresh private one if that
  // name is taken on this machine).
  EXPECT_EQ(own.string().rfind("/tmp/quorvane-" + std::to_string(::getuid()), 0), 0u) << own;
  EXPECT_EQ(mode_of(own), 0700u);
  EXPECT_EQ(for_relative, own);
}

TEST(TempFolder, PrivateFolderIsRefusedUnlessItIsOurOwnClosedFolder) {
  const uid_t me = ::getuid();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;  // what is at the path beforehand
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"missing: created", [](const fs::path&) {}, true},
      {"our own closed folder", [](const fs::path& p) { ::mkdir(p.c_str(), 0700); }, true},
      {"open to the group", [](const fs::path& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0750); }, false},
      {"open to others", [](const fs::path& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0703); }, false},
      {"a link to a closed folder",
       [](const fs::path& p) {
         const fs::path target = p.parent_path() / "target";
         ::mkdir(target.c_str(), 0700);
         fs::create_directory_symlink(target, p);
       },
       false},
      {"a file", [](const fs::path& p) { std::FILE* f = std::fopen(p.c_str(), "w"); std::fclose(f); }, false},
      {"another user's closed folder",
       [](const fs::path& p) {
         ::mkdir(p.c_str(), 0700);
         ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "another user's closed folder" && me != 0) continue;  // only root can give a folder away
    ScratchFolder parent;
    const fs::path expected = parent.path() / "quorvane-1000";
    c.plant(expected);
    const auto got = platform::posix::private_folder(parent.path(), "quorvane-1000", me);
    ASSERT_EQ(got.ok(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(got.value(), expected);
      EXPECT_EQ(mode_of(got.value()), 0700u);
    } else {
      EXPECT_EQ(got.error().code, EEXIST);
    }
  }
}

TEST(TempFolder, FreshPrivateFolderIsNewAndClosed) {
  ScratchFolder parent;
  const fs::path first = platform::posix::fresh_private_folder(parent.path(), "quorvane-1000-").value();
  const fs::path second = platform::posix::fresh_private_folder(parent.path(), "quorvane-1000-").value();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), parent.path());
  EXPECT_EQ(mode_of(first), 0700u);
  // A parent that cannot take it: the system's error, never a path.
  const auto missing = platform::posix::fresh_private_folder(parent.path() / "missing", "quorvane-1000-");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(TempFolder, PathToUtf8Lossy) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string name, bytes, expected;
  };
  const std::vector<Case> cases = {
      {"ascii", "/tmp/a b", "/tmp/a b"},
      {"two, three and four bytes", "/\xC3\xBC/\xE2\x82\xAC/\xF0\x9D\x84\x9E", "/\xC3\xBC/\xE2\x82\xAC/\xF0\x9D\x84\x9E"},
      {"lone continuation byte", "a\x80z", "a" + r + "z"},
      {"latin-1 byte", "/tmp/\xFC", "/tmp/" + r},
      {"overlong two bytes: each byte on its own", "\xC0\x80", r + r},
      {"overlong three bytes", "\xE0\x80\x80", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"never a lead byte", "\xF5\xFF", r + r},
      {"cut short at the end: one replacement", "a\xE2\x82", "a" + r},
      {"cut short before ascii", "\xF0\x9D\x84z", r + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::path_to_utf8_lossy(fs::path(c.bytes)), c.expected);
  }
}

TEST(TempFolder, JoinPutsOneSeparatorBetween) {
  EXPECT_EQ(platform::join("/tmp/q", "Quorvane_Update.zip"), fs::path("/tmp/q/Quorvane_Update.zip"));
  EXPECT_EQ(platform::join("/tmp/q/", "Quorvane_Update.zip"), fs::path("/tmp/q/Quorvane_Update.zip"));
}

}  // namespace
