// Decodes the archive's entries ahead, on threads of their own, while the extraction
// hands the earlier ones to the writer: decoding is most of an extraction's work, and
// entries do not depend on each other. A smaller entry is decoded into memory of its
// own; a larger one into a file of the extraction folder that has no name yet, which
// is given its name in its turn (where the system has such files; elsewhere it is
// decoded straight into its file in its turn). Both take the same steps as an entry
// decoded straight into its file (entry_data.hpp) and are taken back in the
// archive's order, so what reaches the disk under a name, and the first failure, are
// the same as without decoding ahead: a file decoded ahead of an entry that fails is
// never named, and goes with its descriptor. Memory is fixed, so that what an
// extraction holds does not depend on its entries' sizes: the smaller entries share
// one ring of `memory_size` bytes, filled whole when first used, in which each takes
// what it declares, and the larger ones pass through a piece per decoding thread. A
// tree of small files thus has many entries decoded ahead at once, enough to keep
// both threads busy while a large one is decoded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/open_folder.hpp"
#include "platform/shared_file.hpp"
#include "zip/directory.hpp"
#include "zip/error.hpp"

namespace quorvane::zip {

// One entry decoded ahead.
struct DecodedEntry {
  // Where its data went: into `bytes`, into `file`, or nowhere, when no file without
  // a name could be had; that entry is decoded straight into its file in its turn.
  enum class Into { memory, file, nothing };
  Into into = Into::memory;
  bool began = false;  // a decoder could be made: the file is to be created
  std::span<unsigned char> bytes;  // its room in the ring, of which the first `size` bytes count
  std::size_t size = 0;
  platform::SharedFile file;  // the data written, the file not yet named
  bool ended = false;  // the data is complete and sound: the file is to be closed
  Result<> outcome;
};

class DecodeAhead {
 public:
  // Entries that declare at most this many bytes are decoded into memory.
  static constexpr std::uint64_t max_size = 512 * 1024;
  // The ring those entries are decoded into; an entry takes one byte more than it
  // declares, to see whether its data runs on.
  static constexpr std::size_t memory_size = 4 * (max_size + 1);
  // Entries decoded ahead at most.
  static constexpr std::size_t depth = 64;

  // Reads from `file` and makes its unnamed files in `folder`, both of which must
  // outlive it. Runs no thread on a machine of one core, or when none can be
  // started: then nothing is decoded ahead.
  DecodeAhead(const platform::SharedFile& file, const platform::OpenFolder& folder);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Whether the entry is one to decode ahead.
  [[nodiscard]] bool takes(const Entry& entry) const;
  // Whether the entry, one it takes, can be submitted now; if not, the oldest must be
  // taken first.
  [[nodiscard]] bool has_room_for(const Entry& entry) const;
  [[nodiscard]] bool empty() const { return waiting_ == 0; }
  // Starts decoding the entry, whose data begins at `offset`; only when has_room_for() it.
  void submit(const Entry& entry, std::uint64_t offset);
  // Waits for the entry submitted first of those not yet taken, and hands it to
  // `use`, which may take its file; not when empty().
  void take(const std::function<void(DecodedEntry&)>& use);

 private:
  enum class State { free, queued, decoding, done };
  struct Slot {
    State state = State::free;
    const Entry* entry = nullptr;
    std::uint64_t offset = 0;
    DecodedEntry decoded;
  };

  // Where in the ring an entry of `size` bytes goes, if it fits now.
  [[nodiscard]] std::optional<std::size_t> place_in_memory(std::size_t size) const;

  void run();
  // `piece`: the calling thread's own, for a larger entry.
  void decode(Slot& slot, std::vector<unsigned char>& piece);
  void decode_into_file(const Entry& entry, std::uint64_t offset, DecodedEntry& decoded,
                        std::vector<unsigned char>& piece);

  const platform::SharedFile& file_;
  const platform::OpenFolder& folder_;
  // Set once a file without a name could not be made: larger entries are then left
  // to be decoded in their turn.
  std::atomic<bool> no_unnamed_files_{false};
  // Set when the extraction ends: a larger entry still being decoded stops.
  std::atomic<bool> cancelled_{false};
  std::vector<Slot> slots_;
  // The ring; only the thread that submits and takes places entries in it. Entries
  // are placed one after the other and leave in the same order.
  std::vector<unsigned char> memory_;
  std::size_t memory_end_ = 0;  // where the entry placed last ends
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
