#include "toolkit/executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/error_text.hpp"

namespace toolkit {

struct Executor::State {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<std::function<void()>> jobs;
  unsigned idle = 0;
  bool shut_down = false;
};

namespace {

void worker_loop(const std::shared_ptr<Executor::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->work_ready.wait(lock, [&] { return state->shut_down || !state->jobs.empty(); });
    --state->idle;
    if (state->jobs.empty()) return;  // shut down and nothing left to run
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job captured before waiting again
    lock.lock();
  }
}

void start_worker(const std::shared_ptr<Executor::State>& state) {
  std::thread([state] { worker_loop(state); }).detach();
}

}  // namespace

platform::Result<std::shared_ptr<Executor>> Executor::create(unsigned initial_workers) {
  auto state = std::make_shared<State>();
  try {
    for (unsigned i = 0; i < initial_workers; ++i) start_worker(state);
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(state->mutex);
      state->shut_down = true;
    }
    state->work_ready.notify_all();
    return platform::SystemError{e.code().value()};
  }
  return std::make_shared<Executor>(std::move(state));
}

Executor::Executor(std::shared_ptr<State> state) : state_(std::move(state)) {}

Executor::~Executor() {
  {
    std::lock_guard lock(state_->mutex);
    state_->shut_down = true;
  }
  state_->work_ready.notify_all();
}

void Executor::spawn(std::function<void()> job) {
  bool need_worker;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    need_worker = state_->idle < state_->jobs.size();
  }
  if (need_worker) {
    try {
      start_worker(state_);
    } catch (const std::system_error&) {
      // The job stays queued and runs when a busy worker comes free.
    }
  }
  state_->work_ready.notify_one();
}

}  // namespace toolkit
