// Subscriptions: long-running streams that the runtime keeps alive by identity.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/inbox.hpp"

namespace toolkit {

template <class Msg>
struct Subscription {
  // Streams are matched by this value between batches: a running stream with the
  // same identity is kept and this subscription's body is discarded.
  std::string identity;
  // How many messages the stream may send before the loop has taken them.
  std::size_t buffer = 100;
  // Runs on the executor. It must return soon after `sender.stopped()` becomes true.
  std::function<void(Sender<Msg>)> body;
};

// The empty list is "no subscription".
template <class Msg>
using Subscriptions = std::vector<Subscription<Msg>>;

}  // namespace toolkit
