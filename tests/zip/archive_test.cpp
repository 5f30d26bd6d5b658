// The ZIP reader over real archives made in code: the directory checks, every
// decoder, damaged data, and what lands on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/shared_file.hpp"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#endif
#include "zip/archive.hpp"
#include "zip/archive_builder.hpp"
#include "zip/bounds.hpp"
#include "zip/decode_ahead.hpp"
#include "zip/entry_writer.hpp"
#include "zip/extract_all.hpp"
#include "support/disk_listing.hpp"
#include "zip/texts.hpp"

#ifndef _WIN32
// Every positioned read of this test program passes here, so a test can change the
// archive on disk between two reads of the reader, as a download still writing it can.
namespace {
std::function<void()> after_next_read;
}
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  const auto n = static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, size, offset));
  if (after_next_read) std::exchange(after_next_read, nullptr)();
  return n;
}
#endif

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using quorvane::zip::Archive;
using quorvane::zip::ArchiveError;
using quorvane::zip::EntryWriter;
using quorvane::zip::DecodeAhead;
using quorvane::zip::ErrorKind;
namespace texts = quorvane::zip::texts;

ArchiveError invalid(std::string_view text) { return {ErrorKind::invalid, std::string(text)}; }
ArchiveError unsupported(std::string_view text) { return {ErrorKind::unsupported, std::string(text)}; }
ArchiveError io(std::string_view text) { return {ErrorKind::io, std::string(text)}; }

quorvane::zip::Result<Archive> open_bytes(const ScratchFolder& scratch, const std::string& bytes) {
  const fs::path path = scratch.path() / "archive.zip";
  write_file(path, bytes);
  auto file = platform::open_shared_for_reading(path);
  if (!file) throw std::runtime_error("open");
  return Archive::open(std::move(file).value());
}

std::string patched(std::string bytes, std::size_t at, const std::string& replacement) {
  return bytes.replace(at, replacement.size(), replacement);
}

// Text that compresses, long enough to pass through more than one of the 64 KiB pieces it is written in.
std::string sample_text(std::size_t size, unsigned seed = 1) {
  std::string out;
  unsigned state = seed;
  while (out.size() < size) {
    state = state * 1103515245 + 12345;
    out += "line " + std::to_string(state >> 16) + (state % 7 == 0 ? "\n" : " ");
  }
  out.resize(size);
  return out;
}

std::string aes_field(std::uint16_t length, std::uint16_t version, const std::string& vendor, unsigned char strength,
                      std::uint16_t method) {
  return u16le(0x9901) + u16le(length) + u16le(version) + vendor + std::string(1, static_cast<char>(strength)) +
         u16le(method);
}

// An Info-ZIP Unicode Path field: the name in UTF-8, for the raw name whose CRC-32 it records.
std::string unicode_path_field(const std::string& raw_name, const std::string& utf8_name,
                               std::optional<std::uint32_t> crc = std::nullopt) {
  return u16le(0x7075) + u16le(static_cast<std::uint16_t>(5 + utf8_name.size())) + '\x01' +
         u32le(crc.value_or(crc32_of(raw_name))) + utf8_name;
}

constexpr std::uint16_t made_on_dos = 0x0014;
constexpr std::uint16_t made_on_unix = 0x031E;
constexpr std::uint16_t made_on_macos = 0x1314;

// An entry whose local header and data lie inside the stored data of the entry before it.
std::string header_inside_other_data() {
  const ZipEntry inner = {.name = "inner.txt", .data = "inner data"};
  const std::string inner_record = local_header(inner, crc32_of(inner.data), inner.data.size()) + inner.data;
  const ZipEntry outer = {.name = "outer.bin", .data = inner_record};
  ZipEntry pointing_inside = inner;
  pointing_inside.local_offset = static_cast<std::uint32_t>(30 + outer.name.size());
  return build_zip({outer, pointing_inside});
}

// Two entries one after the other, the first's compressed size in the directory one byte too large.
std::string data_into_next_header() {
  const std::string bytes = build_zip({{.name = "a", .data = "12345"}, {.name = "b", .data = "6789"}});
  return patched(bytes, bytes.find("PK\x01\x02") + 20, u32le(6));
}

