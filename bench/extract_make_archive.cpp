// Writes the extraction benchmark's archive: many deflate entries of text that
// compresses about as well as a program's files do.
//   bench_extract_make_archive <archive> <entries> <total uncompressed bytes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zip/archive_builder.hpp"

using namespace testsupport;

namespace {

std::string sample_content(std::size_t size, unsigned seed) {
  static const char* const words[] = {"update", "quorvane", "module", "0x7f3a", "installer", "render", "=", ";",
                                      "{", "}", "return", "float", "vector", "\n", "  ", "const", "data", "42"};
  std::string out;
  out.reserve(size);
  unsigned state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out += words[state % (sizeof words / sizeof *words)];
    // Some incompressible bytes, as in compiled code.
    if (state % 5 == 0) out += static_cast<char>(state >> 24);
    out += ' ';
  }
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <archive> <entries> <total uncompressed bytes>\n", argv[0]);
    return 2;
  }
  const unsigned long entries = std::strtoul(argv[2], nullptr, 10);
  const unsigned long long total = std::strtoull(argv[3], nullptr, 10);
  const std::size_t entry_size = static_cast<std::size_t>(total / entries);

  // A few distinct contents, compressed once and used in turn: the extraction
  // still inflates and checks every entry on its own.
  const unsigned variants = entries < 32 ? static_cast<unsigned>(entries) : 32;
  std::vector<std::string> data, packed;
  std::vector<std::uint32_t> crcs;
  for (unsigned v = 0; v < variants; ++v) {
    data.push_back(sample_content(entry_size, v));
    packed.push_back(compress(deflate, data.back()));
    crcs.push_back(crc32_of(data.back()));
  }

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  std::string directory;
  std::uint64_t offset = 0;
  for (unsigned long i = 0; i < entries; ++i) {
    const unsigned v = static_cast<unsigned>(i % variants);
    ZipEntry entry{.name = "pkg/" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin",
                   .data = std::string(), .method = deflate};
    entry.data.resize(data[v].size());  // only its length goes into the headers
    const std::string header = local_header(entry, crcs[v], packed[v].size());
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(packed[v].data(), 1, packed[v].size(), out);
    directory += central_header(entry, crcs[v], packed[v].size(), offset);
    offset += header.size() + packed[v].size();
  }
  const std::string end = end_records(entries, directory.size(), offset, {.zip64_end = entries > 0xFFFF});
  std::fwrite(directory.data(), 1, directory.size(), out);
  std::fwrite(end.data(), 1, end.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
