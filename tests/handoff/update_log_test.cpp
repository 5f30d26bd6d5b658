// The update log: each run's lines after a header with its date and time, the oldest
// runs dropped to keep the file bounded, and nothing written through anything at the
// log's path that is not the user's own plain file.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "handoff/quoted.hpp"
#include "handoff/update_log.hpp"
#include "support/files.hpp"
#include "support/handoff_lines.hpp"
#include "support/lines.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::handoff::bounded_line;
using quorvane::handoff::newest_runs;
using quorvane::handoff::run_header;
using quorvane::handoff::UpdateLog;

// Writes update logs in a scratch folder, one UpdateLog object per run, and reads the file back
// once that object is gone. The tests cover the header before each run, the bounds on a line, a
// run and the whole file, and the refusal to write to something that is not the user's own plain
// file. Header text, line cutting and the choice of runs to keep are also tested directly through
// their functions, without a file.
constexpr std::string_view header_start = "=== Quorvane Updater run, ";

// One call is one run: the log is opened, given its lines and closed on return, so a second call
// on the same path must add a second header. The small default limit is still ample for the tests
// that write a line or two.
void run(const fs::path& path, const std::vector<std::string>& lines, std::size_t limit = 4096) {
  UpdateLog log(path, limit);
  for (const auto& line : lines) log.append(line);
}

TEST(UpdateLog, EachRunAfterItsHeader) {
  testsupport::ScratchFolder scratch;
  const fs::path path = scratch.path() / "Quorvane_Update.log";
  run(path, {"Version check: 2.4.1", testsupport::archive_found("/tmp/x y.zip")});
  run(path, {"Version check: Server Error"});

  const std::vector<std::string> lines = testsupport::lines_of(testsupport::read_file(path));
  // Two headers and three lines: the first run fills places 0 to 2, the second 3 and 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with(header_start)) << lines[0];
  EXPECT_EQ(lines[1], "Version check: 2.4.1");
  EXPECT_EQ(lines[2], testsupport::archive_found("/tmp/x y.zip"));
  EXPECT_TRUE(lines[3].starts_with(header_start)) << lines[3];
  EXPECT_EQ(lines[4], "Version check: Server Error");

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UpdateLog, TheHeaderCarriesTheLocalDateAndTime) {
  ::setenv("TZ", "UTC", 1);
  // 1797120000 is exactly 20800 days of 86400 seconds, so the time is midnight in UTC and a shift
  // of zone shows directly in the hour.
  EXPECT_EQ(run_header(1797120000), "=== Quorvane Updater run, 2026-12-13 00:00:00 ===");
  ::setenv("TZ", "UTC-3", 1);  // POSIX signs: three hours east
  EXPECT_EQ(run_header(1797120000), "=== Quorvane Updater run, 2026-12-13 03:00:00 ===");
  ::unsetenv("TZ");
}

TEST(UpdateLog, TheNewestRunsAreKept) {
  testsupport::ScratchFolder scratch;
  const fs::path path = scratch.path() / "Quorvane_Update.log";
  testsupport::write_file(path, "left by something else\n");
  constexpr std::size_t limit = 1000;
  // A run takes about 118 bytes: 50 for the header, 7 for its number and 61 for the filler, line
  // breaks included. Forty runs come to about 4700 bytes, so the limit of 1000 forces old ones out
  // many times over.
  for (int i = 0; i < 40; ++i) run(path, {"run " + std::to_string(i), std::string(60, 'x')}, limit);

  const std::string text = testsupport::read_file(path);
  EXPECT_LE(text.size(), limit + 200);  // the limit, and the run that began above it
  EXPECT_TRUE(text.starts_with(header_start)) << text.substr(0, 80);
  const std::vector<std::string> lines = testsupport::lines_of(text);
  // Two whole runs at least, which also makes the index from the end below valid.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[lines.size() - 2], "run 39");
  EXPECT_EQ(text.find("run 0\n"), std::string::npos);
  // Whole runs only: every header is followed by its two lines.
  for (std::size_t i = 0; i < lines.size(); i += 3) EXPECT_TRUE(lines[i].starts_with(header_start)) << i;
}

TEST(UpdateLog, ALongLineIsCutWithItsFullLengthNamed) {
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  const std::string note_of_90 = " ... (line cut: 90 bytes in all)";  // 32 bytes
  // The note counts towards the limit of 60, leaving 60 - 32 = 28 bytes of the line. In the last
  // case byte 28 is the first half of a two-byte character, so 27 bytes are kept and the result is
  // 59 long.
  const Case cases[] = {
      {"as long as the limit", std::string(60, 'a'), std::string(60, 'a')},
      {"a byte longer", std::string(61, 'a'), std::string(28, 'a') + " ... (line cut: 61 bytes in all)"},
      {"a cut that would split a character backs off to its start",
       std::string(27, 'a') + "\u00e9" + std::string(61, 'b'), std::string(27, 'a') + note_of_90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bounded_line(c.line, 60), c.written);
    EXPECT_LE(bounded_line(c.line, 60).size(), 60u);
  }
}

