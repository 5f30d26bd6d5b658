// One entry's data, decoded into pieces that a sink hands out: the extraction's
// writer, or the memory of an entry decoded ahead (decode_ahead.hpp). Both take the
// same steps, so an entry decoded ahead fails in the same words and leaves the same
// bytes as one decoded straight into its file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include <zlib.h>

#include "zip/decoders.hpp"
#include "zip/directory.hpp"
#include "zip/error.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {

// A sink hands out pieces with piece() (an empty one once writing has failed), takes
// back each with write(piece, bytes used), and hears end_file() once the data is
// complete and sound.
//
// Decodes the entry's data into the sink's pieces, never more than the entry
// declares: data that runs past its declared size is cut there, so a few kilobytes
// cannot fill the disk. What was decoded before a failure is still handed over.
template <class Sink>
Result<> decode_entry_data(EntryDecoder& decoder, const Entry& entry, Sink& sink) {
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t remaining = entry.uncompressed_size;
  for (bool ended = false; !ended;) {
    const std::span<unsigned char> piece = sink.piece();
    // The writing failed: finishing it reports that failure.
    if (piece.empty()) return {};
    std::size_t filled = 0;
    while (filled < piece.size()) {
      // One byte more than is left, to see whether the data goes on past the end.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - filled, remaining + 1));
      auto read = decoder.read(piece.subspan(filled, want));
      if (!read) {
        sink.write(piece, filled);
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
        sink.write(piece, filled);
        return ArchiveError{ErrorKind::invalid, std::string(texts::larger_than_declared)};
      }
    }
    sink.write(piece, filled);
  }
  if (crc != entry.crc32) return ArchiveError{ErrorKind::io, std::string(texts::checksum_mismatch)};
  if (remaining != 0) return ArchiveError{ErrorKind::invalid, std::string(texts::smaller_than_declared)};
  sink.end_file();
  return {};
}

}  // namespace quorvane::zip
