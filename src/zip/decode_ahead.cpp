#include "zip/decode_ahead.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include "zip/decoders.hpp"
#include "zip/entry_data.hpp"
#include "zip/entry_writer.hpp"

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
  MemorySink(DecodedEntry& decoded, std::size_t room) : decoded_(decoded), room_(room) {}
  [[nodiscard]] std::span<unsigned char> piece() {
    const std::size_t left = room_ - decoded_.size;
    return std::span(decoded_.bytes).subspan(decoded_.size, std::min(left, EntryWriter::piece_size));
  }
  void write(std::span<unsigned char>, std::size_t size) { decoded_.size += size; }
  void end_file() { decoded_.ended = true; }

 private:
  DecodedEntry& decoded_;
  std::size_t room_;
};

}  // namespace

DecodeAhead::DecodeAhead(const platform::SharedFile& file) : file_(file), slots_(depth) {
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t count = cores <= 1 ? 0 : std::min(max_threads, cores - 1);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: with none, every entry is decoded as it is written.
  }
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool DecodeAhead::takes(const Entry& entry) const {
  return !threads_.empty() && entry.uncompressed_size <= max_size;
}

void DecodeAhead::submit(const Entry& entry, std::uint64_t offset) {
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[(first_ + waiting_) % depth];
    slot.state = State::queued;
    slot.entry = &entry;
    slot.offset = offset;
    ++waiting_;
  }
  queued_.notify_one();
}

void DecodeAhead::take(const std::function<void(const DecodedEntry&)>& use) {
  Slot& slot = slots_[first_];
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.state == State::done; });
  }
  // Done and not yet taken: no decoding thread touches the slot.
  use(slot.decoded);
  std::lock_guard lock(mutex_);
  slot.state = State::free;
  first_ = (first_ + 1) % depth;
  --waiting_;
}

void DecodeAhead::run() {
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
    decode(*slot);
    {
      std::lock_guard lock(mutex_);
      slot->state = State::done;
    }
    done_.notify_all();
  }
}

void DecodeAhead::decode(Slot& slot) const {
  DecodedEntry& decoded = slot.decoded;
  const Entry& entry = *slot.entry;
  decoded.began = false;
  decoded.ended = false;
  decoded.size = 0;
  // Made at its full size once and kept from entry to entry.
  const std::size_t room = static_cast<std::size_t>(entry.uncompressed_size) + 1;
  if (decoded.bytes.empty()) decoded.bytes.resize(max_size + 1);
  auto decoder = make_entry_decoder(entry.method, CompressedSource(file_, slot.offset, entry.compressed_size));
  if (!decoder) {
    decoded.outcome = std::move(decoder).error();
    return;
  }
  decoded.began = true;
  MemorySink sink(decoded, room);
  decoded.outcome = decode_entry_data(*decoder.value(), entry, sink);
}

}  // namespace quorvane::zip
