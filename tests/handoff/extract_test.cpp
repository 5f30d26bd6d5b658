// The archive extraction end to end: real archives in a real temporary folder, the
// standard output of a child process compared byte for byte, and the disk afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "handoff/extract.hpp"
#include "handoff/report.hpp"
#include "platform/exit.hpp"
#include "platform/sha256.hpp"
#include "support/child_run.hpp"
#include "support/handoff_run.hpp"
#include "support/lines.hpp"
#include "zip/archive_builder.hpp"
#include "support/disk_listing.hpp"
#include "support/handoff_lines.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const std::string read_failed = directory_unreadable("");
const std::string extract_failed = extraction_failed("");

// Runs the hand-off in a child process with TMPDIR set, and returns its standard
// output as lines.
std::vector<std::string> run_extraction(const fs::path& temp, const std::string& zip_path) {
  const testsupport::ChildOutcome outcome = testsupport::run_in_child(
      temp.string(), [&] { testsupport::hand_off_as_the_updater(zip_path); }, std::chrono::seconds(300));
  EXPECT_TRUE(outcome.exited_cleanly()) << outcome.describe();
  EXPECT_TRUE(outcome.output.empty() || outcome.output.ends_with('\n')) << "output does not end in a line break";
  return testsupport::lines_of(outcome.output);
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("socket");
  ::close(fd);
}

std::string sha256_hex(const std::string& bytes) {
  platform::Sha256 hash;
  hash.add(bytes.data(), bytes.size());
  return hash.finish();
}

std::string sample(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += "row " + std::to_string(i * i % 977) + '\n';
  out.resize(size);
  return out;
}