TEST(ZipOpen, DirectoryFailures) {
  const std::vector<ZipEntry> one = {{.name = "a.txt", .data = "hello"}};
  const std::vector<ZipEntry> three = {{.name = "a", .data = "1"}, {.name = "b", .data = "2"}, {.name = "c"}};
  const std::string good = build_zip(one);
  const std::size_t end_at = good.size() - 22;
  const std::string good64 = build_zip(one, {.zip64_end = true});
  const std::size_t zip64_end_at = good64.find("PK\x06\x06");
  const std::size_t locator_at = good64.find("PK\x06\x07");

  // The last name ends in a ZIP64 locator's signature and 16 more bytes, so that it
  // ends right where a locator would be: the locator (on disk 0) then promises a ZIP64
  // end record the archive does not have.
  const std::string locator_lookalike = std::string("tail-PK\x06\x07\0\0\0\0", 13) + "456789abcdef";
  const std::string locator_without_record = build_zip({{.name = "a.txt", .data = "a"}, {.name = locator_lookalike}});
  // A ZIP64 end record that stands only where the locator says the archive begins minus one byte.
  std::string record_before_nominal = good64;
  record_before_nominal.replace(locator_at + 8, 8, u64le(zip64_end_at + 1));

  // One central header whose name runs past the end of the file.
  const std::string cut_header = patched(good, good.find("PK\x01\x02") + 28, u16le(1000));

  struct Case {
    const char* name;
    std::string bytes;
    ArchiveError expected;
  };
  const std::vector<Case> cases = {
      {"empty file", "", invalid(texts::too_short)},
      {"21 bytes", good.substr(good.size() - 21), invalid(texts::too_short)},
      {"not a zip", std::string(1000, 'x'), invalid(texts::no_end_record)},
      {"download cut short", good.substr(0, good.size() - 5), invalid(texts::no_end_record)},
      {"end record beyond the longest comment", build_zip(one, {.trailing = std::string(65536, 't')}),
       invalid(texts::no_end_record)},
      {"multi-disk", patched(good, end_at + 4, u16le(1)), unsupported(texts::multi_disk)},
      {"ZIP64 locator too close to the start",
       u32le(0x07064b50) + u32le(0) + u64le(0) + u32le(1) + end_records(0, 0, 0, {}),
       invalid(texts::zip64_end_too_early)},
      {"ZIP64 end record missing", patched(good64, zip64_end_at, "PK\x06\x09"), invalid(texts::no_zip64_end_record)},
      {"a name that ends where a ZIP64 locator would be", locator_without_record,
       invalid(texts::no_zip64_end_record)},
      {"ZIP64 end record before the place its locator names", record_before_nominal,
       invalid(texts::no_zip64_end_record)},
      {"ZIP64 locator on another disk", patched(good64, locator_at + 4, u32le(1)), unsupported(texts::multi_disk)},
      // Disk numbers are met before the ZIP64 records: their refusal comes first.
      {"end record on disk 1, its ZIP64 end record missing",
       patched(patched(good64, zip64_end_at, "PK\x06\x09"), good64.size() - 22 + 4, u16le(1)),
       unsupported(texts::multi_disk)},
      {"end records on disk 1, the locator on disk 0 and too close to the start",
       u32le(0x07064b50) + u32le(0) + u64le(0) + u32le(1) + end_records(0, 0, 0, {.end_disks = 1}),
       unsupported(texts::multi_disk)},
      {"ZIP64 directory on another disk", patched(good64, zip64_end_at + 20, u32le(1)),
       unsupported(texts::multi_disk)},
      {"directory larger than what precedes the end", patched(good, end_at + 12, u32le(0x7FFFFFFF)),
       invalid(texts::bad_directory_bounds)},
      {"ZIP64 directory offset overflows",
       patched("junk" + good64, 4 + zip64_end_at + 48, u64le(UINT64_MAX - 1)), invalid(texts::bad_directory_bounds)},
      {"ZIP64 directory offset beyond any file", patched(good64, zip64_end_at + 48, u64le(1ULL << 63)),
       invalid(texts::directory_unreachable)},
      {"bad central header", patched(good, good.find("PK\x01\x02"), "PK\x01\x03"),
       invalid(texts::bad_directory_header)},
      {"a header runs past the directory and the file", cut_header, invalid(texts::bad_directory_header)},
      {"a header runs past the directory into the end record",
       patched(good, good.find("PK\x01\x02") + 32, u16le(10)), invalid(texts::bad_directory_header)},
      // Entries counted and the directory's recorded size must agree, or entries go missing.
      {"2 counted, 3 in the directory", build_zip(three, {.recorded_count = 2}), invalid(texts::bad_directory_bounds)},
      {"4 counted, 3 in the directory", build_zip(three, {.recorded_count = 4}), invalid(texts::bad_directory_bounds)},
      {"ZIP64: 2 counted, 3 in the directory", build_zip(three, {.zip64_end = true, .recorded_count = 2}),
       invalid(texts::bad_directory_bounds)},
      {"ZIP64: 4 counted, 3 in the directory", build_zip(three, {.zip64_end = true, .recorded_count = 4}),
       invalid(texts::bad_directory_bounds)},
      {"ZIP64 directory size beyond its end record", patched(good64, zip64_end_at + 40, u64le(1000)),
       invalid(texts::bad_directory_bounds)},
      {"ZIP64 disk fields of all ones, its own record on another disk",
       patched(build_zip(one, {.zip64_end = true, .end_disks = 0xFFFF}), zip64_end_at + 16, u32le(1) + u32le(1)),
       unsupported(texts::multi_disk)},
      {"AES field of 8 bytes",
       build_zip({{.name = "a", .method = 99, .central_extra = aes_field(8, 2, "AE", 3, 8) + "x"}}),
       unsupported(texts::aes_field_length)},
      {"AES vendor", build_zip({{.name = "a", .method = 99, .central_extra = aes_field(7, 2, "XY", 3, 8)}}),
       invalid(texts::aes_vendor)},
      {"AES vendor version", build_zip({{.name = "a", .method = 99, .central_extra = aes_field(7, 3, "AE", 3, 8)}}),
       invalid(texts::aes_vendor_version)},
      {"AES strength", build_zip({{.name = "a", .method = 99, .central_extra = aes_field(7, 2, "AE", 4, 8)}}),
       invalid(texts::aes_strength)},
      {"AES method without AES field", build_zip({{.name = "a", .method = 99}}), invalid(texts::aes_without_field)},
      {"local header offset overflows with data in front",
       build_zip({{.name = "a",
                   .central_extra = u16le(1) + u16le(8) + u64le(UINT64_MAX - 1),
                   .local_offset = 0xFFFFFFFF}},
                 {.prefix = "junk"}),
       invalid(texts::header_offset_too_large)},
      {"two directory entries share one local header",
       build_zip({{.name = "a", .data = "shared"}, {.name = "b", .data = "shared", .local_offset = 0}}),
       invalid(texts::overlapping_entries)},
      {"a local header inside another entry's data", header_inside_other_data(), invalid(texts::overlapping_entries)},
      {"data that runs one byte into the next local header", data_into_next_header(),
       invalid(texts::overlapping_entries)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const auto result = open_bytes(scratch, c.bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected) << result.error().text;
  }
}

#ifndef _WIN32
// The end record is found by a search over the file's tail and then read again on its
// own: a file rewritten in between (a new download over the old one) is refused.
TEST(ZipOpen, EndRecordChangedBetweenItsTwoReads) {
  const std::string good = build_zip({{.name = "a.txt", .data = "hello"}});
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "archive.zip";
  write_file(path, good);
  auto file = platform::open_shared_for_reading(path);
  ASSERT_TRUE(file.ok());
  // The search is the reader's first read.
  after_next_read = [&] { write_file(path, std::string(good.size(), 'x')); };
  const auto result = Archive::open(std::move(file).value());
  after_next_read = nullptr;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), invalid(texts::end_record_changed)) << result.error().text;
}
#endif

