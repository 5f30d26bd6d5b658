// What an application's `view` returns: the element tree and the messages its
// buttons send. The tree holds only message ids, so that the layout engine, the
// renderer and the window backends, built once for every program, never see the
// program's message type; the runtime turns a press back into the message here.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "toolkit/element.hpp"

namespace toolkit {

template <class Msg>
class Messages {
 public:
  Messages() = default;
  // Not copied: two tables with one identity could each give an id the other reads.
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  Messages(Messages&&) noexcept = default;
  Messages& operator=(Messages&&) noexcept = default;

  // The id for a button that sends the message made of `args`.
  template <class... Args>
  [[nodiscard]] MessageId add(Args&&... args) {
    messages_.emplace_back(std::forward<Args>(args)...);
    return {table_, static_cast<std::uint32_t>(messages_.size() - 1)};
  }

  // The message of a button of this table's tree. Any other id is a fault of the
  // runtime, which stops the program rather than send no message or a wrong one.
  [[nodiscard]] const Msg& at(MessageId id) const {
    if (id.table_ != table_ || id.index_ >= messages_.size()) {
      std::fputs("toolkit: a button's message is not in the table of the tree it was pressed in\n", stderr);
      std::abort();
    }
    return messages_[id.index_];
  }

 private:
  // Tells tables apart, so that an id is never read in a table it did not come from.
  static inline std::atomic<std::uint64_t> next_table_{0};

  std::uint64_t table_ = next_table_.fetch_add(1, std::memory_order_relaxed);
  std::vector<Msg> messages_;
};

template <class Msg>
struct View {
  Element root;
  Messages<Msg> messages;
};

}  // namespace toolkit
