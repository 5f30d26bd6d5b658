#include "zip/archive_builder.hpp"

#include <stdexcept>

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

namespace testsupport {
namespace {

std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = ::deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  return out;
}

std::string bzip2_compress(std::string_view data) {
  unsigned length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(length, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(length);
  return out;
}

std::string zstd_compress(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(length)) throw std::runtime_error("zstd");
  out.resize(length);
  return out;
}

constexpr std::uint32_t full32 = 0xFFFFFFFF;

std::uint64_t declared_size(const ZipEntry& e) { return e.size.value_or(e.data.size()); }

}  // namespace

std::string u16le(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32le(std::uint32_t v) { return u16le(static_cast<std::uint16_t>(v)) + u16le(static_cast<std::uint16_t>(v >> 16)); }
std::string u64le(std::uint64_t v) { return u32le(static_cast<std::uint32_t>(v)) + u32le(static_cast<std::uint32_t>(v >> 32)); }

std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string compress(std::uint16_t method, std::string_view data) {
  switch (method) {
    case deflate: return deflate_raw(data);
    case bzip2: return bzip2_compress(data);
    case zstd: return zstd_compress(data);
    default: return std::string(data);
  }
}

std::string local_header(const ZipEntry& e, std::uint32_t crc, std::uint64_t compressed_size) {
  const bool big = e.zip64 || compressed_size >= full32 || declared_size(e) >= full32;
  // As writers do, the local header's sizes in its own ZIP64 field, which other readers look for.
  std::string extra = e.local_extra;
  if (big) extra = u16le(1) + u16le(16) + u64le(declared_size(e)) + u64le(compressed_size) + extra;
  return u32le(e.local_signature.value_or(0x04034b50)) + u16le(big ? 45 : 20) + u16le(e.flags) + u16le(e.method) +
         u16le(0) + u16le(0x21) + u32le(crc) + u32le(big ? full32 : static_cast<std::uint32_t>(compressed_size)) +
         u32le(big ? full32 : static_cast<std::uint32_t>(declared_size(e))) +
         u16le(static_cast<std::uint16_t>(e.name.size())) + u16le(static_cast<std::uint16_t>(extra.size())) + e.name +
         extra;
}

std::string central_header(const ZipEntry& e, std::uint32_t crc, std::uint64_t compressed_size,
                           std::uint64_t local_offset) {
  const bool big = e.zip64 || compressed_size >= full32 || declared_size(e) >= full32 || local_offset >= full32;
  std::string extra = e.central_extra;
  if (big) extra += u16le(1) + u16le(24) + u64le(declared_size(e)) + u64le(compressed_size) + u64le(local_offset);
  const std::uint32_t offset_field = e.local_offset.value_or(big ? full32 : static_cast<std::uint32_t>(local_offset));
  return u32le(0x02014b50) + u16le(e.made_by) + u16le(big ? 45 : 20) + u16le(e.flags) + u16le(e.method) + u16le(0) +
         u16le(0x21) + u32le(crc) + u32le(big ? full32 : static_cast<std::uint32_t>(compressed_size)) +
         u32le(big ? full32 : static_cast<std::uint32_t>(declared_size(e))) +
         u16le(static_cast<std::uint16_t>(e.name.size())) + u16le(static_cast<std::uint16_t>(extra.size())) +
         u16le(0) + u16le(0) + u16le(0) + u32le(0) + u32le(offset_field) + e.name + extra;
}

std::string end_records(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset,
                        const ZipLayout& layout) {
  std::string out;
  if (layout.zip64_end) {
    const std::uint64_t zip64_end_offset = directory_offset + directory_size;
    out += u32le(0x06064b50) + u64le(44 + layout.zip64_extensible.size()) + u16le(45) + u16le(45) + u32le(0) +
           u32le(0) + u64le(count) + u64le(count) + u64le(directory_size) + u64le(directory_offset) +
           layout.zip64_extensible;
    out += u32le(0x07064b50) + u32le(0) + u64le(zip64_end_offset) + u32le(1);
    out += u32le(0x06054b50) + u16le(layout.end_disks) + u16le(layout.end_disks) + u16le(0xFFFF) + u16le(0xFFFF) +
           u32le(full32) + u32le(full32);
  } else {
    out += u32le(0x06054b50) + u16le(layout.end_disks) + u16le(layout.end_disks) +
           u16le(static_cast<std::uint16_t>(count)) +
           u16le(static_cast<std::uint16_t>(count)) + u32le(static_cast<std::uint32_t>(directory_size)) +
           u32le(static_cast<std::uint32_t>(directory_offset));
  }
  out += u16le(static_cast<std::uint16_t>(layout.comment.size())) + layout.comment + layout.trailing;
  return out;
}

std::string build_zip(const std::vector<ZipEntry>& entries, const ZipLayout& layout) {
  std::string body;
  std::string directory;
  for (const ZipEntry& e : entries) {
    const std::string data = e.compressed ? *e.compressed : compress(e.method, e.data);
    const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
    const std::uint64_t offset = body.size();
    body += local_header(e, crc, data.size()) + data;
    directory += central_header(e, crc, data.size(), offset);
  }
  const std::uint64_t directory_offset = body.size();
  return layout.prefix + body + directory +
         end_records(layout.recorded_count.value_or(entries.size()), directory.size(), directory_offset, layout);
}

}  // namespace testsupport