// The limits are judged on the declared sizes, with a sum that cannot wrap round.
TEST(ZipBounds, CountTotalAndFreeSpace) {
  using quorvane::zip::Entry;
  constexpr std::uint64_t most = UINT64_MAX;
  auto sized = [](std::vector<std::uint64_t> sizes) {
    std::vector<Entry> entries;
    for (auto size : sizes) entries.push_back(Entry{.name = "x", .uncompressed_size = size});
    return entries;
  };
  const quorvane::zip::Bounds bounds{.max_entries = 3, .max_bytes = 1000};
  const ArchiveError too_many{ErrorKind::unsupported, "Archive holds more entries than 3"};
  const ArchiveError too_large{ErrorKind::unsupported, "Archive declares more bytes than 1000"};
  // "No space left on device (os error 28)"; Windows: "There is not enough space on the disk. (os error 112)".
  const ArchiveError no_space{ErrorKind::io, platform::disk_full_error().text()};
  struct Case {
    std::string name;
    std::vector<std::uint64_t> sizes;
    std::optional<ArchiveError> bounded;  // none: within the bounds
    std::uint64_t total;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, std::nullopt, 0},
      {"at both limits", {500, 0, 500}, std::nullopt, 1000},
      {"one entry too many", {0, 0, 0, 0}, too_many, 0},
      {"a byte too many", {500, 501}, too_large, 1001},
      {"a sum that would wrap to 0", {most, 1}, too_large, most},
      {"a sum that would wrap to a small number", {most - 1, 3, 5}, too_large, most},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = sized(c.sizes);
    EXPECT_EQ(quorvane::zip::declared_total(entries), c.total);
    const auto bounded = quorvane::zip::check_bounds(entries, bounds);
    EXPECT_EQ(bounded.ok(), !c.bounded.has_value());
    if (!bounded.ok() && c.bounded) {
      EXPECT_EQ(bounded.error(), *c.bounded);
    }
    // Free space: enough for exactly the total, and a byte short of it.
    EXPECT_TRUE(quorvane::zip::check_fits(entries, c.total).ok());
    if (c.total > 0) {
      const auto short_of = quorvane::zip::check_fits(entries, c.total - 1);
      ASSERT_FALSE(short_of.ok());
      EXPECT_EQ(short_of.error(), no_space);
    }
  }
}

