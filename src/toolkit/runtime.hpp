// The model-update-view runtime: applies messages to the application's state on
// the main thread, runs tasks and streams on the executor, and redraws.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "toolkit/element.hpp"
#include "toolkit/executor.hpp"
#include "toolkit/inbox.hpp"
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/view.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

template <class State, class Msg>
struct Application {
  std::function<std::pair<State, Task<Msg>>()> init;
  std::function<Task<Msg>(State&, Msg)> update;
  std::function<View<Msg>(const State&)> view;
  std::function<std::string(const State&)> title;
  std::function<Theme(const State&)> theme;
  std::function<Subscriptions<Msg>(const State&)> subscription;
};

// The update cycle without a window, so that tests can drive it by hand.
template <class State, class Msg>
class Program {
 public:
  Program(Application<State, Msg> app, std::shared_ptr<Executor> executor)
      : app_(std::move(app)), executor_(std::move(executor)), inbox_(std::make_shared<Inbox<Msg>>()) {
    auto [state, tasks] = app_.init();
    state_.emplace(std::move(state));
    initial_tasks_ = std::move(tasks);
  }

  // Stops every stream: none of them delivers anything more.
  ~Program() {
    for (auto& [identity, channel] : streams_) channel->stop();
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] const State& state() const { return *state_; }
  [[nodiscard]] const Application<State, Msg>& app() const { return app_; }
  [[nodiscard]] const std::shared_ptr<Inbox<Msg>>& inbox() const { return inbox_; }
  [[nodiscard]] std::size_t running_streams() const { return streams_.size(); }

  // The tasks `init` returned; they run once the window is visible.
  Task<Msg> take_initial_tasks() { return std::exchange(initial_tasks_, Task<Msg>::none()); }

  using WindowActions = std::function<void(WindowAction)>;

  // Starts a task's operations on the executor and hands its window actions to
  // `window_actions`; without a window (the cycle driven by hand) they are not
  // carried out.
  void run(Task<Msg> task, const WindowActions& window_actions) {
    // One handler per kind of action: a kind without one does not compile.
    struct Handle {
      Program& program;
      const WindowActions& window_actions;
      void operator()(typename Task<Msg>::Perform& perform) const {
        program.executor_->spawn(
            [inbox = program.inbox_, run = std::move(perform.run)]() mutable { inbox->push(run()); });
      }
      void operator()(WindowAction action) const {
        if (window_actions) window_actions(action);
      }
    };
    for (auto& action : task.take_actions()) std::visit(Handle{*this, window_actions}, action);
  }

  // Before a turn of the loop takes the pending messages: lets busy streams add
  // more for up to a millisecond, far below a frame (see Inbox::gather).
  void gather_pending() { inbox_->gather(std::chrono::milliseconds(1)); }

  // Applies every pending message in arrival order, each with `update`, and runs
  // the task it returns before the next. Messages of a stream that has been
  // stopped meanwhile are dropped. Returns how many were applied.
  std::size_t apply_pending(const WindowActions& window_actions = {}) {
    std::size_t applied = 0;
    for (auto& entry : inbox_->take_all()) {
      if (entry.channel && entry.channel->stopped()) continue;
      run(app_.update(*state_, std::move(entry.message)), window_actions);
      ++applied;
    }
    return applied;
  }

  // Starts streams whose identity is new, stops those no longer asked for and
  // keeps the rest (their freshly built bodies are discarded).
  void refresh_subscriptions() {
    auto wanted = app_.subscription(*state_);
    std::map<std::string, std::shared_ptr<ChannelState>> next;
    for (auto& subscription : wanted) {
      if (next.count(subscription.identity)) continue;
      auto running = streams_.find(subscription.identity);
      if (running != streams_.end()) {
        next.emplace(running->first, running->second);
        streams_.erase(running);
        continue;
      }
      auto channel = std::make_shared<ChannelState>(subscription.buffer);
      next.emplace(subscription.identity, channel);
      executor_->spawn([body = std::move(subscription.body), sender = Sender<Msg>(inbox_, channel)]() mutable {
        body(sender);
      });
    }
    for (auto& [identity, channel] : streams_) channel->stop();
    streams_ = std::move(next);
  }

 private:
  Application<State, Msg> app_;
  std::shared_ptr<Executor> executor_;
  std::shared_ptr<Inbox<Msg>> inbox_;
  std::optional<State> state_;
  Task<Msg> initial_tasks_;
  std::map<std::string, std::shared_ptr<ChannelState>> streams_;
};

// Runs the application in a window until the window is closed, or fails to start it.
// Everything still running at the close is dropped, not waited for.
template <class State, class Msg>
platform::Result<void, StartupFailure> run(WindowSettings settings, Application<State, Msg> app) {
  // Start-up in this order: the event loop, the executor, `init`, the window (hidden)
  // and its renderer; then the window shown and the initial tasks run in their own
  // order, `subscription`, `view` and the first frame. A window system that cannot be
  // reached fails the window, so a missing executor is still reported first.
  const std::unique_ptr<EventLoop> loop = create_event_loop();
  auto created = Executor::create();
  if (!created) return StartupFailure{"ExecutorCreationFailed", created.error().text()};
  Program<State, Msg> program(std::move(app), std::move(created).value());
  const auto& application = program.app();

  settings.title = application.title(program.state());
  // The screen as `init` leaves it, which the first frame most likely shows: the
  // backend can get its fonts ready for it while it makes the window.
  const View<Msg> expected = application.view(program.state());
  auto window = TRY(create_native_window(*loop, settings, &expected.root));
  std::string caption = settings.title;

  program.inbox()->set_waker(window->waker());
  const auto window_actions = [&](WindowAction action) { apply(*window, action); };
  window->show();
  program.run(program.take_initial_tasks(), window_actions);
  program.refresh_subscriptions();
  // The view last drawn: the window's buttons are its buttons, so a press is
  // always one of its messages.
  View<Msg> shown = application.view(program.state());
  window->draw(shown.root, application.theme(program.state()));

  const auto on_press = [&](MessageId message) { program.inbox()->push(shown.messages.at(message)); };
  // At most one frame per display refresh. Batches that come faster (a download
  // reports every network chunk) are each applied and followed by `title`, `theme`,
  // `subscription` and `view` as usual, and the screen shows the newest tree at the
  // next frame. While a frame is owed the loop sleeps until it is due; with nothing
  // owed it sleeps without a time limit.
  const auto frame_interval = window->frame_interval();
  auto next_frame = std::chrono::steady_clock::now() + frame_interval;
  bool frame_owed = false;
  for (;;) {
    const auto until = frame_owed ? std::optional(next_frame) : std::nullopt;
    if (window->wait(on_press, until).close_requested) break;
    program.gather_pending();
    program.apply_pending(window_actions);
    const State& state = program.state();
    if (auto title = application.title(state); title != caption) {
      window->set_title(title);
      caption = std::move(title);
    }
    const Theme theme = application.theme(state);
    program.refresh_subscriptions();
    View<Msg> next = application.view(state);
    const auto now = std::chrono::steady_clock::now();
    frame_owed = now < next_frame;
    if (!frame_owed) {
      shown = std::move(next);
      window->draw(shown.root, theme);
      next_frame = now + frame_interval;
    }
  }
  program.inbox()->set_waker({});
  return {};
}

}  // namespace toolkit
