// Decodes the archive's smaller entries ahead, on threads of their own, while the
// extraction hands the earlier ones to the writer: decoding is most of an
// extraction's work, and entries do not depend on each other. Each entry is decoded
// into memory of its own with the same steps as one decoded straight into its file
// (entry_data.hpp), and taken back in the archive's order, so what reaches the disk,
// and the first failure, are the same as without it. Memory is fixed: `depth`
// buffers of `max_size` bytes, each filled whole when first used, so that what an
// extraction holds does not depend on its entries' sizes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shared_file.hpp"
#include "zip/directory.hpp"
#include "zip/error.hpp"

namespace quorvane::zip {

// One entry decoded ahead.
struct DecodedEntry {
  bool began = false;  // a decoder could be made: the file is to be created
  std::vector<unsigned char> bytes;  // the decoded data, of which the first `size` bytes count
  std::size_t size = 0;
  bool ended = false;  // the data is complete and sound: the file is to be closed
  Result<> outcome;
};

class DecodeAhead {
 public:
  // Entries that declare at most this many bytes are decoded ahead.
  static constexpr std::uint64_t max_size = 512 * 1024;
  static constexpr std::size_t depth = 4;

  // Reads from `file`, which must outlive it. Runs no thread on a machine of one
  // core, or when none can be started: then nothing is decoded ahead.
  explicit DecodeAhead(const platform::SharedFile& file);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Whether the entry is one to decode ahead.
  [[nodiscard]] bool takes(const Entry& entry) const;
  [[nodiscard]] bool full() const { return waiting_ == depth; }
  [[nodiscard]] bool empty() const { return waiting_ == 0; }
  // Starts decoding the entry, whose data begins at `offset`; not when full().
  void submit(const Entry& entry, std::uint64_t offset);
  // Waits for the entry submitted first of those not yet taken, and hands it to
  // `use`; not when empty().
  void take(const std::function<void(const DecodedEntry&)>& use);

 private:
  enum class State { free, queued, decoding, done };
  struct Slot {
    State state = State::free;
    const Entry* entry = nullptr;
    std::uint64_t offset = 0;
    DecodedEntry decoded;
  };

  void run();
  void decode(Slot& slot) const;

  const platform::SharedFile& file_;
  std::vector<Slot> slots_;
  std::size_t first_ = 0;    // the slot taken next
  std::size_t waiting_ = 0;  // slots submitted and not yet taken
  std::size_t next_queued_ = 0;  // the slot a decoding thread starts next
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvane::zip
