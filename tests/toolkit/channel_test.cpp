// The bounded channel between a stream and the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
}

TEST(Channel, WakerRunsOnEveryPush) {
  toolkit::Inbox<int> inbox;
  std::atomic<int> wakes = 0;
  inbox.set_waker([&] { ++wakes; });
  std::thread([&] { inbox.push(1); }).join();
  inbox.push(2);
  EXPECT_EQ(wakes.load(), 2);
}

}  // namespace