TEST(Extraction, ArchivesAndWhatTheyLeave) {
  const std::string text = sample(40000);
  const std::vector<ZipEntry> product = {
      {.name = "Quorvane_Readme.txt", .data = "read me", .method = stored},
      {.name = "lib/core.dll", .data = text, .method = deflate},
      {.name = "lib/data/pack.bin", .data = text + "bz", .method = bzip2},
      {.name = "assets/", .method = stored},
      {.name = "assets/img/logo.png", .data = text + "zs", .method = zstd},
      {.name = "\x81" "ber.txt", .data = "cp437", .method = deflate},
      {.name = "\xC3\xBC" "ber-utf8.txt", .data = "utf8", .method = deflate, .flags = utf8_flag},
  };
  const std::map<std::string, std::string> product_on_disk = {
      {"Quorvane_Readme.txt", "read me"},
      {"lib", "<folder>"},
      {"lib/core.dll", content_summary(text)},
      {"lib/data", "<folder>"},
      {"lib/data/pack.bin", content_summary(text + "bz")},
      {"assets", "<folder>"},
      {"assets/img", "<folder>"},
      {"assets/img/logo.png", content_summary(text + "zs")},
      {"\u00FC" "ber.txt", "cp437"},
      {"\u00FC" "ber-utf8.txt", "utf8"},
  };
  const ZipEntry first = {.name = "first.txt", .data = "first", .method = deflate};
  const std::string good = build_zip({first});
  auto unsafe = [&](const std::string& name) { return build_zip({first, {.name = name, .data = "escaped"}}); };
  const std::string unsafe_line = extract_failed + "invalid Zip archive: Invalid file path";

  struct Case {
    const char* name;
    std::optional<std::string> archive;  // none: nothing at the archive path
    // "{1}", "{2}" and "{3}" stand for the progress lines; after "{3}" the setup program's
    // own lines follow, which are not this test's business.
    std::vector<std::string> lines;
    std::optional<std::map<std::string, std::string>> extracted;  // none: no extraction folder
    std::map<std::string, std::string> earlier_run = {};          // in the folder before the run
    bool socket_at_archive_path = false;
  };
  const std::vector<Case> cases = {
      {"every method, folders, nested paths, CP437 and UTF-8 names", build_zip(product), {"{1}", "{2}", "{3}"},
       product_on_disk},
      {"data in front of the archive", build_zip(product, {.prefix = "MZ" + std::string(3000, 'p')}),
       {"{1}", "{2}", "{3}"}, product_on_disk},
      {"ZIP64", [&] {
         auto entries = product;
         for (auto& e : entries) e.zip64 = true;
         return build_zip(entries, {.zip64_end = true});
       }(), {"{1}", "{2}", "{3}"}, product_on_disk},
      {"empty archive", build_zip({}), {"{1}", "{2}", "{3}"}, std::map<std::string, std::string>{}},
      {"no archive", std::nullopt,
       {cross + "Download complete dikha raha hai, par Temp folder mein ZIP nahi mili at {zip}"}, std::nullopt},
      {"archive cannot be opened", std::nullopt,
       {"{1}", cross + "ZIP file open nahi ho rahi (Shayad abhi bhi download lock hai): "
                       "No such device or address (os error 6)"},
       std::map<std::string, std::string>{}, {}, true},
      {"0 bytes", "", {"{1}", read_failed + "invalid Zip archive: Invalid zip header"},
       std::map<std::string, std::string>{}},
      {"21 bytes", good.substr(good.size() - 21), {"{1}", read_failed + "invalid Zip archive: Invalid zip header"},
       std::map<std::string, std::string>{}},
      {"not a ZIP", "<html><body>502 Bad Gateway</body></html>\n",
       {"{1}", read_failed + "invalid Zip archive: Could not find central directory end"},
       std::map<std::string, std::string>{}},
      {"download cut short", [&] {
         const std::string whole = build_zip(product);
         return whole.substr(0, whole.size() / 2);
       }(),
       {"{1}", read_failed + "invalid Zip archive: Could not find central directory end"},
       std::map<std::string, std::string>{}},
      // A directory that holds more or fewer entries than its end record counts: an
      // incomplete installation must not be reported as extracted.
      {"2 entries counted, 3 in the directory",
       build_zip({first, {.name = "b.txt", .data = "b"}, {.name = "c.txt", .data = "c"}}, {.recorded_count = 2}),
       {"{1}", read_failed + "invalid Zip archive: Invalid central directory size or offset"},
       std::map<std::string, std::string>{}},
      {"4 entries counted, 3 in the directory",
       build_zip({first, {.name = "b.txt", .data = "b"}, {.name = "c.txt", .data = "c"}}, {.recorded_count = 4}),
       {"{1}", read_failed + "invalid Zip archive: Invalid central directory size or offset"},
       std::map<std::string, std::string>{}},
      {"encrypted entry", build_zip({first, {.name = "secret.txt", .data = "x", .flags = encrypted_flag}}),
       {"{1}", "{2}", extract_failed + "unsupported Zip archive: Password required to decrypt file"},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"method 14", build_zip({first, {.name = "lzma.bin", .data = "x", .method = 14, .compressed = "x"}}),
       {"{1}", "{2}", extract_failed + "unsupported Zip archive: Compression method not supported"},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"checksum mismatch", build_zip({first, {.name = "bad.txt", .data = "written anyway", .crc = 0x12345678}}),
       {"{1}", "{2}", extract_failed + "Invalid checksum"},
       std::map<std::string, std::string>{{"first.txt", "first"}, {"bad.txt", "written anyway"}}},
      {"../x.txt", unsafe("../x.txt"), {"{1}", "{2}", unsafe_line},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"/x.txt", unsafe("/x.txt"), {"{1}", "{2}", unsafe_line},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"\\x.txt", unsafe("\\x.txt"), {"{1}", "{2}", unsafe_line},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"C:x.txt", unsafe("C:x.txt"), {"{1}", "{2}", unsafe_line},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      {"a/../../x.txt", unsafe("a/../../x.txt"), {"{1}", "{2}", unsafe_line},
       std::map<std::string, std::string>{{"first.txt", "first"}}},
      // Resolved before the system sees it: no folder a is made on the way.
      {"a/../x.txt", unsafe("a/../x.txt"), {"{1}", "{2}", "{3}"},
       std::map<std::string, std::string>{{"first.txt", "first"}, {"x.txt", "escaped"}}},
      {"second run: nothing of the first stays",
       build_zip({{.name = "Quorvane_Readme.txt", .data = "new"}, {.name = "lib/core.dll", .data = "new dll"}}),
       {"{1}", "{2}", "{3}"},
       std::map<std::string, std::string>{{"Quorvane_Readme.txt", "new"}, {"lib", "<folder>"},
                                          {"lib/core.dll", "new dll"}},
       {{"Quorvane_Readme.txt", "old, and longer than the new one"}, {"lib/core.dll", "old dll"},
        {"lib/old.dll", "older"}, {"notes.txt", "kept"}}},
  };

  ASSERT_FALSE(fs::exists("/x.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const auto [temp, zip_path, folder] = testsupport::handoff_places_in(scratch);
    if (c.archive) write_file(zip_path, *c.archive);
    if (c.socket_at_archive_path) make_socket(zip_path);
    for (const auto& [name, content] : c.earlier_run) {
      fs::create_directories((folder / name).parent_path());
      write_file(folder / name, content);
    }

    const std::map<std::string, std::string> progress = {
        {"{1}", archive_found(zip_path)},
        {"{2}", archive_opened},
        {"{3}", extracted(folder)},
    };
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
      if (const auto it = progress.find(line); it != progress.end()) line = it->second;
      if (const auto at = line.find("{zip}"); at != std::string::npos) line.replace(at, 5, '"' + zip_path.string() + '"');
      expected.push_back(line);
    }

    std::vector<std::string> lines = run_extraction(temp, zip_path.string());

    // The update log beside the archive: this run's header, then every line of
    // standard output, the same bytes.
    const std::vector<std::string> logged = testsupport::lines_of(read_file(temp / "Quorvane_Update.log"));
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.front().starts_with("=== Quorvane Updater run, ")) << logged.front();
    EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()), lines);

    if (c.lines.back() == "{3}" && lines.size() > expected.size()) {
      EXPECT_TRUE(lines[expected.size()].starts_with("4. ")) << lines[expected.size()];
      lines.resize(expected.size());
    }
    EXPECT_EQ(lines, expected);

    // Nothing outside the extraction folder, ever.
    std::map<std::string, std::string> outside = disk_listing(scratch.path());
    std::erase_if(outside, [](const auto& item) { return item.first.starts_with("tmp/Quorvane_Extracted"); });
    outside.erase("tmp/Quorvane_Update.log");
    std::map<std::string, std::string> expected_outside = {{"tmp", "<folder>"}};
    if (c.archive) expected_outside["tmp/Quorvane_Update.zip"] = content_summary(*c.archive);
    if (c.socket_at_archive_path) expected_outside["tmp/Quorvane_Update.zip"] = "";
    EXPECT_EQ(outside, expected_outside);
    EXPECT_FALSE(fs::exists("/x.txt"));

    EXPECT_EQ(fs::is_directory(folder), c.extracted.has_value());
    if (c.extracted) {
      EXPECT_EQ(disk_listing(folder), *c.extracted);
    }
  }
}

