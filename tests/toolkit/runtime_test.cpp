// The update cycle driven by hand: message order, tasks, and streams kept or
// stopped by identity.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using toolkit::Sender;
using toolkit::Subscription;
using toolkit::Subscriptions;
using toolkit::Task;

using Msg = std::string;

// The state records every message applied; the test says which streams are wanted.
struct State {
  // One entry per update call, in the order applied, so its size is the count that apply_until
  // waits for.
  std::vector<std::string> applied;
};
using Wanted = std::shared_ptr<std::vector<Subscription<Msg>>>;

std::shared_ptr<toolkit::Executor> make_executor() {
  return toolkit::Executor::create().value();
}

// The wanted list is shared by pointer and read afresh on each call of subscription. A test can
// therefore assign a new list after the Program has been built, and the next refresh_subscriptions
// sees it. Capturing the vector by value would freeze it as it was at construction.
toolkit::Application<State, Msg> recording_app(Wanted wanted, Task<Msg> initial = Task<Msg>::none()) {
  toolkit::Application<State, Msg> app;
  app.init = [initial] { return std::pair{State{}, initial}; };
  // Returning no task means that applying a message starts no further work: whatever lands in
  // applied came from the initial task or from a stream.
  app.update = [](State& s, Msg m) {
    s.applied.push_back(std::move(m));
    return Task<Msg>::none();
  };
  app.view = [](const State&) { return toolkit::View<Msg>{{toolkit::VerticalSpace{}}, {}}; };
  app.title = [](const State&) { return std::string("t"); };
  app.theme = [](const State&) { return toolkit::Theme::dark(); };
  app.subscription = [wanted](const State&) { return *wanted; };
  return app;
}

// Waits until the program has applied `count` messages in all, or gives up.
template <class P>
void apply_until(P& program, std::size_t count, std::chrono::milliseconds limit = 5s) {
  // Taken from the steady clock, so a change of the system time neither shortens nor stretches the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Running out of time is not reported here. The caller's check of applied fails instead, so each
  // call needs one after it. More than `count` messages may have been applied on return.
  while (program.state().applied.size() < count && std::chrono::steady_clock::now() < deadline) {
    // Waits in short slices so that the deadline is looked at again even when nothing arrives.
    program.inbox()->wait_for(50ms);
    program.apply_pending();
  }
}

TEST(Runtime, InitialTasksRunOnlyWhenTaken) {
  // Atomic because the task's body may run on an executor thread while the test reads the count.
  // Declared before the program, so it outlives the task that refers to it.
  std::atomic<int> runs = 0;
  std::vector<toolkit::WindowAction> window_actions;
  // The first function does the work and the second turns its result into a message: the first run
  // makes runs 1, which gives "ran 1". A second run would show up as "ran 2".
  auto initial = Task<Msg>::batch({Task<Msg>::perform([&] { return ++runs; }, [](int n) { return "ran " + std::to_string(n); }),
                                   Task<Msg>::maximize_window()});
  toolkit::Program<State, Msg> program(recording_app(std::make_shared<std::vector<Subscription<Msg>>>(), initial),
                                       make_executor());
  // Leaves time for a task started too early to be noticed.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs.load(), 0);

  // The batch has two parts but yields one message: the window action goes to the handler given
  // here, and only the performed task reports through the inbox. That is why the wait below is for
  // a count of 1.
  program.run(program.take_initial_tasks(), [&](toolkit::WindowAction action) { window_actions.push_back(action); });
  apply_until(program, 1);
  EXPECT_EQ(window_actions, std::vector{toolkit::WindowAction::maximize});
  EXPECT_EQ(program.state().applied, std::vector<std::string>{"ran 1"});
}

