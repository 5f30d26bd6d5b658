// Archives made by an attacker, and things planted in the temporary folder, through
// the real hand-off in a child process: the exact standard output, the tree under the
// temporary folder afterwards, nothing new anywhere outside it, and no setup program
// started. The child runs with umask 0, so that the modes of what it creates show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/handoff_lines.hpp"
#include "support/handoff_run.hpp"
#include "support/test_pki.hpp"
#include "support/child_run.hpp"
#include "support/lines.hpp"
#include "support/scratch_folder.hpp"
#include "zip/archive_builder.hpp"
#include "support/disk_listing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using Listing = std::map<std::string, std::string>;

constexpr const char* publisher = "Quorvane Test Publisher";  // the test build's setup_publisher

// Everything below a folder, links shown as links and never followed.
Listing tree(const fs::path& root) {
  Listing out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = item.path().lexically_relative(root).generic_string();
    if (item.is_symlink())
      out[relative] = "-> " + fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      out[relative] = "<folder>";
    else
      out[relative] = content_summary(read_file(item.path()));
  }
  return out;
}

// `root` and what is below it (links aside) that group or others may write to.
std::vector<std::string> writable_by_others(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::is_directory(fs::symlink_status(root))) return out;
  auto check = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 022) != 0) out.push_back(path.string());
  };
  check(root);
  for (const auto& item : fs::recursive_directory_iterator(root)) check(item.path());
  return out;
}

struct Places {
  fs::path temp;      // the temporary folder
  fs::path zip;       // the update archive in it
  fs::path folder;    // the extraction folder
  fs::path victim;    // a folder of the user's outside the temporary folder
  fs::path cwd;       // the hand-off's current folder
  fs::path report;    // where the probe setup program writes when it runs
};

Places places_in(const testsupport::ScratchFolder& scratch) {
  return {scratch / "tmp", scratch / "tmp" / "Quorvane_Update.zip", scratch / "tmp" / "Quorvane_Extracted",
          scratch / "victim", scratch / "cwd", scratch / "report"};
}

class HostileArchiveTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_folder_ = new testsupport::ScratchFolder;
    fs::create_directory(*pki_folder_ / "no-system-roots");
    pki_ = new TestPki(pki_folder_->path());
    ::setenv("SSL_CERT_FILE", pki_->trusted_roots().c_str(), 1);
    ::setenv("SSL_CERT_DIR", (*pki_folder_ / "no-system-roots").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete pki_folder_;
  }

  static inline testsupport::ScratchFolder* pki_folder_ = nullptr;
  static inline TestPki* pki_ = nullptr;
};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` empty files, each a few dozen bytes of the archive; more than 65,535 need
// the ZIP64 end record.
std::string many_entries(int count) {
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries.push_back({.name = "e" + std::to_string(i)});
  return build_zip(entries, {.zip64_end = true});
}

TEST_F(HostileArchiveTest, NothingEscapesNothingStaleRunsNothingIsFollowed) {
  const ZipEntry first = {.name = "first.txt", .data = "first", .method = deflate};
  const std::string unsafe = "invalid Zip archive: Invalid file path";
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string zeros(10 << 20, '\0');
  const ZipEntry shared = {.name = "shared.bin", .data = repeated("shared data ", 500), .method = deflate};
  auto sharing = [&](std::string name) {
    ZipEntry e = shared;
    e.name = std::move(name);
    e.local_offset = 0;
    return e;
  };
  const ZipEntry inner = {.name = "inner.txt", .data = "inner data"};
  const ZipEntry outer = {.name = "outer.bin",
                          .data = local_header(inner, crc32_of(inner.data), inner.data.size()) + inner.data};
  ZipEntry inner_inside_outer = inner;
  inner_inside_outer.local_offset = static_cast<std::uint32_t>(30 + outer.name.size());

  // "{1}" to "{5}" stand for the progress lines, "{missing}" for the two lines of a missing setup program.
  struct Case {
    std::string name;
    std::string archive;
    std::vector<std::string> lines;
    Listing extracted;  // the extraction folder afterwards; "=" as the only key: the folder is that link
    std::function<void(const Places&)> plant = {};
  };
  std::vector<Case> cases = {
      {"mixed separators climb out where only \"/\" separates",
       build_zip({first, {.name = "a\\b\\c/../../../x", .data = "escaped"}}),
       {"{1}", "{2}", extraction_failed(unsafe)}, {{"first.txt", "first"}}},
      {"a deep one aimed at /proc/self/cwd",
       build_zip({first, {.name = repeated("d\\", 20) + "e" + repeated("/..", 25) + "/proc/self/cwd/x",
                          .data = "escaped"}}),
       {"{1}", "{2}", extraction_failed(unsafe)}, {{"first.txt", "first"}}},
      {"a run left a signed setup program; this archive has none",
       build_zip({{.name = "readme.txt", .data = "new"}}), {"{1}", "{2}", "{3}", "{4}", "{missing}"},
       {{"readme.txt", "new"}},
       [](const Places& at) {
         fs::create_directories(at.folder / "lib");
         pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), at.folder / "Quorvane_Setup.exe");
         write_file(at.folder / "lib" / "old.dll", "a library of an older release");
       }},
      {"a link at the extraction folder", build_zip({{.name = "Quorvane_Setup.exe", .data = "new"}}),
       {"{1}", "{2}", extraction_failed(loop)}, {{"=", ""}},
       [](const Places& at) { fs::create_directory_symlink(at.victim, at.folder); }},
      {"a link at a subfolder", build_zip({{.name = "lib/core.dll", .data = "new"}}),
       {"{1}", "{2}", "{3}", "{4}", "{missing}"}, {{"lib", "<folder>"}, {"lib/core.dll", "new"}},
       [](const Places& at) {
         fs::create_directory(at.folder);
         fs::create_directory_symlink(at.victim, at.folder / "lib");
       }},
      {"a link at the setup program's name", build_zip({{.name = "Quorvane_Setup.exe", .data = "new, unsigned"}}),
       {"{1}", "{2}", "{3}", "{4}", "{5}", cross + "Installer ka signature verify nahi hua: the program is not signed"},
       {{"Quorvane_Setup.exe", "new, unsigned"}},
       [](const Places& at) {
         fs::create_directory(at.folder);
         fs::create_symlink(at.victim / "victim.txt", at.folder / "Quorvane_Setup.exe");
       }},
      {"a link at the archive's name", "",
       {"{1}", cross + "ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): " + loop}, {},
       [](const Places& at) {
         fs::remove(at.zip);
         fs::create_symlink(at.victim / "victim.txt", at.zip);
       }},
      {"deflate inflating past a declared size of 1 byte",
       build_zip({first, {.name = "bomb.bin", .data = zeros, .method = deflate, .size = 1}}),
       {"{1}", "{2}", extraction_failed("invalid Zip archive: Entry is larger than its declared size")},
       {{"first.txt", "first"}, {"bomb.bin", std::string(1, '\0')}}},
      {"bzip2 inflating past a declared size of 1 byte",
       build_zip({first, {.name = "bomb.bin", .data = zeros, .method = bzip2, .size = 1}}),
       {"{1}", "{2}", extraction_failed("invalid Zip archive: Entry is larger than its declared size")},
       {{"first.txt", "first"}, {"bomb.bin", std::string(1, '\0')}}},
      {"zstd inflating past a declared size of 1 byte",
       build_zip({first, {.name = "bomb.bin", .data = zeros, .method = zstd, .size = 1}}),
       {"{1}", "{2}", extraction_failed("invalid Zip archive: Entry is larger than its declared size")},
       {{"first.txt", "first"}, {"bomb.bin", std::string(1, '\0')}}},
      {"a folder at the archive's name", "",
       {"{1}", cross + "ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): the archive is not a file"}, {},
       [](const Places& at) {
         fs::remove(at.zip);
         fs::create_directory(at.zip);
       }},
      // Refused on what the directory declares, before the first byte is written: the
      // test build allows 1 GiB, the release 8 GiB and what the disk has free.
      {"a bzip2 bomb: two entries declaring 4,294,967,294 bytes each",
       build_zip({{.name = "bomb-1.bin", .data = zeros, .method = bzip2, .size = 4294967294u},
                  {.name = "bomb-2.bin", .data = zeros, .method = bzip2, .size = 4294967294u}}),
       {"{1}", "{2}", extraction_failed("unsupported Zip archive: Archive declares more bytes than 1073741824")}, {}},
      {"100,001 empty entries", many_entries(100001),
       {"{1}", "{2}", extraction_failed("unsupported Zip archive: Archive holds more entries than 100000")}, {}},
      {"three directory entries share one local header",
       build_zip({shared, sharing("copy/of-shared.bin"), sharing("another.bin")}),
       {"{1}", directory_unreadable("invalid Zip archive: Overlapping entries")}, {}},
      {"a local header inside another entry's data", build_zip({outer, inner_inside_outer}),
       {"{1}", directory_unreadable("invalid Zip archive: Overlapping entries")}, {}},
  };
  // Each name that Windows would read as something else.
  for (const std::string name : {"notes.txt:hidden", "a:b", "CON", "prn.txt", "dir/Aux.log", "NUL", "nul .txt", "COM1",
                                 "com9.dat", "LPT1", "lpt9", "CONIN$", "conout$.txt", "trailing-dot.",
                                 "trailing-blank ", "folder./x", "tab\there", "bell\x07.txt", "x/\x1F"}) {
    cases.push_back({"Windows would misread " + name, build_zip({first, {.name = name, .data = "x"}}),
                     {"{1}", "{2}", extraction_failed(unsafe)}, {{"first.txt", "first"}}});
  }

  ASSERT_EQ(testsupport::thread_count(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const Places at = places_in(scratch);
    fs::create_directory(at.temp);
    fs::create_directory(at.victim);
    fs::create_directory(at.cwd);
    write_file(at.victim / "victim.txt", "the user's own file");
    write_file(at.zip, c.archive);
    if (c.plant) c.plant(at);
    const Listing outside_before = tree(scratch.path());
    ::setenv("QUORVANE_PROBE_REPORT", at.report.c_str(), 1);

    const testsupport::ChildOutcome outcome = testsupport::run_in_child(at.temp.string(), [&] {
      if (::chdir(at.cwd.c_str()) != 0) return;
      ::umask(0);
      testsupport::hand_off_as_the_updater(at.zip);
    }, std::chrono::seconds(300));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;

    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      if (line == "{1}") expected.push_back(archive_found(at.zip));
      else if (line == "{2}") expected.push_back(archive_opened);
      else if (line == "{3}") expected.push_back(extracted(at.folder));
      else if (line == "{4}") expected.push_back(checking_setup_program(at.folder));
      else if (line == "{5}") expected.push_back(setup_program_found);
      else if (line == "{missing}") {
        const auto missing = setup_program_missing(at.folder);
        expected.insert(expected.end(), missing.begin() + 1, missing.end());
      } else {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(testsupport::lines_of(outcome.output), expected);

    if (c.extracted.contains("=")) {
      EXPECT_TRUE(fs::is_symlink(at.folder));
    } else {
      EXPECT_EQ(tree(at.folder), c.extracted);
    }
    EXPECT_EQ(writable_by_others(at.folder), std::vector<std::string>{});
    // Outside the extraction folder nothing changed but the update log: the archive,
    // the victim, the current folder and the report are as they were.
    Listing outside_after = tree(scratch.path());
    std::erase_if(outside_after, [](const auto& item) { return item.first.starts_with("tmp/Quorvane_Extracted/"); });
    outside_after.erase("tmp/Quorvane_Update.log");  // the run's own log, beside the archive
    Listing outside_expected = outside_before;
    std::erase_if(outside_expected, [](const auto& item) { return item.first.starts_with("tmp/Quorvane_Extracted/"); });
    if (!outside_expected.contains("tmp/Quorvane_Extracted")) outside_expected["tmp/Quorvane_Extracted"] = "<folder>";
    EXPECT_EQ(outside_after, outside_expected);
    EXPECT_FALSE(fs::exists(at.report)) << "a setup program ran";
  }
}


// A mount namespace of this test process's own, so that what it mounts is seen by it
// and its children only and goes away with it. False when the system does not let it.
bool own_mount_namespace() {
  static const bool made = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

// Entries that declare more than a small file system has free are refused before
// anything is written; the release's own limit is far above them.
TEST(SmallDisk, DeclaredSizesAboveTheFreeSpaceAreRefused) {
  ASSERT_EQ(testsupport::thread_count(), 1);
  if (!own_mount_namespace()) GTEST_SKIP() << "no mount namespace of our own (needs root)";
  testsupport::ScratchFolder scratch;
  const auto [temp, zip, folder] = testsupport::handoff_places_in(scratch);
  if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{temp};

  const std::string zeros(1 << 20, '\0');
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    std::vector<std::string> lines;
    std::set<std::string> extracted;
  };
  const std::vector<Case> cases = {
      {"two entries of 1 MiB on a disk of 1 MiB",
       {{.name = "a.bin", .data = zeros, .method = bzip2}, {.name = "b.bin", .data = zeros, .method = bzip2}},
       {archive_found(zip), archive_opened, extraction_failed("No space left on device (os error 28)")},
       {}},
      {"what fits is extracted", {{.name = "small.bin", .data = std::string(64 << 10, 'x'), .method = deflate}},
       complete_without_setup_program(zip, folder), {"small.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(zip, build_zip(c.entries));
    const testsupport::ChildOutcome outcome = testsupport::run_in_child(
        temp.string(), [&] { testsupport::hand_off_as_the_updater(zip); }, std::chrono::seconds(60));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;
    EXPECT_EQ(testsupport::lines_of(outcome.output), c.lines);
    std::set<std::string> extracted;
    for (const auto& item : fs::directory_iterator(folder)) extracted.insert(item.path().filename().string());
    EXPECT_EQ(extracted, c.extracted);
  }
}

// Two users on one machine. The hand-off runs as one (`user`) in a temporary folder
// that every user may write to, with the sticky bit as /tmp has it; the other
// (`other`) has left things there under our names first. Root gives the files away
// and drops to `user` in the child, as setpriv --reuid --regid --clear-groups does.
constexpr uid_t user = 4243, other = 4244;

void become_user() {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
    std::_Exit(5);
}

void give(const fs::path& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST_F(HostileArchiveTest, AnotherUsersFilesUnderOurNamesAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(testsupport::thread_count(), 1);
  const std::string ours = build_zip({{.name = "readme.txt", .data = "ours"}});
  const std::string belongs = "it belongs to another user";
  struct Case {
    std::string name;
    std::function<void(const Places&)> plant;
    std::vector<std::string> lines;  // "{1}", "{2}" stand for the progress lines
  };
  const std::vector<Case> cases = {
      {"their archive under our archive's name",
       [&](const Places& at) {
         // Theirs holds a really signed setup program: it must be neither read nor started.
         pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), at.victim / "signed");
         write_file(at.zip, build_zip({{.name = "Quorvane_Setup.exe", .data = read_file(at.victim / "signed")}}));
         give(at.zip, other, 0666);
       },
       {"{1}", cross + "ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): "
                       "the archive could have been changed by someone else: " + belongs}},
      {"their extraction folder, with a signed setup program in it",
       [&](const Places& at) {
         write_file(at.zip, ours);
         give(at.zip, user, 0644);
         fs::create_directory(at.folder);
         pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), at.folder / "Quorvane_Setup.exe");
         give(at.folder / "Quorvane_Setup.exe", other, 0777);
         give(at.folder, other, 0777);
       },
       {"{1}", "{2}", extraction_failed("the folder could have been changed by someone else: " + belongs)}},
      {"our archive with a second name",
       [&](const Places& at) {
         write_file(at.zip, ours);
         give(at.zip, user, 0644);
         fs::create_hard_link(at.zip, at.temp / "second-name.zip");
       },
       {"{1}", cross + "ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): "
                       "the archive could have been changed by someone else: 2 names link to it"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const Places at = places_in(scratch);
    give(scratch.path(), 0, 0711);
    fs::create_directory(at.temp);
    give(at.temp, 0, 01777);
    fs::create_directory(at.victim);
    fs::create_directory(at.cwd);
    give(at.cwd, user, 0755);
    c.plant(at);
    const Listing before = tree(scratch.path());
    ::setenv("QUORVANE_PROBE_REPORT", at.report.c_str(), 1);

    const testsupport::ChildOutcome outcome = testsupport::run_in_child(at.temp.string(), [&] {
      become_user();
      if (::chdir(at.cwd.c_str()) != 0) return;
      testsupport::hand_off_as_the_updater(at.zip);
    }, std::chrono::seconds(60));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;
    std::vector<std::string> expected;
    for (const std::string& line : c.lines)
      expected.push_back(line == "{1}" ? archive_found(at.zip) : line == "{2}" ? archive_opened : line);
    EXPECT_EQ(testsupport::lines_of(outcome.output), expected);

    // Theirs is as they left it; of ours at most an empty extraction folder and the
    // run's log are new, both the user's.
    Listing after = tree(scratch.path());
    for (const std::string name : {"Quorvane_Extracted", "Quorvane_Update.log"}) {
      if (before.contains("tmp/" + name)) continue;
      struct stat st {};
      if (::lstat((at.temp / name).c_str(), &st) == 0) {
        EXPECT_EQ(st.st_uid, user) << name;
      }
      after.erase("tmp/" + name);
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(at.report)) << "a setup program ran";
  }
}

// Without TMPDIR the temporary folder is /tmp/quorvane-<uid>. When another user holds
// that name and no fresh private folder can be made beside it, there is no
// temporary folder: the extraction fails with its line, and nothing is written in
// the current folder instead. The child gets a /tmp of its own for this.
TEST(OtherUser, ThePrivateFolderTakenAndNoOtherToBeHad) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(testsupport::thread_count(), 1);
  testsupport::ScratchFolder scratch;
  const fs::path cwd = scratch / "cwd";
  give(scratch.path(), 0, 0711);
  fs::create_directory(cwd);
  give(cwd, user, 0777);
  const fs::path zip = "/tmp/archive/Quorvane_Update.zip";
  const std::string taken = "quorvane-" + std::to_string(user);

  const testsupport::ChildOutcome outcome = testsupport::run_in_child([&] {
    const int here = ::open(cwd.c_str(), O_RDONLY | O_DIRECTORY);
    if (here < 0 || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::printf("skip: no mount namespace of our own\n");
      return;
    }
    // Root's, and closed to the user: as a full or read-only /tmp, no folder can be made in it.
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=0755") != 0) {
      std::printf("skip: cannot mount a /tmp of our own\n");
      return;
    }
    fs::create_directories(zip.parent_path());
    write_file(zip, build_zip({{.name = "Quorvane_Setup.exe", .data = "ours"}}));
    if (::chown(zip.c_str(), user, user) != 0 || ::mkdir(("/tmp/" + taken).c_str(), 0700) != 0 ||
        ::chown(("/tmp/" + taken).c_str(), other, other) != 0)
      std::_Exit(6);
    ::unsetenv("TMPDIR");
    become_user();
    if (::fchdir(here) != 0) std::_Exit(7);
    testsupport::hand_off_as_the_updater(zip);
    for (const auto& item : fs::directory_iterator("/tmp")) std::printf("in /tmp: %s\n", item.path().filename().c_str());
  });
  ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;
  if (outcome.output.starts_with("skip: ")) GTEST_SKIP() << outcome.output;
  std::vector<std::string> lines = testsupport::lines_of(outcome.output);
  std::sort(lines.begin() + std::min<std::ptrdiff_t>(3, std::ssize(lines)), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{archive_found(zip), archive_opened,
                                             extraction_failed("no temporary folder: Permission denied (os error 13)"),
                                             "in /tmp: archive", "in /tmp: " + taken}));
  EXPECT_TRUE(fs::is_empty(cwd));
}

}  // namespace