// A record that names another archive (an old copy in a cache, a download cut short)
// ends the hand-off right after line 1, before the archive is read as a ZIP file:
// nothing is extracted and nothing of an earlier run is removed.
TEST(Extraction, AnArchiveOtherThanTheRecordNamesIsRefusedAfterLineOne) {
  const std::string archive = build_zip({{.name = "new.txt", .data = sample(5000), .method = deflate}});
  const std::string same_length_other = [&] {
    std::string other = archive;
    other[other.find("new.txt") + 1] = 'o';  // "now.txt": another archive of the same length
    return other;
  }();
  const std::string digest = sha256_hex(archive), other_digest = sha256_hex(same_length_other);
  const std::string cached = "(an old copy in a cache, or a download cut short)";
  const std::string replaced = "(an old copy in a cache, or another archive under its name)";
  const std::uint64_t length = archive.size();
  struct Case {
    const char* name;
    std::string on_disk;
    quorvane::handoff::ReleaseExpectations expected;
    std::vector<std::string> lines;  // after line 1; empty: lines 2 and 3 follow
  };
  const Case cases[] = {
      {"the archive the record names", archive, {"2.1.0", {{length, digest}}, std::nullopt}, {}},
      {"the download vouches for what it wrote", archive, {"2.1.0", {{length, digest}}, {{length, digest}}}, {}},
      {"the download measured another length: the file itself is read", archive,
       {"2.1.0", {{length, digest}}, {{length + 1, other_digest}}}, {}},
      {"a download cut short", archive.substr(0, archive.size() / 2), {"2.1.0", {{length, digest}}, std::nullopt},
       {archive_not_announced("size " + std::to_string(archive.size() / 2) + " bytes where " +
                              std::to_string(length) + " were announced " + cached)}},
      {"another archive of the same length", same_length_other, {"2.1.0", {{length, digest}}, std::nullopt},
       {archive_not_announced("SHA-256 " + other_digest + " where " + digest + " was announced " + replaced)}},
      {"another archive, as the download measured it", same_length_other,
       {"2.1.0", {{length, digest}}, {{length, other_digest}}},
       {archive_not_announced("SHA-256 " + other_digest + " where " + digest + " was announced " + replaced)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const auto [temp, zip_path, folder] = testsupport::handoff_places_in(scratch);
    write_file(zip_path, c.on_disk);
    fs::create_directories(folder);
    write_file(folder / "earlier.txt", "an earlier run's");
    const testsupport::ChildOutcome outcome = testsupport::run_in_child(
        temp.string(),
        [&] {
          if (quorvane::handoff::extract_update_archive(zip_path, c.expected)) platform::exit_process(0);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe();
    std::vector<std::string> lines = testsupport::lines_of(outcome.output);
    if (c.lines.empty()) {
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                (std::vector<std::string>{archive_found(zip_path), archive_opened, extracted(folder)}));
      EXPECT_EQ(disk_listing(folder), (std::map<std::string, std::string>{{"new.txt", content_summary(sample(5000))}}));
    } else {
      std::vector<std::string> expected = {archive_found(zip_path)};
      expected.insert(expected.end(), c.lines.begin(), c.lines.end());
      EXPECT_EQ(lines, expected);
      EXPECT_EQ(disk_listing(folder), (std::map<std::string, std::string>{{"earlier.txt", "an earlier run's"}}));
    }
  }
}

TEST(Extraction, PathsInTheLinesAreQuoted) {
  ScratchFolder scratch;
  const fs::path temp = scratch.path() / "we\\ird \"name\"\t'x'";
  fs::create_directory(temp);
  write_file(temp / "Quorvane_Update.zip", build_zip({}));
  const std::string shown = scratch.path().string() + "/we\\\\ird \\\"name\\\"\\t'x'";

  auto lines = run_extraction(temp, (temp / "Quorvane_Update.zip").string());
  lines.resize(3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "1. ZIP file download ho gayi: \"" + shown + "/Quorvane_Update.zip\"",
                       "2. ZIP open ho gayi. Extract kar rahe hain...",
                       "3. ZIP successfully extract ho gayi yahan: \"" + shown + "/Quorvane_Extracted\"",
                   }));
}

TEST(Extraction, AnExtractionFolderThatCannotBeMadeIsReportedByTheNextStep) {
  ScratchFolder scratch;
  write_file(scratch.path() / "Quorvane_Extracted", "a file in the way");
  write_file(scratch.path() / "Quorvane_Update.zip", build_zip({{.name = "a.txt", .data = "a"}}));

  const auto lines = run_extraction(scratch.path(), (scratch.path() / "Quorvane_Update.zip").string());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], extract_failed + "Not a directory (os error 20)");
  EXPECT_EQ(read_file(scratch.path() / "Quorvane_Extracted"), "a file in the way");
}

