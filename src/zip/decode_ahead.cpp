#include "zip/decode_ahead.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <system_error>

#include "zip/decoders.hpp"
#include "zip/entry_data.hpp"
#include "zip/entry_writer.hpp"
#include "zip/io_errors.hpp"

namespace quorvane::zip {
namespace {

// At most two decoding threads, beside the writer and the thread that hands entries
// over: the extraction must not take every core of a machine its user is working on.
constexpr std::size_t max_threads = 2;

// Hands out the decoded entry's memory as the writer hands out its pieces. It has
// room for one byte more than the entry declares, which the decoding asks for to
// see whether the data runs on.
class MemorySink {
 public:
  explicit MemorySink(DecodedEntry& decoded) : decoded_(decoded) {}
  [[nodiscard]] std::span<unsigned char> piece() {
    const std::size_t left = decoded_.bytes.size() - decoded_.size;
    return decoded_.bytes.subspan(decoded_.size, std::min(left, EntryWriter::piece_size));
  }
  void write(std::span<unsigned char>, std::size_t size) { decoded_.size += size; }
  void end_file() { decoded_.ended = true; }

 private:
  DecodedEntry& decoded_;
};

// Writes the decoded pieces into the entry's unnamed file; the first failure to write
// ends the decoding, as the writer's failure does.
class FileSink {
 public:
  FileSink(platform::SharedFile& file, std::span<unsigned char> buffer, const std::atomic<bool>& cancelled)
      : file_(file), buffer_(buffer), cancelled_(cancelled) {}
  [[nodiscard]] std::span<unsigned char> piece() {
    if (error_ || cancelled_.load(std::memory_order_relaxed)) return {};
    return buffer_;
  }
  void write(std::span<unsigned char> piece, std::size_t size) {
    if (size == 0 || error_) return;
    if (auto written = file_.write_all(piece.data(), size); !written) error_ = io_error(written.error());
  }
  void end_file() { ended = true; }

  bool ended = false;
  [[nodiscard]] const std::optional<ArchiveError>& error() const { return error_; }

 private:
  platform::SharedFile& file_;
  std::span<unsigned char> buffer_;
  const std::atomic<bool>& cancelled_;
  std::optional<ArchiveError> error_;
};

}  // namespace

DecodeAhead::DecodeAhead(const platform::SharedFile& file, const platform::OpenFolder& folder)
    : file_(file), folder_(folder), slots_(depth) {
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t count = cores <= 1 ? 0 : std::min(max_threads, cores - 1);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: with none, every entry is decoded as it is written.
  }
}

DecodeAhead::~DecodeAhead() {
  cancelled_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::optional<std::size_t> DecodeAhead::place_in_memory(std::size_t size) const {
  // The oldest entry still in the ring: the room runs from the last one's end to it.
  const Slot* oldest = nullptr;
  for (std::size_t i = 0; i < waiting_ && oldest == nullptr; ++i) {
    const Slot& slot = slots_[(first_ + i) % depth];
    if (slot.entry->uncompressed_size <= max_size) oldest = &slot;
  }
  if (oldest == nullptr) return 0;
  const std::size_t oldest_begin = static_cast<std::size_t>(oldest->decoded.bytes.data() - memory_.data());
  if (memory_end_ > oldest_begin) {
    // Not wrapped: the rest of the ring, or else its beginning.
    if (memory_.size() - memory_end_ >= size) return memory_end_;
    if (oldest_begin >= size) return 0;
    return std::nullopt;
  }
  // Wrapped: the gap between the last one and the oldest.
  if (oldest_begin - memory_end_ >= size) return memory_end_;
  return std::nullopt;
}

bool DecodeAhead::has_room_for(const Entry& entry) const {
  if (waiting_ == depth) return false;
  return entry.uncompressed_size > max_size ||
         place_in_memory(static_cast<std::size_t>(entry.uncompressed_size) + 1).has_value();
}

bool DecodeAhead::takes(const Entry& entry) const {
  return !threads_.empty() && (entry.uncompressed_size <= max_size || !no_unnamed_files_.load());
}

void DecodeAhead::submit(const Entry& entry, std::uint64_t offset) {
  std::span<unsigned char> room;
  if (entry.uncompressed_size <= max_size) {
    const std::size_t size = static_cast<std::size_t>(entry.uncompressed_size) + 1;
    if (memory_.empty()) memory_.resize(memory_size);
    const std::size_t begin = place_in_memory(size).value();
    room = std::span(memory_).subspan(begin, size);
    memory_end_ = begin + size;
  }
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[(first_ + waiting_) % depth];
    slot.decoded.bytes = room;
    slot.state = State::queued;
    slot.entry = &entry;
    slot.offset = offset;
    ++waiting_;
  }
  queued_.notify_one();
}