// A run writes at most half the limit, whatever it is given: the 1 MiB version text a
// server may send (quoted, it grows to several times that) is one cut line, and a run
// of endless lines stops with a line that says so.
TEST(UpdateLog, OneRunWritesAtMostHalfTheLimit) {
  testsupport::ScratchFolder scratch;
  const fs::path path = scratch.path() / "Quorvane_Update.log";
  const std::string version(1 << 20, '\x01');
  const std::string quoted = "Version check: " + quorvane::handoff::quoted_text(version);
  run(path, {quoted}, quorvane::handoff::update_log_limit);
  std::vector<std::string> lines = testsupport::lines_of(testsupport::read_file(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LE(lines[1].size(), quorvane::handoff::update_log_longest_line);
  EXPECT_TRUE(lines[1].starts_with("Version check: \"\\u{1}\\u{1}")) << lines[1].substr(0, 40);
  EXPECT_TRUE(lines[1].ends_with(" ... (line cut: " + std::to_string(quoted.size()) + " bytes in all)")) << lines[1];

  // Starts the second part without an earlier run, so that the size below is that of a single run.
  fs::remove(path);
  constexpr std::size_t limit = 8192;
  std::vector<std::string> many;
  // The 200 lines take 98 to 100 bytes each, nearly 20000 in all, far beyond the 4096 bytes that
  // half of this limit allows.
  for (int i = 0; i < 200; ++i) many.push_back("line " + std::to_string(i) + " " + std::string(90, 'x'));
  run(path, many, limit);
  const std::string text = testsupport::read_file(path);
  EXPECT_LE(text.size(), limit / 2);
  lines = testsupport::lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], many[0]);
  EXPECT_EQ(lines.back(), "(the rest of this run's lines are left out: a run writes at most 4096 bytes)");
  EXPECT_EQ(lines[lines.size() - 2], many[lines.size() - 3]);

  // The next run starts afresh, within the other half.
  run(path, {"next run"}, limit);
  lines = testsupport::lines_of(testsupport::read_file(path));
  EXPECT_EQ(lines.back(), "next run");
  EXPECT_LE(testsupport::read_file(path).size(), limit);
}

TEST(UpdateLog, NewestRunsCutsAtRunHeadersOnly) {
  const std::string a = std::string(header_start) + "1 ===\nfirst\n";
  // The second line of this run quotes the header text in mid-line, which must not be taken for
  // the start of another run.
  const std::string b = std::string(header_start) + "2 ===\nsecond, quoting " + std::string(header_start) + "\n";
  EXPECT_EQ(newest_runs("junk\n" + a + b, 1000), a + b);
  EXPECT_EQ(newest_runs(a + b, b.size()), b);
  // One byte too few for the newest run: it is dropped whole, not cut to fit.
  EXPECT_EQ(newest_runs(a + b, b.size() - 1), "");
  EXPECT_EQ(newest_runs("no header at all\n", 1000), "");
}

// What is found at the log's path: each is left as it was, and nothing is written.
TEST(UpdateLog, NothingButTheUsersOwnPlainFileIsWritten) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& log, const fs::path& target);
  };
  // The links must not lead the log to their target, nor be replaced by a new file. The two
  // permission cases differ from an acceptable file by a single write bit, 0602 and 0620. A FIFO
  // must be refused without waiting, since opening one for writing normally blocks until a reader
  // comes.
  const Case cases[] = {
      {"a link to a file", [](const fs::path& log, const fs::path& target) { fs::create_symlink(target, log); }},
      {"a dangling link", [](const fs::path& log, const fs::path&) { fs::create_symlink("nowhere", log); }},
      {"a second name of a file", [](const fs::path& log, const fs::path& target) { fs::create_hard_link(target, log); }},
      {"a file others may write",
       [](const fs::path& log, const fs::path&) {
         testsupport::write_file(log, "theirs\n");
         fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
       }},
      {"a file the group may write",
       [](const fs::path& log, const fs::path&) {
         testsupport::write_file(log, "theirs\n");
         fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
       }},
      {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
      {"a FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const fs::path log = scratch.path() / "Quorvane_Update.log";
    const fs::path target = scratch.path() / "target";
    testsupport::write_file(target, "precious\n");
    c.make(log, target);
    // Uses symlink_status because it looks at the link itself; status would follow it and report
    // the target's type.
    const auto type_before = fs::symlink_status(log).type();
    // Reads plain files only: a folder has no text, and reading a FIFO without a writer would
    // block.
    const std::string before = fs::is_regular_file(fs::symlink_status(log)) ? testsupport::read_file(log) : "";

    run(log, {"Version check: 2.4.1"});

    EXPECT_EQ(testsupport::read_file(target), "precious\n");
    EXPECT_EQ(fs::symlink_status(log).type(), type_before);
    if (fs::is_regular_file(fs::symlink_status(log))) {
      EXPECT_EQ(testsupport::read_file(log), before);
    }
  }
}

TEST(UpdateLog, AFileOfAnotherUserIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  testsupport::ScratchFolder scratch;
  const fs::path log = scratch.path() / "Quorvane_Update.log";
  testsupport::write_file(log, "theirs\n");
  // Takes away the write bits of group and others, so ownership is the one reason left for
  // refusing the file. Root could write to it regardless of its mode, so unchanged contents show
  // that the log itself declined.
  ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
  ASSERT_EQ(::chown(log.c_str(), 4242, 4242), 0);
  run(log, {"Version check: 2.4.1"});
  EXPECT_EQ(testsupport::read_file(log), "theirs\n");
}

}  // namespace
