#include "zip/archive.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/folders.hpp"
#include "zip/bytes.hpp"
#include "zip/decoders.hpp"
#include "zip/io_errors.hpp"
#include "zip/names.hpp"
#include "zip/overlaps.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
// The largest piece of entry data held at once.
constexpr std::size_t piece_size = 8192;

ArchiveError text_error(ErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

// Where the entry's data begins: after the local header's own name and extra field,
// which may differ in length from the central directory's.
Result<std::uint64_t> data_offset(const platform::SharedFile& file, const Entry& entry) {
  std::array<unsigned char, local_header_size> header{};
  TRY(read_exact(file, entry.local_header_offset, header));
  if (le32(&header[0]) != local_header_signature) return text_error(ErrorKind::invalid, texts::bad_local_header);
  return entry.local_header_offset + local_header_size + le16(&header[26]) + le16(&header[28]);
}

// Copies the decoded data to the file, never more than the entry declares: data that
// runs past its declared size is cut there, so a few kilobytes cannot fill the disk.
Result<> write_entry_data(EntryDecoder& decoder, const Entry& entry, platform::SharedFile& out) {
  std::array<unsigned char, piece_size> piece{};
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t remaining = entry.uncompressed_size;
  for (;;) {
    // One byte more than is left, to see whether the data goes on past the end.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), remaining + 1));
    std::size_t count = TRY(decoder.read(std::span(piece).first(want)));
    if (count == 0) break;
    const bool too_long = count > remaining;
    if (too_long) count = static_cast<std::size_t>(remaining);
    crc = crc32_z(crc, piece.data(), count);
    if (auto written = out.write_all(piece.data(), count); !written) return io_error(written.error());
    if (too_long) return text_error(ErrorKind::invalid, texts::larger_than_declared);
    remaining -= count;
  }
  if (crc != entry.crc32) return text_error(ErrorKind::io, texts::checksum_mismatch);
  if (remaining != 0) return text_error(ErrorKind::invalid, texts::smaller_than_declared);
  return {};
}

Result<> extract_entry(const platform::SharedFile& file, const Entry& entry,
                       const platform::OpenFolder& folder) {
  if (entry.is_encrypted()) return text_error(ErrorKind::unsupported, texts::password_required);
  const std::uint64_t offset = TRY(data_offset(file, entry));
  if (!is_supported_method(entry.method)) return text_error(ErrorKind::unsupported, texts::method_not_supported);
  if (entry.has_aes_field) return text_error(ErrorKind::unsupported, texts::aes_without_encrypted_flag);
  if (!is_safe_entry_name(entry.name)) return text_error(ErrorKind::invalid, texts::unsafe_name);

  // Built from the checked components, "." and ".." already resolved, so the system
  // never reads the name its own way.
  std::vector<std::string> components = destination_components(entry.name);
  if (entry.name.ends_with('/')) {
    if (auto made = folder.make_subfolders(components); !made) return io_error(made.error());
    return {};
  }
  // A file entry whose name comes back to the folder itself ("", "a/..") names no file.
  if (components.empty()) return text_error(ErrorKind::invalid, texts::unsafe_name);
  const std::string file_name = std::move(components.back());
  components.pop_back();
  auto parent = folder.make_subfolders(components);
  if (!parent) return io_error(parent.error());

  auto decoder = TRY(make_entry_decoder(entry.method, CompressedSource(file, offset, entry.compressed_size)));
  auto created = parent->create_file(file_name);
  if (!created) return io_error(created.error());
  TRY(write_entry_data(*decoder, entry, created.value()));
  if (auto closed = created->close(); !closed) return io_error(closed.error());
  return {};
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
  for (const Entry& entry : entries_) {
    TRY(extract_entry(file_, entry, folder));
  }
  return {};
}

}  // namespace quorvane::zip
