#include "zip/archive.hpp"

#include <array>
#include <string>

#include <zlib.h>

#include "zip/bytes.hpp"
#include "zip/decoders.hpp"
#include "zip/file_io.hpp"
#include "zip/folders.hpp"
#include "zip/io_errors.hpp"
#include "zip/names.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
// The largest piece of entry data held at once.
constexpr std::size_t piece_size = 8192;

ArchiveError text_error(ErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Where the entry's data begins: after the local header's own name and extra field,
// which may differ in length from the central directory's.
std::variant<std::uint64_t, ArchiveError> data_offset(const platform::SharedFile& file, const Entry& entry) {
  std::array<unsigned char, local_header_size> header{};
  if (auto failure = read_exact(file, entry.local_header_offset, header)) return *failure;
  if (le32(&header[0]) != local_header_signature) return text_error(ErrorKind::invalid, texts::bad_local_header);
  return entry.local_header_offset + local_header_size + le16(&header[26]) + le16(&header[28]);
}

std::optional<ArchiveError> write_entry_data(EntryDecoder& decoder, const Entry& entry, platform::SharedFile& out) {
  std::array<unsigned char, piece_size> piece{};
  uLong crc = crc32_z(0, nullptr, 0);
  for (;;) {
    const auto result = decoder.read(piece);
    if (const auto* failure = std::get_if<ArchiveError>(&result)) return *failure;
    const std::size_t count = std::get<std::size_t>(result);
    if (count == 0) break;
    crc = crc32_z(crc, piece.data(), count);
    if (auto written = out.write_all(piece.data(), count); !written) return io_error(written.error());
  }
  if (crc != entry.crc32) return text_error(ErrorKind::io, texts::checksum_mismatch);
  return std::nullopt;
}

std::optional<ArchiveError> extract_entry(const platform::SharedFile& file, const Entry& entry,
                                          const std::filesystem::path& folder) {
  if (entry.is_encrypted()) return text_error(ErrorKind::unsupported, texts::password_required);
  const auto offset = data_offset(file, entry);
  if (const auto* failure = std::get_if<ArchiveError>(&offset)) return *failure;
  if (!is_supported_method(entry.method)) return text_error(ErrorKind::unsupported, texts::method_not_supported);
  if (entry.has_aes_field) return text_error(ErrorKind::unsupported, texts::aes_without_encrypted_flag);
  if (!is_safe_entry_name(entry.name)) return text_error(ErrorKind::invalid, texts::unsafe_name);

  // Joined unchanged: the operating system resolves "." and ".." when the file is created.
  const std::filesystem::path destination = folder / path_from_utf8(entry.name);
  if (entry.name.ends_with('/')) {
    if (auto failure = create_folder_all(destination)) return io_error(*failure);
    return std::nullopt;
  }
  const std::filesystem::path parent = destination.parent_path();
  if (!path_exists(parent)) {
    if (auto failure = create_folder_all(parent)) return io_error(*failure);
  }

  auto decoder = make_entry_decoder(entry.method, CompressedSource(file, std::get<std::uint64_t>(offset),
                                                                   entry.compressed_size));
  if (const auto* failure = std::get_if<ArchiveError>(&decoder)) return *failure;
  auto created = platform::create_shared_for_writing(destination);
  if (!created) return io_error(created.error());
  if (auto failure = write_entry_data(*std::get<std::unique_ptr<EntryDecoder>>(decoder), entry, created.value()))
    return failure;
  if (auto closed = created->close(); !closed) return io_error(closed.error());
  return std::nullopt;
}

}  // namespace

std::variant<Archive, ArchiveError> Archive::open(platform::SharedFile file) {
  auto directory = read_directory(file);
  if (auto* failure = std::get_if<ArchiveError>(&directory)) return std::move(*failure);
  return Archive(std::move(file), std::move(std::get<std::vector<Entry>>(directory)));
}

std::optional<ArchiveError> Archive::extract_all(const std::filesystem::path& folder) const {
  for (const Entry& entry : entries_) {
    if (auto failure = extract_entry(file_, entry, folder)) return failure;
  }
  return std::nullopt;
}

}  // namespace quorvane::zip
