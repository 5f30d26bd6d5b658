// The bounded channel between a stream and the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "toolkit/inbox.hpp"

namespace {

using namespace std::chrono_literals;

// Polls until the predicate holds or the time is up; for waiting on another thread.
template <class F>
bool eventually(F predicate, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Channel, SenderWaitsAtCapacityUntilTheLoopTakesMessages) {
  auto inbox = std::make_shared<toolkit::Inbox<int>>();
  auto channel = std::make_shared<toolkit::ChannelState>(100);
  toolkit::Sender<int> sender(inbox, channel);
  std::atomic<int> sent = 0;

  std::thread stream([&] {
    for (int i = 0; i < 150; ++i) {
      sender.send(i);
      ++sent;
    }
  });

  ASSERT_TRUE(eventually([&] { return sent.load() == 100; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sent.load(), 100) << "the 101st send must wait while 100 are queued";

  auto first = inbox->take_all();
  EXPECT_EQ(first.size(), 100u);
  ASSERT_TRUE(eventually([&] { return sent.load() == 150; }));
  stream.join();
  auto rest = inbox->take_all();
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().message, 100);
}

TEST(Channel, StoppingReleasesABlockedSendWithoutDelivering) {
  auto inbox = std::make_shared<toolkit::Inbox<int>>();
  auto channel = std::make_shared<toolkit::ChannelState>(1);
  toolkit::Sender<int> sender(inbox, channel);
  ASSERT_TRUE(sender.send(1));

  std::atomic<int> result = -1;
  std::thread stream([&] { result = sender.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result.load(), -1) << "a full channel makes the send wait";

  channel->stop();
  ASSERT_TRUE(eventually([&] { return result.load() != -1; }));
  stream.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(sender.send(3)) << "after the stop, sends give up at once";
  EXPECT_EQ(inbox->take_all().size(), 1u);

  const auto empty_start = std::chrono::steady_clock::now();
  inbox->gather(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - empty_start, 5s) << "nothing pending";
}

TEST(Channel, WakerRunsWhenAPushFindsTheInboxEmpty) {
  toolkit::Inbox<int> inbox;
  std::atomic<int> wakes = 0;
  inbox.set_waker([&] { ++wakes; });
  std::thread([&] { inbox.push(1); }).join();
  inbox.push(2);
  EXPECT_EQ(wakes.load(), 1) << "the loop, once woken, takes everything pending";
  inbox.take_all();
  inbox.push(3);
  EXPECT_EQ(wakes.load(), 2);
}

// How long gather(10 s) took, with `fill` run on another thread first.
template <class Fill>
std::chrono::steady_clock::duration gather_time(toolkit::Inbox<int>& inbox, Fill fill) {
  const auto start = std::chrono::steady_clock::now();
  std::thread filler(fill);
  inbox.wait_for(10s);
  inbox.gather(10s);
  const auto took = std::chrono::steady_clock::now() - start;
  filler.join();
  return took;
}

TEST(Channel, GatherHoldsStreamMessagesOnlyUntilTheLimit) {
  auto inbox = std::make_shared<toolkit::Inbox<int>>();
  auto channel = std::make_shared<toolkit::ChannelState>(3);
  toolkit::Sender<int> sender(inbox, channel);
  sender.send(1);
  const auto start = std::chrono::steady_clock::now();
  inbox->gather(50ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "one stream message, room in its channel";
  EXPECT_EQ(inbox->take_all().size(), 1u);
}

TEST(Channel, GatherEndsAtOnceWhenAChannelFillsOrInputArrives) {
  struct Case {
    const char* what;
    std::function<void(toolkit::Inbox<int>&, toolkit::Sender<int>&)> fill;
  };
  const Case cases[] = {
      {"the stream fills its channel",
       [](auto&, auto& sender) {
         for (int i = 0; i < 3; ++i) sender.send(i);
       }},
      {"the stream's channel fills slowly",
       [](auto&, auto& sender) {
         for (int i = 0; i < 3; ++i) {
           sender.send(i);
           std::this_thread::sleep_for(20ms);
         }
       }},
      {"input after a stream message",
       [](auto& inbox, auto& sender) {
         sender.send(1);
         inbox.push(2);
       }},
      {"input only", [](auto& inbox, auto&) { inbox.push(1); }},
  };
  for (const auto& c : cases) {
    auto inbox = std::make_shared<toolkit::Inbox<int>>();
    auto channel = std::make_shared<toolkit::ChannelState>(3);
    toolkit::Sender<int> sender(inbox, channel);
    EXPECT_LT(gather_time(*inbox, [&] { c.fill(*inbox, sender); }), 5s) << c.what;
  }
}

}  // namespace