// The outcome as a value: the steps in order and the failure that stopped it, with
// nothing written by the hand-off itself.
TEST(Extraction, TellsItsStepsAndItsFailureAsValues) {
  struct Case {
    const char* name;
    bool archive_present;
    std::vector<std::string> steps;
    quorvane::handoff::FailureKind failure;
    const char* failure_path;  // under the scratch folder
  };
  using quorvane::handoff::FailureKind;
  const std::vector<Case> cases = {
      {"archive missing", false, {}, FailureKind::update_archive_missing, "Quorvane_Update.zip"},
      {"no setup program",
       true,
       {"found Quorvane_Update.zip", "opened", "extracted Quorvane_Extracted",
        "checking Quorvane_Extracted/Quorvane_Setup.exe"},
       FailureKind::setup_program_missing,
       "Quorvane_Extracted/Quorvane_Setup.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path zip = scratch.path() / "Quorvane_Update.zip";
    if (c.archive_present) write_file(zip, build_zip({{.name = "a.txt", .data = "a"}}));
    const auto relative = [&](const fs::path& p) { return p.lexically_relative(scratch.path()).string(); };
    std::vector<std::string> steps;
    const auto record = [&](const quorvane::handoff::Progress& step) {
      std::visit(
          [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, quorvane::handoff::UpdateArchiveFound>)
              steps.push_back("found " + relative(s.update_archive));
            else if constexpr (std::is_same_v<S, quorvane::handoff::UpdateArchiveOpened>)
              steps.push_back("opened");
            else if constexpr (std::is_same_v<S, quorvane::handoff::Extracted>)
              steps.push_back("extracted " + relative(s.extraction_folder));
            else if constexpr (std::is_same_v<S, quorvane::handoff::CheckingSetupProgram>)
              steps.push_back("checking " + relative(s.setup_program));
            else
              steps.push_back("setup program found");
          },
          step);
    };

    const char* earlier = std::getenv("TMPDIR");
    const std::optional<std::string> earlier_tmpdir = earlier ? std::optional<std::string>(earlier) : std::nullopt;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    testing::internal::CaptureStdout();
    const auto outcome = quorvane::handoff::hand_off(zip, record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (earlier_tmpdir)
      ::setenv("TMPDIR", earlier_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");

    EXPECT_EQ(steps, c.steps);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, c.failure);
    EXPECT_EQ(relative(outcome.error().path), c.failure_path);
  }
}

}  // namespace
