// Archives made by an attacker, and things planted in the temporary folder, through
// the real hand-off in a child process: the exact standard output, the tree under the
// temporary folder afterwards, nothing new anywhere outside it, and no setup program
// started. The child runs with umask 0, so that the modes of what it creates show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "faults/handoff_lines.hpp"
#include "handoff/extract.hpp"
#include "launch/test_pki.hpp"
#include "support/child_run.hpp"
#include "support/lines.hpp"
#include "support/scratch_folder.hpp"
#include "zip/archive_builder.hpp"
#include "zip/scratch_folder.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;
using namespace quorvane::test;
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
    const Places at = {scratch / "tmp", scratch / "tmp" / "Quorvane_Update.zip",
                       scratch / "tmp" / "Quorvane_Extracted", scratch / "victim", scratch / "cwd",
                       scratch / "report"};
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
      quorvane::handoff::extract_update_archive(at.zip.string());
    }, std::chrono::seconds(300));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;

    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      if (line == "{1}") expected.push_back(archive_found(at.zip));
      else if (line == "{2}") expected.push_back(archive_opened);
      else if (line == "{3}") expected.push_back(extracted(at.folder));
      else if (line == "{4}") expected.push_back("4. Checking EXE at: " + quoted(at.folder / "Quorvane_Setup.exe"));
      else if (line == "{5}") expected.push_back("5. EXE mil gayi! Installer start kar rahe hain...");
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

}  // namespace
}  // namespace faults
