// The screen's ATK objects on the bus: snapshots applied on the accessibility
// thread, the AtkUtil hooks the AT-SPI bridge listens through, and the bridge's
// own thread. Objects live as long as the screen has the same shape; a changed
// text or value updates them in place and tells the bus, so a screen reader hears
// "Checking..." turn into the version.
#include "toolkit/glfw/atk_adapter.hpp"

#include "toolkit/glfw/atk_objects.hpp"

#include <atk-bridge.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace toolkit {
namespace {

using namespace atk;

Bridge* bridge = nullptr;  // made once, on the first start, and kept for the process's life

// --- AtkUtil: the root and the bridge's event hooks ---------------------------

AtkObject* util_get_root() { return bridge->application; }
const gchar* util_toolkit_name() { return "Quorvane"; }
const gchar* util_toolkit_version() { return "1.0"; }

// "Toolkit:Type:signal": an emission hook on that signal of that type.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
  gchar** parts = g_strsplit(event_type, ":", 3);
  guint id = 0;
  if (parts[0] && parts[1] && parts[2]) {
    const GType type = g_type_from_name(parts[1]);
    if (type != 0) {
      gpointer klass = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal != 0) {
        const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
        id = bridge->next_listener++;
        bridge->listeners[id] = {signal, hook};
      }
      if (klass) {
        if (G_TYPE_IS_INTERFACE(type)) g_type_default_interface_unref(klass);
        else g_type_class_unref(klass);
      }
    }
  }
  g_strfreev(parts);
  return id;
}

// The bridge listens to the keyboard to hand keys on to the registry, which asks
// the screen reader whether it takes them.
guint util_add_key_listener(AtkKeySnoopFunc listener, gpointer data) {
  const guint id = bridge->next_listener++;
  bridge->key_listeners[id] = {listener, data};
  std::lock_guard lock(bridge->mutex);
  bridge->keys_listened = true;
  return id;
}

void util_remove_key_listener(guint id) {
  bridge->key_listeners.erase(id);
  std::lock_guard lock(bridge->mutex);
  bridge->keys_listened = !bridge->key_listeners.empty();
}

// Each key offered, in order, to every key listener: the bridge's asks the
// registry and waits for its answer while it still answers requests (it runs a
// loop of its own meanwhile). Here, on this thread, that wait holds up no one
// but the keys behind it: the window draws and answers on, and handles the key
// once the answer is back.
gboolean hand_on_keys(gpointer) {
  for (;;) {
    AtkKey key;
    AtkKeyAnswered answered;
    {
      std::lock_guard lock(bridge->mutex);
      if (bridge->keys.empty()) {
        bridge->keys_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      key = std::move(bridge->keys.front());
      bridge->keys.pop_front();
      answered = bridge->answered;
    }
    AtkKeyEventStruct event{};
    event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.modifiers;
    event.keyval = key.keysym;
    event.length = static_cast<gint>(key.text.size());
    event.string = key.text.data();
    event.keycode = static_cast<guint16>(key.keycode);
    event.timestamp = key.time;
    bool taken = false;
    const auto listeners = bridge->key_listeners;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) taken = listener.first(&event, listener.second) != 0 || taken;
    if (answered) answered(taken);
  }
}

void util_remove_listener(guint id) {
  auto found = bridge->listeners.find(id);
  if (found == bridge->listeners.end()) return;
  g_signal_remove_emission_hook(found->second.first, found->second.second);
  bridge->listeners.erase(found);
}

// --- Applying snapshots -------------------------------------------------------

gint64 now_ms() { return g_get_monotonic_time() / 1000; }

// Tells the bus which texts and values changed since it last heard, each as a
// property change of its object.
void announce_changes(Bridge* b) {
  b->pace.told(now_ms());
  auto announced = std::exchange(b->announced, b->tree);
  if (!announced || !b->tree || b->tree->nodes.size() != b->children.size()) return;
  for (const ContentChange& change : content_changes(*announced, *b->tree)) {
    if (change.name) g_object_notify(G_OBJECT(b->children[change.node]), "accessible-name");
    if (change.value) g_object_notify(G_OBJECT(b->children[change.node]), "accessible-value");
  }
}