TEST(ZipExtract, EveryMethodAndLayoutLandsOnDisk) {
  const std::string big = sample_text(100000);
  const std::string other = sample_text(30000, 7);
  const std::string two_pieces = sample_text(2 * 65536, 3);
  // Decoded ahead in one piece, in several, and the first size decoded straight into
  // its file.
  const std::string one_piece = sample_text(EntryWriter::piece_size, 4);
  const std::string ahead = sample_text(DecodeAhead::max_size, 5);
  const std::string streamed = sample_text(DecodeAhead::max_size + 1, 6);
  const std::string streamed_too = sample_text(3 * DecodeAhead::max_size, 8);
  const std::vector<ZipEntry> entries = {
      {.name = "stored.txt", .data = big, .method = stored},
      {.name = "deflate.txt", .data = big, .method = deflate},
      {.name = "bzip2.txt", .data = big, .method = bzip2},
      {.name = "zstd.txt", .data = big, .method = zstd},
      {.name = "zstd-two-frames.txt", .data = big + other, .method = zstd,
       .compressed = compress(zstd, big) + compress(zstd, other)},
      {.name = "empty-stored", .method = stored},
      {.name = "empty-deflate", .method = deflate},
      {.name = "empty-bzip2", .method = bzip2},
      {.name = "empty-zstd", .method = zstd},
      {.name = "folder/", .method = stored},
      {.name = "deep/er/path/file.txt", .data = "nested", .method = deflate},
      // The data begins after the local header's own extra field, which the directory does not know.
      {.name = "local-extra.txt", .data = "after a long local extra field", .local_extra = std::string(300, '\0')},
      // Back into a folder that other entries came between.
      {.name = "deep/er/path/back.txt", .data = "back", .method = deflate},
      // Exactly two of the 64 KiB pieces the data is written in.
      {.name = "two-pieces.txt", .data = two_pieces, .method = deflate},
      {.name = "one-piece.txt", .data = one_piece, .method = deflate},
      {.name = "ahead.txt", .data = ahead, .method = deflate},
      {.name = "streamed.txt", .data = streamed, .method = deflate},
      // Larger ones one after the other, a folder's between them, and back in the root.
      {.name = "deep/er/streamed.bin", .data = streamed_too, .method = stored},
      {.name = "deep/er/streamed.txt", .data = streamed_too, .method = deflate},
      {.name = "streamed-last.txt", .data = streamed, .method = zstd},
  };
  std::map<std::string, std::string> expected = {
      {"stored.txt", content_summary(big)},         {"deflate.txt", content_summary(big)},
      {"bzip2.txt", content_summary(big)},          {"zstd.txt", content_summary(big)},
      {"zstd-two-frames.txt", content_summary(big + other)},
      {"empty-stored", ""},        {"empty-deflate", ""},     {"empty-bzip2", ""},
      {"empty-zstd", ""},          {"folder", "<folder>"},    {"deep", "<folder>"},
      {"deep/er", "<folder>"},     {"deep/er/path", "<folder>"},
      {"deep/er/path/file.txt", "nested"},
      {"local-extra.txt", "after a long local extra field"},
      {"deep/er/path/back.txt", "back"},            {"two-pieces.txt", content_summary(two_pieces)},
      {"one-piece.txt", content_summary(one_piece)}, {"ahead.txt", content_summary(ahead)},
      {"streamed.txt", content_summary(streamed)},
      {"deep/er/streamed.bin", content_summary(streamed_too)},
      {"deep/er/streamed.txt", content_summary(streamed_too)},
      {"streamed-last.txt", content_summary(streamed)},
  };

  struct Case {
    const char* name;
    ZipLayout layout;
    bool zip64_entries;
  };
  const Case cases[] = {
      {"plain", {}, false},
      {"data in front", {.prefix = std::string(5000, 'S')}, false},
      {"ZIP64", {.zip64_end = true}, true},
      {"ZIP64 with data in front", {.prefix = "#!/bin/sh\nexit 0\n", .zip64_end = true}, true},
      {"comment and 65,535 unannounced bytes after it", {.comment = "c", .trailing = std::string(65534, 't')}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZipEntry> these = entries;
    for (auto& e : these) e.zip64 = c.zip64_entries;
    ScratchFolder scratch;
    auto opened = open_bytes(scratch, build_zip(these, c.layout));
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    const fs::path folder = scratch.path() / "out";
    const auto extracted = extract_all(*opened, folder);
    ASSERT_TRUE(extracted.ok()) << extracted.error().text;
    EXPECT_EQ(disk_listing(folder), expected);
  }
}

// A tree as archivers write it, each folder's entry before its files: more small
// files than are decoded ahead at once, with folders between them.
TEST(ZipExtract, ATreeOfFoldersAndSmallFilesLandsInOrder) {
  std::vector<ZipEntry> entries;
  std::map<std::string, std::string> expected;
  for (int folder = 0; folder < 5; ++folder) {
    const std::string name = "folder" + std::to_string(folder);
    entries.push_back({.name = name + "/"});
    expected[name] = "<folder>";
    for (int file = 0; file < 3 * static_cast<int>(DecodeAhead::depth); ++file) {
      const std::string path = name + "/file" + std::to_string(file) + ".txt";
      const std::string data = sample_text(100 + 700 * file, static_cast<unsigned>(folder * 100 + file));
      entries.push_back({.name = path, .data = data, .method = file % 2 == 0 ? deflate : stored});
      expected[path] = content_summary(data);
    }
  }
  ScratchFolder scratch;
  auto opened = open_bytes(scratch, build_zip(entries));
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  const auto extracted = extract_all(*opened, scratch.path() / "out");
  ASSERT_TRUE(extracted.ok()) << extracted.error().text;
  EXPECT_EQ(disk_listing(scratch.path() / "out"), expected);
}

// Archives as other tools really write them: the end records, the directory and the
// names are read the way the writer meant them.
TEST(ZipExtract, ArchivesAsWritersMakeThem) {
  const std::vector<ZipEntry> pair = {{.name = "setup/a.txt", .data = "alpha", .method = deflate},
                                      {.name = "b.txt", .data = "beta"}};
  std::vector<ZipEntry> pair64 = pair;
  for (auto& e : pair64) e.zip64 = true;
  const std::map<std::string, std::string> pair_on_disk = {
      {"setup", "<folder>"}, {"setup/a.txt", "alpha"}, {"b.txt", "beta"}};
  const std::string end_lookalike = std::string("PK\x06\x06") + ".txt";

  struct Case {
    const char* name;
    std::string bytes;
    std::map<std::string, std::string> on_disk;
  };
  const std::vector<Case> cases = {
      {"ZIP64 with all ones in the plain record's disk fields", build_zip(pair64, {.zip64_end = true, .end_disks = 0xFFFF}),
       pair_on_disk},
      {"the same with data in front",
       build_zip(pair64, {.prefix = "MZ stub", .zip64_end = true, .end_disks = 0xFFFF}), pair_on_disk},
      {"ZIP64 end record with extensible data after it, data in front",
       build_zip(pair64, {.prefix = "MZ stub", .zip64_end = true, .zip64_extensible = u16le(0x0017) + u16le(4) + "abcd"}),
       pair_on_disk},
      // The search reads the file in 64 KiB windows from the end down; this record's
      // signature begins two bytes below the first window and ends inside it.
      {"ZIP64 end record with 64 KiB of extensible data after it",
       build_zip(pair64, {.zip64_end = true, .zip64_extensible = std::string(65521, 'x')}), pair_on_disk},
      {"a name holding the ZIP64 end record's signature, data in front",
       build_zip({{.name = end_lookalike, .data = "e", .zip64 = true}}, {.prefix = "stub", .zip64_end = true}),
       {{end_lookalike, "e"}}},
      {"Unicode Path field with a matching CRC",
       build_zip({{.name = "Gr\x94\xE1" "e.txt", .data = "u", .central_extra = unicode_path_field("Gr\x94\xE1" "e.txt",
                                                                                              "Gr\u00F6\u00DFe.txt"),
                   .made_by = made_on_dos}}),
       {{"Gr\u00F6\u00DFe.txt", "u"}}},
      {"Unicode Path field with a stale CRC",
       build_zip({{.name = "Gr\x94\xE1" "e.txt", .data = "u",
                   .central_extra = unicode_path_field("other name", "renamed.txt"), .made_by = made_on_dos}}),
       {{"Gr\u00F6\u00DFe.txt", "u"}}},
      {"Unix-made UTF-8 name without the flag",
       build_zip({{.name = "\xC3\xBC" "ber.txt", .data = "u", .made_by = made_on_unix}}), {{"\u00FC" "ber.txt", "u"}}},
      {"macOS-made UTF-8 name without the flag",
       build_zip({{.name = "\xE2\x82\xAC.txt", .data = "m", .made_by = made_on_macos}}), {{"\u20AC.txt", "m"}}},
      {"Unix-made name that is not UTF-8", build_zip({{.name = "\x81" "ber.txt", .data = "u", .made_by = made_on_unix}}),
       {{"\u00FC" "ber.txt", "u"}}},
      {"DOS-made name with byte 0x81", build_zip({{.name = "\x81" "ber.txt", .data = "d", .made_by = made_on_dos}}),
       {{"\u00FC" "ber.txt", "d"}}},
      {"DOS-made name that looks like UTF-8",
       build_zip({{.name = "\xC3\xBC.txt", .data = "d", .made_by = made_on_dos}}), {{"\u251C\u255D.txt", "d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    auto opened = open_bytes(scratch, c.bytes);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    const Archive& archive = opened.value();
    // The signatures hold control characters, which Windows allows in no file name:
    // for those rows the names read are what counts.
    const bool control = std::ranges::any_of(c.on_disk, [](const auto& item) {
      return std::ranges::any_of(item.first, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    });
    if (control) {
      std::vector<std::string> read, expected;
      for (const auto& entry : archive.entries()) read.push_back(entry.name);
      for (const auto& item : c.on_disk) expected.push_back(item.first);
      std::ranges::sort(read);
      EXPECT_EQ(read, expected);
      continue;
    }
    const fs::path folder = scratch.path() / "out";
    const auto extracted = extract_all(archive, folder);
    ASSERT_TRUE(extracted.ok()) << extracted.error().text;
    EXPECT_EQ(disk_listing(folder), c.on_disk);
  }
}

// What the system says when a folder is wanted where a file is.
std::string folder_over_file_text() {
#ifdef _WIN32
  return platform::SystemError{ERROR_ALREADY_EXISTS}.text();
#else
  return platform::SystemError{ENOTDIR}.text();
#endif
}

TEST(ZipExtract, EntryFailures) {
  const std::string text = sample_text(50000);
  const std::string zeros(1 << 20, '\0');
  const std::string deflated = compress(deflate, text);
  // Larger than a piece, and too large to be decoded ahead: damage is found alike.
  const std::string longer = sample_text(200000, 2);
  const std::string longest = sample_text(DecodeAhead::max_size + 1, 3);
  const std::string longer_deflated = compress(deflate, longer);
  const std::string longest_deflated = compress(deflate, longest);
  const std::string bzipped = compress(bzip2, text);
  const std::string zstded = compress(zstd, text);

  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;  // "first.txt" always goes in front, "after.txt" behind
    ArchiveError expected;
    std::map<std::string, std::string> on_disk;  // besides first.txt; "*" matches any content
  };
  const std::vector<Case> cases = {
      {"checksum mismatch", {{.name = "x", .data = "hello", .crc = 1}}, io(texts::checksum_mismatch), {{"x", "hello"}}},
      {"deflate checksum mismatch", {{.name = "x", .data = "hello", .method = deflate, .crc = 1}},
       io(texts::checksum_mismatch), {{"x", "hello"}}},
      {"longer deflate checksum mismatch", {{.name = "x", .data = longer, .method = deflate, .crc = 1}},
       io(texts::checksum_mismatch), {{"x", content_summary(longer)}}},
      {"streamed deflate checksum mismatch", {{.name = "x", .data = longest, .method = deflate, .crc = 1}},
       io(texts::checksum_mismatch), {{"x", content_summary(longest)}}},
      {"deflate stream cut short", {{.name = "x", .data = text, .method = deflate,
        .compressed = deflated.substr(0, deflated.size() / 2)}}, io(texts::checksum_mismatch), {{"x", "*"}}},
      {"longer deflate stream cut short", {{.name = "x", .data = longer, .method = deflate,
        .compressed = longer_deflated.substr(0, longer_deflated.size() / 2)}}, io(texts::checksum_mismatch), {{"x", "*"}}},
      // Decoded ahead of its turn, a larger entry behind the failing one is never named.
      {"streamed deflate checksum mismatch before another large entry",
       {{.name = "x", .data = longest, .method = deflate, .crc = 1}, {.name = "y", .data = longest, .method = deflate}},
       io(texts::checksum_mismatch), {{"x", content_summary(longest)}}},
      {"streamed deflate stream cut short", {{.name = "x", .data = longest, .method = deflate,
        .compressed = longest_deflated.substr(0, longest_deflated.size() / 2)}}, io(texts::checksum_mismatch),
       {{"x", "*"}}},
      {"corrupt deflate", {{.name = "x", .data = "abc", .method = deflate, .compressed = "\xFF\xFF\xFF\xFF"}},
       io(texts::deflate_corrupt), {{"x", ""}}},
      {"bzip2 cut short", {{.name = "x", .data = text, .method = bzip2,
        .compressed = bzipped.substr(0, bzipped.size() / 2)}}, io(texts::bzip2_ended_early), {{"x", "*"}}},
      {"bzip2 without its header", {{.name = "x", .data = "abc", .method = bzip2, .compressed = "XYZ9abcdef"}},
       io(texts::bzip2_no_header), {{"x", ""}}},
      {"bzip2 damaged block", {{.name = "x", .data = "abc", .method = bzip2, .compressed = "BZh9" + std::string(40, 'q')}},
       io(texts::bzip2_invalid_data), {{"x", ""}}},
      {"zstd cut short", {{.name = "x", .data = text, .method = zstd,
        .compressed = zstded.substr(0, zstded.size() / 2)}}, io(texts::zstd_ended_early), {{"x", "*"}}},
      {"zstd with no data", {{.name = "x", .data = "", .method = zstd, .compressed = ""}}, io(texts::zstd_ended_early),
       {{"x", ""}}},
      {"zstd damaged", {{.name = "x", .data = "abc", .method = zstd, .compressed = std::string(16, '\x01')}},
       io("Unknown frame descriptor"), {{"x", ""}}},
      {"local header past the end", {{.name = "x", .data = "abc", .local_offset = 0x7FFFFFF0}},
       io(texts::read_past_end), {}},
      {"local header signature", {{.name = "x", .data = "abc", .local_signature = 0x04034b51}},
       invalid(texts::bad_local_header), {}},
      {"encrypted", {{.name = "x", .data = "abc", .flags = encrypted_flag}}, unsupported(texts::password_required), {}},
      {"AES data without the encrypted flag",
       {{.name = "x", .data = "abc", .method = 99, .compressed = "abc", .central_extra = aes_field(7, 2, "AE", 3, 0)}},
       unsupported(texts::password_required), {}},
      {"method 14", {{.name = "x", .data = "abc", .method = 14, .compressed = "abc"}},
       unsupported(texts::method_not_supported), {}},
      {"encrypted is checked before the local header",
       {{.name = "x", .flags = encrypted_flag, .local_signature = 0}}, unsupported(texts::password_required), {}},
      {"local header is checked before the method",
       {{.name = "x", .method = 14, .compressed = "", .local_signature = 0}}, invalid(texts::bad_local_header), {}},
      {"empty name", {{.name = "", .data = "x"}}, invalid(texts::unsafe_name), {}},
      {"a file name that comes back to the folder itself", {{.name = "a/..", .data = "x"}},
       invalid(texts::unsafe_name), {}},
      {"the safe-name test judges a Unicode Path field's name",
       {{.name = "x", .data = "x", .central_extra = unicode_path_field("x", "../x")}}, invalid(texts::unsafe_name), {}},
      {"method is checked before the name", {{.name = "../x", .method = 14, .compressed = ""}},
       unsupported(texts::method_not_supported), {}},
      {"file where a folder is needed", {{.name = "a", .data = "file"}, {.name = "a/b.txt", .data = "b"}},
       io(folder_over_file_text()),
       {{"a", "file"}}},
      {"folder entry over a file", {{.name = "a", .data = "file"}, {.name = "a/"}}, io(folder_over_file_text()),
       {{"a", "file"}}},
      // Data that inflates far past what the directory declares is cut at the declared size.
      {"deflate past its declared size", {{.name = "bomb", .data = zeros, .method = deflate, .size = 1}},
       invalid(texts::larger_than_declared), {{"bomb", std::string(1, '\0')}}},
      {"bzip2 past its declared size", {{.name = "bomb", .data = zeros, .method = bzip2, .size = 1}},
       invalid(texts::larger_than_declared), {{"bomb", std::string(1, '\0')}}},
      {"zstd past its declared size", {{.name = "bomb", .data = zeros, .method = zstd, .size = 1}},
       invalid(texts::larger_than_declared), {{"bomb", std::string(1, '\0')}}},
      {"stored past its declared size", {{.name = "x", .data = text, .size = 10000}},
       invalid(texts::larger_than_declared), {{"x", content_summary(text.substr(0, 10000))}}},
      {"declared 0, one byte of data", {{.name = "x", .data = "y", .method = deflate, .size = 0}},
       invalid(texts::larger_than_declared), {{"x", ""}}},
      // The checksum matches what is there, but the directory promised more.
      {"short of its declared size", {{.name = "x", .data = "hello", .method = deflate, .size = 6}},
       invalid(texts::smaller_than_declared), {{"x", "hello"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZipEntry> entries = {{.name = "first.txt", .data = "first", .method = deflate}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    // The first failure ends the extraction: nothing after it is written.
    entries.push_back({.name = "after.txt", .data = text, .method = deflate});
    ScratchFolder scratch;
    auto opened = open_bytes(scratch, build_zip(entries));
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    const fs::path folder = scratch.path() / "out";
    const auto extracted = extract_all(*opened, folder);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error(), c.expected) << extracted.error().text;

    auto listing = disk_listing(folder);
    EXPECT_EQ(listing["first.txt"], "first");
    listing.erase("first.txt");
    auto expected = c.on_disk;
    for (auto& [name, content] : expected) {
      if (content == "*" && listing.contains(name)) content = listing[name];
    }
    EXPECT_EQ(listing, expected);
  }
}

}  // namespace

namespace {

// Names that Windows would read as something else than a file of that name, and a
// name that climbs out where only "/" separates: refused on every system, and
// nothing of them written.
TEST(ZipExtract, NamesWindowsWouldMisreadAreRefused) {
  const std::string names[] = {
      "a\\b\\c/../../../x",
      "notes.txt:hidden",
      "notes.txt::$DATA",
      "CON", "prn.txt", "x/Aux.log", "NUL", "nul .txt", "COM1", "com9.dat", "LPT1", "lpt9", "CONIN$", "conout$.txt",
      "com\u00B2",
      "trailing-dot.", "trailing-blank ", "folder./x", "folder /x",
      "tab\there", "\x01", "bell\x07.txt", "x/\x1F",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchFolder scratch;
    auto opened = open_bytes(scratch, build_zip({{.name = "first.txt", .data = "first"},
                                                 {.name = name, .data = "escaped", .method = deflate, .flags = utf8_flag},
                                                 {.name = "after.txt", .data = "after"}}));
    ASSERT_TRUE(opened.ok());
    const auto extracted = extract_all(*opened, scratch.path() / "out");
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error(), invalid(texts::unsafe_name));
    EXPECT_EQ(disk_listing(scratch.path() / "out"), (std::map<std::string, std::string>{{"first.txt", "first"}}));
    EXPECT_EQ(disk_listing(scratch.path()).size(), 3u) << "archive.zip, out and out/first.txt";
  }
}

}  // namespace
