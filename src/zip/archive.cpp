#include "zip/archive.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "zip/decode_ahead.hpp"
#include "zip/decoders.hpp"
#include "zip/entry_data.hpp"
#include "zip/entry_writer.hpp"
#include "zip/io_errors.hpp"
#include "zip/local_header.hpp"
#include "zip/names.hpp"
#include "zip/overlaps.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

ArchiveError text_error(ErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

// An entry that passed its checks, with what writing it needs.
struct CheckedEntry {
  const Entry* entry;
  std::uint64_t offset;  // where its data begins
  bool is_folder;
  std::vector<std::string> folder;  // the folder the file goes in, or the folder itself
  std::string file_name;
};

// The checks of one entry, in the order their failures are reported; nothing is
// written yet.
Result<CheckedEntry> check_entry(const platform::SharedFile& file, const Entry& entry) {
  if (entry.is_encrypted()) return text_error(ErrorKind::unsupported, texts::password_required);
  const std::uint64_t offset = entry.local_header_offset + TRY(local_header_length(file, entry));
  if (!is_supported_method(entry.method)) return text_error(ErrorKind::unsupported, texts::method_not_supported);
  if (entry.has_aes_field) return text_error(ErrorKind::unsupported, texts::aes_without_encrypted_flag);
  if (!is_safe_entry_name(entry.name)) return text_error(ErrorKind::invalid, texts::unsafe_name);

  // Built from the checked components, "." and ".." already resolved, so the system
  // never reads the name its own way.
  CheckedEntry checked{&entry, offset, entry.name.ends_with('/'), destination_components(entry.name), {}};
  if (checked.is_folder) return checked;
  // A file entry whose name comes back to the folder itself ("", "a/..") names no file.
  if (checked.folder.empty()) return text_error(ErrorKind::invalid, texts::unsafe_name);
  checked.file_name = std::move(checked.folder.back());
  checked.folder.pop_back();
  return checked;
}

// Decodes the entry straight into its file.
Result<> write_entry(const platform::SharedFile& file, CheckedEntry checked, EntryWriter& writer) {
  const Entry& entry = *checked.entry;
  auto decoder = TRY(make_entry_decoder(entry.method, CompressedSource(file, checked.offset, entry.compressed_size)));
  writer.begin_file(std::move(checked.folder), std::move(checked.file_name));
  return decode_entry_data(*decoder, entry, writer);
}

// Writes an entry decoded ahead, as write_entry would have written it.
Result<> write_decoded(const platform::SharedFile& file, DecodedEntry& decoded, CheckedEntry checked,
                       EntryWriter& writer) {
  if (decoded.into == DecodedEntry::Into::nothing) return write_entry(file, std::move(checked), writer);
  if (!decoded.began) return decoded.outcome;
  if (decoded.into == DecodedEntry::Into::file) {
    writer.name_file(std::move(checked.folder), std::move(checked.file_name), std::move(decoded.file));
    if (decoded.ended) writer.end_file();
    return decoded.outcome;
  }
  writer.begin_file(std::move(checked.folder), std::move(checked.file_name));
  for (std::size_t done = 0; done < decoded.size;) {
    const std::span<unsigned char> piece = writer.piece();
    // The writing failed: finishing it reports that failure.
    if (piece.empty()) return {};
    const std::size_t count = std::min(piece.size(), decoded.size - done);
    std::copy_n(decoded.bytes.data() + done, count, piece.data());
    writer.write(piece, count);
    done += count;
  }
  if (decoded.ended) writer.end_file();
  return decoded.outcome;
}

}  // namespace

Result<Archive> Archive::open(platform::SharedFile file) {
  auto entries = TRY(read_directory(file));
  TRY(check_overlaps(file, entries));
  return Archive(std::move(file), std::move(entries));
}

Result<> Archive::extract_into(const platform::OpenFolder& folder) const {
  EntryWriter writer(folder);
  DecodeAhead ahead(file_, folder);
  // Entries passed on to the writer in the archive's order: those decoded ahead, and
  // the folders between them.
  std::deque<CheckedEntry> pending;
  const auto write_oldest = [&]() -> Result<> {
    CheckedEntry checked = std::move(pending.front());
    pending.pop_front();
    if (checked.is_folder) {
      writer.make_folder(std::move(checked.folder));
      return {};
    }
    Result<> written;
    ahead.take([&](DecodedEntry& decoded) { written = write_decoded(file_, decoded, std::move(checked), writer); });
    return written;
  };
  const auto write_pending = [&]() -> Result<> {
    while (!pending.empty()) TRY(write_oldest());
    return {};
  };
  const auto extract = [&]() -> Result<> {
    for (const Entry& entry : entries_) {
      if (writer.failed()) return {};
      auto checked = check_entry(file_, entry);
      if (!checked) {
        // Entries before it may still fail first.
        TRY(write_pending());
        return std::move(checked).error();
      }
      if (checked->is_folder && !pending.empty()) {
        pending.push_back(std::move(checked).value());
      } else if (checked->is_folder) {
        writer.make_folder(std::move(checked->folder));
      } else if (ahead.takes(entry)) {
        // The oldest pending entries may be folders, which free no slot.
        while (!ahead.has_room_for(entry)) TRY(write_oldest());
        ahead.submit(entry, checked->offset);
        pending.push_back(std::move(checked).value());
      } else {
        TRY(write_pending());
        TRY(write_entry(file_, std::move(checked).value(), writer));
      }
    }
    return write_pending();
  };
  if (auto extracted = extract(); !extracted) writer.fail(std::move(extracted).error());
  return writer.finish();
}

}  // namespace quorvane::zip