gboolean announce_when_due(gpointer) {
  bridge->announcement_timer = 0;
  announce_changes(bridge);
  return G_SOURCE_REMOVE;
}

void changes_pending(Bridge* b) {
  if (b->announcement_timer != 0) return;
  if (const std::int64_t wait = b->pace.wait(now_ms()); wait == 0) {
    announce_changes(b);
  } else {
    b->announcement_timer = g_timeout_add(static_cast<guint>(wait), announce_when_due, nullptr);
  }
}

void remove_children(Bridge* b) {
  auto old = std::exchange(b->children, {});
  for (std::size_t i = old.size(); i-- > 0;) {
    qv(old[i])->index = defunct_index;
    g_signal_emit_by_name(b->frame, "children-changed::remove", static_cast<guint>(i), old[i]);
    atk_object_notify_state_change(old[i], ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(old[i]);
  }
}

void add_children(Bridge* b) {
  for (std::size_t i = 0; i < b->tree->nodes.size(); ++i) {
    b->children.push_back(new_child(b, static_cast<int>(i), b->tree->nodes[i]));
    g_signal_emit_by_name(b->frame, "children-changed::add", static_cast<guint>(i), b->children.back());
  }
}

// The frame became active or inactive: a state change and a window event.
void window_activation(Bridge* b, bool active) {
  atk_object_notify_state_change(b->frame, ATK_STATE_ACTIVE, active);
  g_signal_emit_by_name(b->frame, active ? "activate" : "deactivate");
}

// The children that gained the focus: a state change, then the focus event
// screen readers follow.
void focus_gained(Bridge* b, const std::vector<std::size_t>& gained) {
  for (std::size_t i : gained)
    if (i < b->children.size()) {
      atk_object_notify_state_change(b->children[i], ATK_STATE_FOCUSED, TRUE);
      atk_focus_tracker_notify(b->children[i]);
    }
}

// Screen readers follow the window's activation and then its focus: a window that
// becomes active is announced before the button that has the focus in it, and one
// that is left loses the focus first.
void apply(Bridge* b, std::shared_ptr<const AccessibleTree> next) {
  auto previous = std::exchange(b->tree, std::move(next));
  if (!b->tree) {  // the window is gone
    if (!b->frame) return;
    if (previous && previous->active) {
      b->tree = previous;  // answers stay those of the last snapshot until it is gone
      AccessibleTree inactive = *previous;
      inactive.active = false;
      apply(b, std::make_shared<const AccessibleTree>(std::move(inactive)));
      b->tree = nullptr;
    }
    remove_children(b);
    AtkObject* frame = std::exchange(b->frame, nullptr);
    g_signal_emit_by_name(b->application, "children-changed::remove", 0u, frame);
    qv(frame)->index = defunct_index;
    g_object_unref(frame);
    return;
  }
  if (b->application_name.empty()) b->application_name = b->tree->title;
  if (!b->frame) {
    b->frame = new_object(qv_frame_get_type(), b, frame_index, ATK_ROLE_FRAME, b->application);
    b->announced = b->tree;
    add_children(b);
    g_signal_emit_by_name(b->application, "children-changed::add", 0u, b->frame);
    if (b->tree->active) {
      window_activation(b, true);
      focus_gained(b, changes_between(AccessibleTree{}, *b->tree).focus_gained);
    }
    return;
  }
  const TreeChanges changes = changes_between(*previous, *b->tree);
  if (changes.title) g_object_notify(G_OBJECT(b->frame), "accessible-name");
  if (changes.new_screen) {
    // New objects, announced as removed and added (a structure change), and the
    // focus on what has it now, where the old focus went away.
    remove_children(b);
    b->announced = b->tree;
    add_children(b);
    if (changes.activated || changes.deactivated) window_activation(b, b->tree->active);
    focus_gained(b, changes.focus_gained);
    return;
  }
  if (changes.activated) window_activation(b, true);
  for (std::size_t i : changes.focus_lost) atk_object_notify_state_change(b->children[i], ATK_STATE_FOCUSED, FALSE);
  focus_gained(b, changes.focus_gained);
  if (changes.deactivated) window_activation(b, false);
  if (changes.content) changes_pending(b);
}

gboolean apply_pending(gpointer) {
  std::shared_ptr<const AccessibleTree> next;
  {
    std::lock_guard lock(bridge->mutex);
    next = std::move(bridge->pending);
    bridge->scheduled = false;
  }
  apply(bridge, std::move(next));
  return G_SOURCE_REMOVE;
}

// Whatever GLib, ATK or the bridge would print (no accessibility bus, a registry
// that went away) is not the user's business: the window works without them.
void discard_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput discard_structured_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

void run_bridge() {
  g_log_set_default_handler(discard_log, nullptr);
  g_log_set_writer_func(discard_structured_log, nullptr, nullptr);
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  util->add_global_event_listener = util_add_listener;
  util->remove_global_event_listener = util_remove_listener;
  util->add_key_event_listener = util_add_key_listener;
  util->remove_key_event_listener = util_remove_key_listener;
  bridge->application = new_object(qv_node_get_type(), bridge, application_index, ATK_ROLE_APPLICATION, nullptr);
  // The bridge looks its events up by type name when it starts: every type whose
  // signals it must hear is registered first.
  for (GType type : {qv_frame_get_type(), qv_button_get_type(), qv_progress_get_type()}) g_type_class_unref(g_type_class_ref(type));
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    // No accessibility bus after all: snapshots are taken and dropped.
    std::lock_guard lock(bridge->mutex);
    bridge->activate = nullptr;
    return;
  }
  {
    std::lock_guard lock(bridge->mutex);
    bridge->running = true;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}

class BridgeAdapter final : public AtkAdapter {
 public:
  ~BridgeAdapter() override {
    publish(nullptr);
    std::lock_guard lock(bridge->mutex);
    bridge->activate = nullptr;
    bridge->answered = nullptr;
    bridge->keys.clear();
  }

  bool offer_key(const AtkKey& key) override {
    std::lock_guard lock(bridge->mutex);
    if (!bridge->running || !bridge->keys_listened) return false;
    bridge->keys.push_back(key);
    if (!bridge->keys_scheduled) {
      bridge->keys_scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, hand_on_keys, nullptr, nullptr);
    }
    return true;
  }

  void publish(std::shared_ptr<const AccessibleTree> tree) override {
    std::lock_guard lock(bridge->mutex);
    bridge->pending = std::move(tree);
    if (!bridge->scheduled) {
      bridge->scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, apply_pending, nullptr, nullptr);
    }
  }
};

bool session_has_a_bus() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const char* disabled = std::getenv("NO_AT_BRIDGE");
  if (disabled != nullptr && std::atoi(disabled) == 1) return false;
  return set("AT_SPI_BUS_ADDRESS") || set("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

std::unique_ptr<AtkAdapter> start_atk_adapter(AccessibleActivate activate, AtkKeyAnswered answered) {
  if (!session_has_a_bus()) return nullptr;
  static std::once_flag started;
  std::call_once(started, [] {
    bridge = new Bridge;
    // The thread lives as long as the process: the bridge cannot be started twice,
    // and a window that closes must not wait for a bus that is slow to answer.
    std::thread(run_bridge).detach();
  });
  {
    std::lock_guard lock(bridge->mutex);
    bridge->activate = std::move(activate);
    bridge->answered = std::move(answered);
  }
  return std::make_unique<BridgeAdapter>();
}

}  // namespace toolkit
