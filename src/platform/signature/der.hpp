// DER elements (X.690) read by hand, where the system's decoder keeps the bytes we
// need from us: how long the signature in a certificate table really is, or the
// fields of a timestamp token as they were signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::der {

// One element of the given tag at the front of `rest`: its content, and `rest` moves
// past it. Nothing, and `rest` unchanged, when the front is another tag, its length is
// not a definite one of at most four bytes, or its content runs past the end.
[[nodiscard]] inline std::optional<std::span<const std::uint8_t>> take(std::span<const std::uint8_t>& rest,
                                                                        std::uint8_t tag) {
  if (rest.size() < 2 || rest[0] != tag) return std::nullopt;
  std::size_t length = rest[1], header = 2;
  if ((length & 0x80) != 0) {
    const std::size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || rest.size() < 2 + bytes) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | rest[2 + i];
    header = 2 + bytes;
  }
  if (rest.size() - header < length) return std::nullopt;
  const std::span<const std::uint8_t> content = rest.subspan(header, length);
  rest = rest.subspan(header + length);
  return content;
}

}  // namespace platform::der
