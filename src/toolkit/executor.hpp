// The executor on which tasks and streams run: worker threads separate from the
// main thread. Jobs may block for as long as they like (a request that is never
// answered, an idle stream), so a busy pool grows instead of queueing behind them.
#pragma once

#include <functional>
#include <memory>

#include "platform/result.hpp"

namespace toolkit {

class Executor {
 public:
  struct State;

  // Starts the first workers; fails with the operating system's error when no
  // thread can be created.
  [[nodiscard]] static platform::Result<std::shared_ptr<Executor>> create(unsigned initial_workers = 2);

  explicit Executor(std::shared_ptr<State> state);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Runs the job on a worker. Workers are never joined: a job that blocks for
  // ever keeps its thread, and the process may end while it does.
  void spawn(std::function<void()> job);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace toolkit
