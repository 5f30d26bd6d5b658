// Tasks: what `init` and `update` hand back to the runtime to do next.
#pragma once

#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace toolkit {

// What a task may ask of the main window.
enum class WindowAction { maximize };

template <class Msg>
class Task {
 public:
  // Runs on the executor; its result becomes a message for the update cycle.
  struct Perform {
    std::function<Msg()> run;
  };
  using Action = std::variant<Perform, WindowAction>;

  // The empty task.
  static Task none() { return Task{}; }

  // An operation run on the executor, its result mapped to a message.
  template <class Operation, class Map>
  static Task perform(Operation operation, Map map) {
    Task task;
    task.actions_.push_back(Perform{[operation = std::move(operation), map = std::move(map)]() mutable {
      return map(operation());
    }});
    return task;
  }

  // Maximizes the main window.
  static Task maximize_window() {
    Task task;
    task.actions_.push_back(WindowAction::maximize);
    return task;
  }

  // Tasks that run together, started in the order given.
  static Task batch(std::vector<Task> tasks) {
    Task task;
    for (auto& t : tasks)
      for (auto& action : t.actions_) task.actions_.push_back(std::move(action));
    return task;
  }

  [[nodiscard]] bool empty() const { return actions_.empty(); }
  [[nodiscard]] const std::vector<Action>& actions() const { return actions_; }
  std::vector<Action> take_actions() { return std::exchange(actions_, {}); }

 private:
  std::vector<Action> actions_;
};

}  // namespace toolkit