TEST(Runtime, StreamMessagesArriveInSendingOrder) {
  auto wanted = std::make_shared<std::vector<Subscription<Msg>>>();
  toolkit::Program<State, Msg> program(recording_app(wanted), make_executor());
  *wanted = {{"numbers", 100, [](Sender<Msg> out) {
                     for (int i = 0; i < 1000; ++i) out.send(std::to_string(i));
                     // Keeps the body from returning after its last send, so the stream is still
                     // running while the messages are applied.
                     out.wait_stopped();
                   }}};
  // The list was empty when the program was built; this call makes it read the new one and start
  // the stream.
  program.refresh_subscriptions();
  apply_until(program, 1000);
  // Fatal on purpose: with fewer messages the loop below would index past the end.
  ASSERT_EQ(program.state().applied.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(program.state().applied[i], std::to_string(i));
}

TEST(Runtime, SubscriptionsAreKeptOrStoppedByIdentity) {
  std::atomic<int> started_a = 0, started_b = 0;
  // A promise can be fulfilled only once, which fits a body expected to run a single time.
  std::promise<void> a_stopped;
  auto a_done = a_stopped.get_future();

  // The tag is captured by value because the body runs after the caller's string is gone; the
  // counter and the promise are captured by reference and outlive the program.
  auto stream_a = [&](const std::string& tag) {
    return Subscription<Msg>{"a", 100, [&, tag](Sender<Msg> out) {
                               ++started_a;
                               // Carries the tag so that the final check can tell which of the two
                               // bodies ran.
                               out.send("a started with " + tag);
                               out.wait_stopped();
                               // Stopped: this send must give up at once and deliver nothing.
                               EXPECT_FALSE(out.send("a after stop"));
                               // Comes last, so once the test sees the future ready, the refused
                               // send has already been tried.
                               a_stopped.set_value();
                             }};
  };

  auto wanted = std::make_shared<std::vector<Subscription<Msg>>>();
  toolkit::Program<State, Msg> program(recording_app(wanted), make_executor());

  // New identity: starts.
  *wanted = {stream_a("first inputs")};
  program.refresh_subscriptions();
  apply_until(program, 1);
  EXPECT_EQ(started_a.load(), 1);
  EXPECT_EQ(program.running_streams(), 1u);

  // Same identity again, with fresh inputs: the running stream is kept, the new body discarded.
  *wanted = {stream_a("second inputs"),
                  Subscription<Msg>{"b", 100, [&](Sender<Msg> out) {
                                      ++started_b;
                                      out.wait_stopped();
                                    }}};
  program.refresh_subscriptions();
  // Nothing signals that a stream was not restarted, so the test waits a while. The same pause
  // lets b's body count its start.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(started_a.load(), 1);
  EXPECT_EQ(program.running_streams(), 2u);

  // Missing identity: stopped.
  *wanted = {};
  program.refresh_subscriptions();
  ASSERT_EQ(a_done.wait_for(5s), std::future_status::ready);
  // Applies whatever is still queued, so a message delivered after the stop would appear in
  // applied and fail the last check.
  program.apply_pending();
  EXPECT_EQ(program.running_streams(), 0u);
  EXPECT_EQ(started_b.load(), 1);
  EXPECT_EQ(program.state().applied, std::vector<std::string>{"a started with first inputs"});
}

TEST(Runtime, MessagesOfAStoppedStreamStillQueuedAreDropped) {
  auto wanted = std::make_shared<std::vector<Subscription<Msg>>>();
  toolkit::Program<State, Msg> program(recording_app(wanted), make_executor());
  std::promise<void> sent;
  auto all_sent = sent.get_future();
  *wanted = {{"s", 100, [&](Sender<Msg> out) {
                     out.send("one");
                     out.send("two");
                     // Set after both sends: when the future is ready, both messages have been
                     // sent and none applied, since apply_pending has not been called yet.
                     sent.set_value();
                     out.wait_stopped();
                   }}};
  program.refresh_subscriptions();
  ASSERT_EQ(all_sent.wait_for(5s), std::future_status::ready);
  *wanted = {};
  // Must come before apply_pending; the other way round, "one" and "two" would be applied while
  // the stream is still wanted.
  program.refresh_subscriptions();
  program.apply_pending();
  EXPECT_TRUE(program.state().applied.empty());
}

}  // namespace