void DecodeAhead::take(const std::function<void(DecodedEntry&)>& use) {
  Slot& slot = slots_[first_];
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.state == State::done; });
  }
  // Done and not yet taken: no decoding thread touches the slot.
  use(slot.decoded);
  // A file not taken is never named: closing it removes it.
  slot.decoded.file = {};
  std::lock_guard lock(mutex_);
  slot.state = State::free;
  first_ = (first_ + 1) % depth;
  --waiting_;
}

void DecodeAhead::run() {
  std::vector<unsigned char> piece;  // for the larger entries this thread decodes
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      // Slots are started in the order they were submitted, so the one taken next
      // is never left waiting behind later ones.
      queued_.wait(lock, [&] { return stopping_ || slots_[next_queued_].state == State::queued; });
      if (stopping_) return;
      slot = &slots_[next_queued_];
      slot->state = State::decoding;
      next_queued_ = (next_queued_ + 1) % depth;
    }
    decode(*slot, piece);
    {
      std::lock_guard lock(mutex_);
      slot->state = State::done;
    }
    done_.notify_all();
  }
}

void DecodeAhead::decode(Slot& slot, std::vector<unsigned char>& piece) {
  DecodedEntry& decoded = slot.decoded;
  const Entry& entry = *slot.entry;
  decoded.into = DecodedEntry::Into::memory;
  decoded.began = false;
  decoded.ended = false;
  decoded.size = 0;
  if (entry.uncompressed_size > max_size) {
    decode_into_file(entry, slot.offset, decoded, piece);
    return;
  }
  auto decoder = make_entry_decoder(entry.method, CompressedSource(file_, slot.offset, entry.compressed_size));
  if (!decoder) {
    decoded.outcome = std::move(decoder).error();
    return;
  }
  decoded.began = true;
  MemorySink sink(decoded);
  decoded.outcome = decode_entry_data(*decoder.value(), entry, sink);
}

void DecodeAhead::decode_into_file(const Entry& entry, std::uint64_t offset, DecodedEntry& decoded,
                                   std::vector<unsigned char>& piece) {
  auto decoder = make_entry_decoder(entry.method, CompressedSource(file_, offset, entry.compressed_size));
  if (!decoder) {
    decoded.outcome = std::move(decoder).error();
    return;
  }
  auto file = folder_.create_unnamed_file();
  if (!file) {
    no_unnamed_files_ = true;
    decoded.into = DecodedEntry::Into::nothing;
    return;
  }
  decoded.into = DecodedEntry::Into::file;
  decoded.began = true;
  decoded.file = std::move(file).value();
  // Made once for each thread. Pieces of the writer's size stay in the cache between
  // their decoding and their writing.
  if (piece.empty()) piece.resize(EntryWriter::piece_size);
  FileSink sink(decoded.file, piece, cancelled_);
  decoded.outcome = decode_entry_data(*decoder.value(), entry, sink);
  // The writing failed first: as in the writer, its failure is the entry's.
  if (sink.error()) decoded.outcome = *sink.error();
  decoded.ended = sink.ended;
}

}  // namespace quorvane::zip
