// Hostile and extreme archives through the whole extraction hand-off, each in a
// child process: the exact standard output, what lands in the extraction folder,
// and nothing anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/handoff_lines.hpp"
#include "faults/outside.hpp"
#include "support/handoff_run.hpp"
#include "support/child_run.hpp"
#include "support/lines.hpp"
#include "support/scratch_folder.hpp"
#include "zip/archive_builder.hpp"
#include "support/disk_listing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using Listing = std::map<std::string, std::string>;

const ZipEntry first = {.name = "first.txt", .data = "first", .method = deflate};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct ManyEntries {
  std::string archive;
  Listing on_disk;
};

// 10,000 files in 100 folders, each with content of its own.
ManyEntries ten_thousand_entries() {
  ManyEntries made;
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 10000; ++i) {
    const std::string folder = "many/" + std::to_string(i / 100);
    const std::string name = folder + "/" + std::to_string(i) + ".txt";
    const std::string data = "entry " + std::to_string(i * 7919);
    entries.push_back({.name = name, .data = data, .method = i % 2 == 0 ? deflate : stored});
    made.on_disk[folder] = "<folder>";
    made.on_disk[name] = data;
  }
  made.on_disk["many"] = "<folder>";
  made.archive = build_zip(entries);
  return made;
}

// A file 200 folders down, each folder named `component`.
Listing nested_listing(const std::string& component, const std::string& file, const std::string& data) {
  Listing out;
  std::string path;
  for (int depth = 0; depth < 200; ++depth) {
    path += (depth == 0 ? "" : "/") + component;
    out[path] = "<folder>";
  }
  out[path + "/" + file] = data;
  return out;
}

TEST(ArchiveFaults, ExtremeAndHostileArchives) {
  const ManyEntries many = ten_thousand_entries();
  const std::string deep_name = repeated("d/", 200) + "deep.txt";
  // 200 components of 30 bytes: more than the system's 4,096 bytes for a whole path.
  const std::string long_component(30, 'n');
  const std::string too_long_name = repeated(long_component + "/", 200) + "deep.txt";
  auto with_first = [](Listing more) {
    more["first.txt"] = "first";
    return more;
  };
  const std::string unsafe = "invalid Zip archive: Invalid file path";

  struct Case {
    std::string name;
    std::string archive;
    std::string failure;  // the extraction's error text; empty: the extraction completes
    Listing on_disk;      // the extraction folder afterwards
  };
  // An archive of the first file and one entry of that name.
  auto one = [](const std::string& name, const std::string& data = "x") {
    return build_zip({first, {.name = name, .data = data}});
  };
  // An entry the extraction turns down, leaving only what came before it.
  auto refused = [&](const std::string& name) { return Case{name, one(name), unsafe, with_first({})}; };
  const std::vector<Case> cases = {
      {"10,000 entries", many.archive, "", many.on_disk},
      {"a file 200 folders deep", one(deep_name, "deep"), "",
       with_first(nested_listing("d", "deep.txt", "deep"))},
      {"200 folders deep, past the system's path length", one(too_long_name, "deep"),
       "File name too long (os error 36)", with_first({})},
      // The system takes only "/" as a separator: a backslash is part of a name.
      {"a\\b.txt", one("a\\b.txt"), "", with_first({{"a\\b.txt", "x"}})},
      // Only a trailing "/" makes a folder entry.
      {"dir\\", one("dir\\", ""), "", with_first({{"dir\\", ""}})},
      // A colon is refused everywhere: on Windows it names a drive or a hidden stream of the file.
      refused("notes:v2.txt"),
      {"a\\..\\x.txt", one("a\\..\\x.txt"), "", with_first({{"a\\..\\x.txt", "x"}})},
      // A letter and a colon name a drive, whatever follows.
      refused("a:b.txt"),
      refused("C:x.txt"),
      refused("\\x.txt"),
      refused("..\\x.txt"),
      refused("a\\..\\..\\x.txt"),
      refused("\\\\server\\share\\x.txt"),
      refused("c:\\x.txt"),
  };

  ASSERT_EQ(testsupport::thread_count(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const auto [temp, zip, folder] = testsupport::handoff_places_in(scratch);
    write_file(zip, c.archive);

    const testsupport::ChildOutcome outcome =
        testsupport::run_in_child(temp.string(), [&] { testsupport::hand_off_as_the_updater(zip); },
                     std::chrono::seconds(300));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;

    const std::vector<std::string> expected =
        c.failure.empty() ? complete_without_setup_program(zip, folder)
                          : std::vector<std::string>{archive_found(zip), archive_opened, extraction_failed(c.failure)};
    EXPECT_EQ(testsupport::lines_of(outcome.output), expected);
    EXPECT_EQ(disk_listing(folder), c.on_disk);
    EXPECT_EQ(paths_outside(scratch.path(), folder), (std::set<std::string>{"tmp", "tmp/Quorvane_Update.log", "tmp/Quorvane_Update.zip"}));
  }
}

}  // namespace
