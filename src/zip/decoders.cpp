#include "zip/decoders.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include "zip/io_errors.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

enum Method : std::uint16_t { stored = 0, deflate = 8, bzip2 = 12, zstandard = 93, aes = 99 };

ArchiveError io_text(std::string_view text) { return {ErrorKind::io, std::string(text)}; }

// Compressed input is read in pieces as large as those of the output, so that a
// deflate entry costs few system calls for its input.
constexpr std::size_t input_buffer_size = 64 * 1024;

class StoredDecoder final : public EntryDecoder {
 public:
  explicit StoredDecoder(CompressedSource source) : source_(source) {}
  Result<std::size_t> read(std::span<unsigned char> out) override { return source_.read(out); }

 private:
  CompressedSource source_;
};

// Keeps the compressed input and knows when it has run dry.
class InputBuffer {
 public:
  explicit InputBuffer(CompressedSource source) : source_(source), bytes_(input_buffer_size) {}

  // Refills when everything read so far has been consumed; consumed() says how much was.
  [[nodiscard]] Result<std::span<unsigned char>> available() {
    if (begin_ == end_ && !ended_) {
      end_ = TRY(source_.read(bytes_));
      begin_ = 0;
      ended_ = end_ == 0;
    }
    return std::span(bytes_).subspan(begin_, end_ - begin_);
  }
  void consumed(std::size_t count) { begin_ += count; }
  [[nodiscard]] bool exhausted() const { return ended_ && begin_ == end_; }

 private:
  CompressedSource source_;
  std::vector<unsigned char> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

class DeflateDecoder final : public EntryDecoder {
 public:
  explicit DeflateDecoder(CompressedSource source) : input_(source) {}
  ~DeflateDecoder() override {
    if (initialised_) inflateEnd(&stream_);
  }

  // Negative window bits: raw deflate, as ZIP stores it, without a zlib header.
  [[nodiscard]] bool init() { return initialised_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }

  Result<std::size_t> read(std::span<unsigned char> out) override {
    if (finished_ || out.empty()) return std::size_t{0};
    for (;;) {
      const auto in = TRY(input_.available());
      stream_.next_in = in.data();
      stream_.avail_in = static_cast<uInt>(in.size());
      stream_.next_out = out.data();
      stream_.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      input_.consumed(in.size() - stream_.avail_in);
      const std::size_t produced = out.size() - stream_.avail_out;
      switch (status) {
        case Z_STREAM_END:
          finished_ = true;
          return produced;
        case Z_OK:
        case Z_BUF_ERROR:
          // Input that ends before the stream does ends the data; the checksum then tells.
          if (produced > 0 || input_.exhausted()) return produced;
          break;
        case Z_MEM_ERROR:
          return io_text(texts::out_of_memory);
        default:
          return io_text(texts::deflate_corrupt);
      }
    }
  }

 private:
  InputBuffer input_;
  z_stream stream_{};
  bool initialised_ = false;
  bool finished_ = false;
};

class Bzip2Decoder final : public EntryDecoder {
 public:
  explicit Bzip2Decoder(CompressedSource source) : input_(source) {}
  ~Bzip2Decoder() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }

  [[nodiscard]] bool init() { return initialised_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }

  Result<std::size_t> read(std::span<unsigned char> out) override {
    if (finished_ || out.empty()) return std::size_t{0};
    for (;;) {
      const auto in = TRY(input_.available());
      stream_.next_in = reinterpret_cast<char*>(in.data());
      stream_.avail_in = static_cast<unsigned>(in.size());
      stream_.next_out = reinterpret_cast<char*>(out.data());
      stream_.avail_out = static_cast<unsigned>(out.size());
      const int status = BZ2_bzDecompress(&stream_);
      input_.consumed(in.size() - stream_.avail_in);
      const std::size_t produced = out.size() - stream_.avail_out;
      switch (status) {
        case BZ_STREAM_END:
          finished_ = true;
          return produced;
        case BZ_OK:
          if (produced > 0) return produced;
          if (input_.exhausted()) return io_text(texts::bzip2_ended_early);
          break;
        case BZ_DATA_ERROR:
          return io_text(texts::bzip2_invalid_data);
        case BZ_DATA_ERROR_MAGIC:
          return io_text(texts::bzip2_no_header);
        case BZ_MEM_ERROR:
          return io_text(texts::out_of_memory);
        default:
          return io_text(texts::bzip2_failed);
      }
    }
  }

 private:
  InputBuffer input_;
  bz_stream stream_{};
  bool initialised_ = false;
  bool finished_ = false;
};

class ZstdDecoder final : public EntryDecoder {
 public:
  explicit ZstdDecoder(CompressedSource source) : input_(source) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  [[nodiscard]] bool init() {
    stream_ = ZSTD_createDStream();
    return stream_ != nullptr && !ZSTD_isError(ZSTD_initDStream(stream_));
  }

  // Several frames one after another decode as one stream; the data may end only
  // where a frame ends.
  Result<std::size_t> read(std::span<unsigned char> out) override {
    if (out.empty()) return std::size_t{0};
    for (;;) {
      const auto in = TRY(input_.available());
      // Asked again after a frame's end, the decoder would start waiting for the next one.
      if (in.empty() && frame_finished_) return std::size_t{0};
      ZSTD_inBuffer input{in.data(), in.size(), 0};
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      // Called even with no input left: the decoder may still hold output to flush.
      const std::size_t hint = ZSTD_decompressStream(stream_, &output, &input);
      input_.consumed(input.pos);
      if (ZSTD_isError(hint)) return io_text(ZSTD_getErrorName(hint));
      frame_finished_ = hint == 0;
      if (output.pos > 0) return output.pos;
      if (input_.exhausted()) {
        if (frame_finished_) return std::size_t{0};
        return io_text(texts::zstd_ended_early);
      }
    }
  }

 private:
  InputBuffer input_;
  ZSTD_DStream* stream_ = nullptr;
  bool frame_finished_ = false;
};

template <class Decoder>
Result<std::unique_ptr<EntryDecoder>> started(CompressedSource source) {
  auto decoder = std::make_unique<Decoder>(source);
  if (!decoder->init()) return io_text(texts::out_of_memory);
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

}  // namespace

Result<std::size_t> CompressedSource::read(std::span<unsigned char> out) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
  if (want == 0) return std::size_t{0};
  const auto result = file_->read_at(offset_, out.data(), want);
  if (!result) return io_error(result.error());
  const std::size_t got = result.value();
  offset_ += got;
  remaining_ -= got;
  // A file that ends inside the window ends the data here; a later read must not find more.
  if (got < want) remaining_ = 0;
  return got;
}

bool is_supported_method(std::uint16_t method) {
  return method == stored || method == deflate || method == bzip2 || method == zstandard || method == aes;
}

Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(std::uint16_t method,
                                                         CompressedSource source) {
  switch (method) {
    case deflate:
      return started<DeflateDecoder>(source);
    case bzip2:
      return started<Bzip2Decoder>(source);
    case zstandard:
      return started<ZstdDecoder>(source);
    default:
      return std::unique_ptr<EntryDecoder>(std::make_unique<StoredDecoder>(source));
  }
}

}  // namespace quorvane::zip
