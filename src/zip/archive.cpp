#include "zip/archive.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/folders.hpp"
#include "zip/bytes.hpp"
#include "zip/decoders.hpp"
#include "zip/entry_writer.hpp"
#include "zip/io_errors.hpp"
#include "zip/names.hpp"
#include "zip/overlaps.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;

ArchiveError text_error(ErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

// Where the entry's data begins: after the local header's own name and extra field,
// which may differ in length from the central directory's.
Result<std::uint64_t> data_offset(const platform::SharedFile& file, const Entry& entry) {
  std::array<unsigned char, local_header_size> header{};
  TRY(read_exact(file, entry.local_header_offset, header));
  if (le32(&header[0]) != local_header_signature) return text_error(ErrorKind::invalid, texts::bad_local_header);
  return entry.local_header_offset + local_header_size + le16(&header[26]) + le16(&header[28]);
}

// Decodes the entry's data into the writer's pieces, never more than the entry
// declares: data that runs past its declared size is cut there, so a few kilobytes
// cannot fill the disk. What was decoded before a failure is still written.
Result<> decode_entry_data(EntryDecoder& decoder, const Entry& entry, EntryWriter& writer) {
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t remaining = entry.uncompressed_size;
  for (bool ended = false; !ended;) {
    const std::span<unsigned char> piece = writer.piece();
    // The writing failed: finishing it reports that failure.
    if (piece.empty()) return {};
    std::size_t filled = 0;
    while (filled < piece.size()) {
      // One byte more than is left, to see whether the data goes on past the end.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - filled, remaining + 1));
      auto read = decoder.read(piece.subspan(filled, want));
      if (!read) {
        writer.write(piece, filled);
        return read.error();
      }
      std::size_t count = read.value();
      if (count == 0) {
        ended = true;
        break;
      }
      const bool too_long = count > remaining;
      if (too_long) count = static_cast<std::size_t>(remaining);
      crc = crc32_z(crc, piece.data() + filled, count);
      filled += count;
      remaining -= count;
      if (too_long) {
        writer.write(piece, filled);
        return text_error(ErrorKind::invalid, texts::larger_than_declared);
      }
    }
    writer.write(piece, filled);
  }
  if (crc != entry.crc32) return text_error(ErrorKind::io, texts::checksum_mismatch);
  if (remaining != 0) return text_error(ErrorKind::invalid, texts::smaller_than_declared);
  writer.end_file();
  return {};
}

// Checks and decodes one entry; the writer makes its folders and its file.
Result<> extract_entry(const platform::SharedFile& file, const Entry& entry, EntryWriter& writer) {
  if (entry.is_encrypted()) return text_error(ErrorKind::unsupported, texts::password_required);
  const std::uint64_t offset = TRY(data_offset(file, entry));
  if (!is_supported_method(entry.method)) return text_error(ErrorKind::unsupported, texts::method_not_supported);
  if (entry.has_aes_field) return text_error(ErrorKind::unsupported, texts::aes_without_encrypted_flag);
  if (!is_safe_entry_name(entry.name)) return text_error(ErrorKind::invalid, texts::unsafe_name);

  // Built from the checked components, "." and ".." already resolved, so the system
  // never reads the name its own way.
  std::vector<std::string> components = destination_components(entry.name);
  if (entry.name.ends_with('/')) {
    writer.make_folder(std::move(components));
    return {};
  }
  // A file entry whose name comes back to the folder itself ("", "a/..") names no file.
  if (components.empty()) return text_error(ErrorKind::invalid, texts::unsafe_name);
  std::string file_name = std::move(components.back());
  components.pop_back();

  auto decoder = TRY(make_entry_decoder(entry.method, CompressedSource(file, offset, entry.compressed_size)));
  writer.begin_file(std::move(components), std::move(file_name));
  return decode_entry_data(*decoder, entry, writer);
}

}  // namespace

Result<Archive> Archive::open(platform::SharedFile file) {
  auto entries = TRY(read_directory(file));
  TRY(check_overlaps(file, entries));
  return Archive(std::move(file), std::move(entries));
}

Result<> Archive::extract_all(const std::filesystem::path& folder) const {
  auto root = platform::OpenFolder::open(folder);
  if (!root && platform::is_not_found(root.error())) {
    if (auto made = platform::create_folder_all(folder); !made) return io_error(made.error());
    root = platform::OpenFolder::open(folder);
  }
  if (!root) return io_error(root.error());
  return extract_into(root.value());
}

Result<> Archive::extract_into(const platform::OpenFolder& folder) const {
  EntryWriter writer(folder);
  for (const Entry& entry : entries_) {
    if (writer.failed()) break;
    if (auto extracted = extract_entry(file_, entry, writer); !extracted) {
      writer.fail(std::move(extracted).error());
      break;
    }
  }
  return writer.finish();
}

}  // namespace quorvane::zip
