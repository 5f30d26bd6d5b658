// Writes seed archives for zip_archive_fuzz into a folder: every method, folders,
// ZIP64 (also with all ones in the plain end record's disk fields), data in front,
// AES and encrypted entries, names from the Unicode Path field and from Unix hosts.
//   zip_fuzz_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zip/archive_builder.hpp"

using namespace testsupport;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::string text = "Quorvane setup data, compressible, compressible, compressible.\n";
  const std::vector<ZipEntry> mixed = {
      {.name = "stored.txt", .data = text, .method = stored},
      {.name = "dir/", .method = stored},
      {.name = "dir/deflate.txt", .data = text, .method = deflate},
      {.name = "dir/sub/bzip2.txt", .data = text, .method = bzip2},
      {.name = "zstd.txt", .data = text, .method = zstd},
      {.name = "\x81" "ber.txt", .data = "cp437", .method = deflate},
      {.name = "\xC3\xBC" "ber.txt", .data = "utf8", .method = deflate, .flags = utf8_flag},
  };
  std::vector<ZipEntry> mixed64 = mixed;
  for (auto& e : mixed64) e.zip64 = true;
  const std::string aes = u16le(0x9901) + u16le(7) + u16le(2) + "AE" + std::string(1, '\3') + u16le(8);

  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"mixed.zip", build_zip(mixed)},
      {"zip64.zip", build_zip(mixed64, {.zip64_end = true})},
      {"prefixed.zip", build_zip(mixed, {.prefix = "MZ stub", .comment = "comment"})},
      {"empty.zip", build_zip({})},
      {"aes.zip", build_zip({{.name = "a", .data = "x", .method = 99, .flags = encrypted_flag, .compressed = "x",
                              .central_extra = aes}})},
      {"encrypted.zip", build_zip({{.name = "e", .data = "x", .flags = encrypted_flag}})},
      {"zip64-disks.zip", build_zip(mixed64, {.zip64_end = true, .end_disks = 0xFFFF})},
      {"names.zip",
       build_zip({{.name = "\x94.txt", .data = "u",
                   .central_extra = u16le(0x7075) + u16le(7) + "\x01" + u32le(crc32_of("\x94.txt")) + "\xC3\xB6",
                   .made_by = 0x0014},
                  {.name = "\xC3\xB6.txt", .data = "unix", .made_by = 0x031E}})},
      {"separators.zip", build_zip({{.name = "a\\b/../c\\..\\d.txt", .data = "x"}, {.name = "e\\f/", .data = ""}})},
      {"windows-names.zip", build_zip({{.name = "con.txt", .data = "x"}, {.name = "x:y", .data = "y"}})},
      {"declared-size.zip", build_zip({{.name = "big", .data = std::string(100000, 'z'), .method = deflate, .size = 10}})},
      {"overlap.zip", build_zip({{.name = "a", .data = "shared"}, {.name = "b", .data = "shared", .local_offset = 0}})},
  };
  for (const auto& [name, bytes] : seeds) std::ofstream(folder / name, std::ios::binary) << bytes;
  return 0;
}
