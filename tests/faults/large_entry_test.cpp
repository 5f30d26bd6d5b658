// An entry of more than 4 GiB in a ZIP64 archive, and an entry that lies beyond the
// 4 GiB mark. The archive is a sparse file, so it costs little disk; the extracted
// entry is written in full and removed at the end.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/handoff_lines.hpp"
#include "faults/outside.hpp"
#include "support/handoff_run.hpp"
#include "support/child_run.hpp"
#include "support/lines.hpp"
#include "support/scratch_folder.hpp"
#include "zip/archive_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr std::uint64_t zeros = std::uint64_t{1} << 32;
const std::string tail = "tail-end";
constexpr std::uint64_t big_size = zeros + 8;
const std::string big_name = "big.bin";

// The CRC-32 of the zeros, followed by `end`.
std::uint32_t crc_of_zeros_and(const std::string& end) {
  const std::vector<unsigned char> block(1 << 20, 0);
  uLong crc = crc32_z(0, nullptr, 0);
  for (std::uint64_t done = 0; done < zeros; done += block.size()) crc = crc32_z(crc, block.data(), block.size());
  return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(end.data()), end.size()));
}

// Stored, so the archive holds the zeros as a hole; both sizes only in the ZIP64 fields.
std::string big_local_header(std::uint32_t crc) {
  const std::string extra = u16le(1) + u16le(16) + u64le(big_size) + u64le(big_size);
  return u32le(0x04034b50) + u16le(45) + u16le(0) + u16le(stored) + u16le(0) + u16le(0x21) + u32le(crc) +
         u32le(0xFFFFFFFF) + u32le(0xFFFFFFFF) + u16le(static_cast<std::uint16_t>(big_name.size())) +
         u16le(static_cast<std::uint16_t>(extra.size())) + big_name + extra;
}

std::string big_central_header(std::uint32_t crc) {
  const std::string extra = u16le(1) + u16le(24) + u64le(big_size) + u64le(big_size) + u64le(0);
  return u32le(0x02014b50) + u16le(0x031E) + u16le(45) + u16le(0) + u16le(stored) + u16le(0) + u16le(0x21) +
         u32le(crc) + u32le(0xFFFFFFFF) + u32le(0xFFFFFFFF) + u16le(static_cast<std::uint16_t>(big_name.size())) +
         u16le(static_cast<std::uint16_t>(extra.size())) + u16le(0) + u16le(0) + u16le(0) + u32le(0) +
         u32le(0xFFFFFFFF) + big_name + extra;
}

void write_archive(const fs::path& path, std::uint32_t big_crc) {
  const ZipEntry after = {.name = "after.txt", .data = "after the big one"};
  std::ofstream out(path, std::ios::binary);
  const std::string big_header = big_local_header(big_crc);
  out << big_header;
  out.seekp(static_cast<std::streamoff>(big_header.size() + zeros));  // leaves a hole
  out << tail;
  const std::uint64_t after_offset = big_header.size() + big_size;
  const std::uint32_t after_crc = crc32_of(after.data);
  out << local_header(after, after_crc, after.data.size()) << after.data;
  const std::uint64_t directory_offset = static_cast<std::uint64_t>(out.tellp());
  const std::string directory =
      big_central_header(big_crc) + central_header(after, after_crc, after.data.size(), after_offset);
  out << directory << end_records(2, directory.size(), directory_offset, {.zip64_end = true});
  if (!out) throw std::runtime_error("archive not written");
}

std::string last_bytes(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(-static_cast<std::streamoff>(count), std::ios::end);
  std::string out(count, '\0');
  in.read(out.data(), static_cast<std::streamsize>(count));
  return out;
}

TEST(LargeEntry, MoreThanFourGibibytesInAZip64Archive) {
  testsupport::ScratchFolder scratch;
  if (fs::space(scratch.path()).available < big_size + (std::uint64_t{1} << 30))
    GTEST_SKIP() << "needs 5 GiB of free disk for the extracted entry";
  const auto [temp, zip, folder] = testsupport::handoff_places_in(scratch);

  struct Case {
    std::string name;
    std::uint32_t recorded_crc;
    std::vector<std::string> lines;
    bool after_extracted;
  };
  const std::vector<Case> cases = {
      {"matching checksum", crc_of_zeros_and(tail), complete_without_setup_program(zip, folder), true},
      // The checksum covers the bytes past the 4 GiB mark too.
      {"checksum of the first 4 GiB only", crc_of_zeros_and(""),
       {archive_found(zip), archive_opened, extraction_failed("Invalid checksum")}, false},
  };
  ASSERT_EQ(testsupport::thread_count(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    write_archive(zip, c.recorded_crc);

    const testsupport::ChildOutcome outcome =
        testsupport::run_in_child(temp.string(), [&] { testsupport::hand_off_as_the_updater(zip); },
                     std::chrono::seconds(900));
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;
    EXPECT_EQ(testsupport::lines_of(outcome.output), c.lines);
    // Written in full either way: a checksum mismatch leaves what was written.
    EXPECT_EQ(fs::file_size(folder / big_name), big_size);
    EXPECT_EQ(last_bytes(folder / big_name, 16), std::string(8, '\0') + tail);
    EXPECT_EQ(fs::exists(folder / "after.txt"), c.after_extracted);
    if (c.after_extracted) {
      EXPECT_EQ(last_bytes(folder / "after.txt", 17), "after the big one");
    }
    EXPECT_EQ(paths_outside(scratch.path(), folder), (std::set<std::string>{"tmp", "tmp/Quorvane_Update.log", "tmp/Quorvane_Update.zip"}));
    fs::remove_all(folder);  // give the disk back before the next case
  }
}

}  // namespace
