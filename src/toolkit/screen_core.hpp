// What a window does with a screen apart from its system's events and pixels:
// it paints through the backend and takes the buttons the frame drew, tracks the
// pointer and the keyboard, queues the presses assistive technology asks for, and
// publishes the snapshot assistive technology reads whenever it differs from the
// last. The backends translate their system's events into calls here and present
// what `paint` recorded, so both systems take every such decision in one place.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/accessibility.hpp"
#include "toolkit/interaction.hpp"
#include "toolkit/layout.hpp"

namespace toolkit {

class ScreenCore {
 public:
  // The client area's top left corner on the screen, in pixels, asked for at each
  // snapshot (the window may have moved since the last).
  using Origin = std::function<std::pair<int, int>()>;

  explicit ScreenCore(std::string title, Origin origin) : title_(std::move(title)), origin_(std::move(origin)) {}

  [[nodiscard]] Interaction& input() { return input_; }
  [[nodiscard]] const Interaction& input() const { return input_; }

  // The adapter snapshots go to; none (the default) publishes nothing. It must
  // outlive its use here: set none before destroying it.
  void set_adapter(AccessibilityAdapter* adapter) { adapter_ = adapter; }

  // For the adapter's threads: queues a press of a button of a screen, then calls
  // `wake` so that the window's thread takes it.
  [[nodiscard]] AccessibleActivate press_requester(std::function<void()> wake) const {
    return [requests = requests_, wake = std::move(wake)](std::uint64_t screen, std::size_t button) {
      requests->push(screen, button);
      wake();
    };
  }

  // Hands the presses queued for the current screen to the input, as clicks.
  void take_requested_presses() {
    for (const std::size_t button : requests_->take(input_.screen())) input_.activate(button);
  }

  // Records a frame: `record(look)` paints the tree with the input's look and
  // returns the layout it drew. The buttons drawn become the input's; a new screen
  // may move the focus, and so the ring, and then the frame is recorded once more.
  template <class Record>
  void paint(Record&& record) {
    const Layout& layout = record(input_.look());
    if (input_.set_targets(button_targets(layout))) record(input_.look());
  }

  // The snapshot of a drawn layout, `width` by `height` pixels at `scale`.
  void publish(const Layout& layout, float scale, int width, int height);
  // The last snapshot with the focus, the title and the window's place and state as
  // they are now (the tree it was made from is gone).
  void republish();
  // After input: a click or a key may have moved the focus without changing the
  // picture, so no frame would tell assistive technology.
  void republish_if_focus_moved() {
    if (published_ && input_.focused() != published_focus_) republish();
  }

  void set_title(std::string title) { title_ = std::move(title); }
  // The window gained or lost the keyboard focus.
  void set_active(bool active) { active_ = active; }

 private:
  void publish(AccessibleTree tree);

  Interaction input_;
  std::shared_ptr<PressRequests> requests_ = std::make_shared<PressRequests>();
  std::string title_;
  Origin origin_;
  AccessibilityAdapter* adapter_ = nullptr;
  std::shared_ptr<const AccessibleTree> published_;
  std::optional<std::size_t> published_focus_;
  bool active_ = false;
};

}  // namespace toolkit
