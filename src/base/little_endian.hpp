// Little-endian numbers in the records of file formats (ZIP, PE), read by field so
// that each record names its fields' places and widths once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane::base {

// The number of `sizeof(T)` bytes at `p`, least significant byte first.
template <class T>
[[nodiscard]] constexpr T read_le(const unsigned char* p) {
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | T{p[i]});
  return value;
}

// A field of a record: its width is its type, `offset` its place from the record's start.
template <class T>
struct LeField {
  std::size_t offset;
};
using Le16 = LeField<std::uint16_t>;
using Le32 = LeField<std::uint32_t>;
using Le64 = LeField<std::uint64_t>;

// The field read from a record; the caller has read at least the record's fixed part.
template <class T>
[[nodiscard]] constexpr T read(std::span<const unsigned char> record, LeField<T> field) {
  return read_le<T>(record.subspan(field.offset, sizeof(T)).data());
}

// The same with the place known only at run time (a header that points to the next).
[[nodiscard]] constexpr std::uint16_t read_le16(std::span<const unsigned char> bytes, std::size_t at) {
  return read(bytes, Le16{at});
}
[[nodiscard]] constexpr std::uint32_t read_le32(std::span<const unsigned char> bytes, std::size_t at) {
  return read(bytes, Le32{at});
}
[[nodiscard]] constexpr std::uint64_t read_le64(std::span<const unsigned char> bytes, std::size_t at) {
  return read(bytes, Le64{at});
}

}  // namespace quorvane::base
