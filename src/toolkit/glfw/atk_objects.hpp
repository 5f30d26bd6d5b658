// The ATK objects of the screen: an application with one frame (the window), whose
// children are the snapshot's texts (labels), buttons (push buttons with the action
// "click") and progress bars (values from 0 to 100). Each answers from the bridge's
// newest snapshot, on the accessibility thread.
#pragma once

#define ATK_DISABLE_DEPRECATION_WARNINGS
#include <atk/atk.h>
#include <glib-object.h>
#include <glib.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/glfw/atk_adapter.hpp"

namespace toolkit::atk {

struct Bridge;

// One accessible object. `index` is the node of the snapshot it stands for, or
// one of the special values below.
struct QvNode {
  AtkObject parent;
  Bridge* owner;
  int index;
};
struct QvNodeClass {
  AtkObjectClass parent_class;
};
constexpr int application_index = -2;
constexpr int frame_index = -1;
constexpr int defunct_index = -3;  // removed from the screen; still referenced by a client

struct QvButton {
  QvNode parent;
};
struct QvButtonClass {
  QvNodeClass parent_class;
};
struct QvProgress {
  QvNode parent;
};
struct QvProgressClass {
  QvNodeClass parent_class;
};
// The window: an AtkWindow, whose "activate" and "deactivate" the bridge sends as
// window events.
struct QvFrame {
  QvNode parent;
};
struct QvFrameClass {
  QvNodeClass parent_class;
};

// Everything here is touched only on the accessibility thread, except what
// `mutex` guards.
struct Bridge {
  std::mutex mutex;
  std::shared_ptr<const AccessibleTree> pending;
  bool scheduled = false;
  AccessibleActivate activate;
  bool running = false;  // the bridge is on the bus and its loop runs
  bool keys_listened = false;  // some assistive technology listens to the keyboard
  std::deque<AtkKey> keys;  // offered, not yet handed to the listeners
  bool keys_scheduled = false;
  AtkKeyAnswered answered;

  std::shared_ptr<const AccessibleTree> tree;
  std::string application_name;
  AtkObject* application = nullptr;
  AtkObject* frame = nullptr;
  std::vector<AtkObject*> children;
  std::shared_ptr<const AccessibleTree> announced;  // what the bus last heard of
  AnnouncementPace pace;
  guint announcement_timer = 0;
  std::map<guint, std::pair<guint, gulong>> listeners;  // id: signal, emission hook
  guint next_listener = 1;
  std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> key_listeners;
};

// A new object standing for node `index` (or a special index) of `owner`'s snapshot.
[[nodiscard]] AtkObject* new_object(GType type, Bridge* owner, int index, AtkRole role, AtkObject* parent);
// The object of the frame's child `index`, of the type its role needs.
[[nodiscard]] AtkObject* new_child(Bridge* owner, int index, const AccessibleNode& node);
[[nodiscard]] QvNode* qv(gpointer object);
[[nodiscard]] GType qv_node_get_type();
[[nodiscard]] GType qv_button_get_type();
[[nodiscard]] GType qv_progress_get_type();
[[nodiscard]] GType qv_frame_get_type();

}  // namespace toolkit::atk
