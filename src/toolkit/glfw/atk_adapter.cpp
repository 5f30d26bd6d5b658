// The ATK objects: an application with one frame (the window), whose children are
// the snapshot's texts (labels), buttons (push buttons with the action "click")
// and progress bars (values from 0 to 100). Objects live as long as the screen
// has the same shape; a changed text or value updates them in place and tells
// the bus, so a screen reader hears "Checking..." turn into the version.
#define ATK_DISABLE_DEPRECATION_WARNINGS
#include "toolkit/glfw/atk_adapter.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib-object.h>
#include <glib.h>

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

// Changed texts and values reach the bus at most this often.
constexpr gint64 announcement_interval_us = 100'000;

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
  gint64 last_announcement = 0;
  guint announcement_timer = 0;
  std::map<guint, std::pair<guint, gulong>> listeners;  // id: signal, emission hook
  guint next_listener = 1;
  std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> key_listeners;
};

Bridge* bridge = nullptr;  // made once, on the first start, and kept for the process's life

void qv_component_init(AtkComponentIface* iface);
void qv_action_init(AtkActionIface* iface);
void qv_value_init(AtkValueIface* iface);
void qv_window_init(AtkWindowIface*) {}

G_DEFINE_TYPE_WITH_CODE(QvNode, qv_node, ATK_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, qv_component_init))
G_DEFINE_TYPE_WITH_CODE(QvButton, qv_button, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, qv_action_init))
G_DEFINE_TYPE_WITH_CODE(QvProgress, qv_progress, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, qv_value_init))
G_DEFINE_TYPE_WITH_CODE(QvFrame, qv_frame, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, qv_window_init))

QvNode* qv(gpointer object) { return reinterpret_cast<QvNode*>(object); }

const AccessibleNode* node_of(gpointer object) {
  const QvNode* self = qv(object);
  const auto& tree = self->owner->tree;
  if (!tree || self->index < 0 || static_cast<std::size_t>(self->index) >= tree->nodes.size()) return nullptr;
  return &tree->nodes[static_cast<std::size_t>(self->index)];
}

// Whether the node of `index` shows the focus: the window must be active too.
bool shows_focus(const AccessibleTree& tree, std::size_t index) {
  return tree.active && index < tree.nodes.size() && tree.nodes[index].focused;
}

const gchar* qv_get_name(AtkObject* object) {
  const QvNode* self = qv(object);
  const auto& tree = self->owner->tree;
  if (self->index == application_index) return self->owner->application_name.c_str();
  if (self->index == frame_index) return tree ? tree->title.c_str() : "";
  const AccessibleNode* node = node_of(object);
  return node ? node->name.c_str() : "";
}

gint qv_get_n_children(AtkObject* object) {
  const QvNode* self = qv(object);
  if (self->index == application_index) return self->owner->frame ? 1 : 0;
  if (self->index == frame_index) return static_cast<gint>(self->owner->children.size());
  return 0;
}

AtkObject* qv_ref_child(AtkObject* object, gint i) {
  const QvNode* self = qv(object);
  AtkObject* child = nullptr;
  if (self->index == application_index && i == 0) child = self->owner->frame;
  if (self->index == frame_index && i >= 0 && static_cast<std::size_t>(i) < self->owner->children.size())
    child = self->owner->children[static_cast<std::size_t>(i)];
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint qv_get_index_in_parent(AtkObject* object) {
  const QvNode* self = qv(object);
  if (self->index == application_index) return -1;
  if (self->index == frame_index) return 0;
  return self->index;
}

AtkStateSet* qv_ref_state_set(AtkObject* object) {
  AtkStateSet* states = atk_state_set_new();
  const QvNode* self = qv(object);
  if (self->index == defunct_index || (self->index == frame_index && !self->owner->tree)) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  if (self->index == application_index) return states;
  for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
    atk_state_set_add_state(states, s);
  if (self->index == frame_index && self->owner->tree->active) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
  if (const AccessibleNode* node = node_of(object)) {
    if (node->role == AccessibleNode::Role::button) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (node->role == AccessibleNode::Role::progress_bar) atk_state_set_add_state(states, ATK_STATE_READ_ONLY);
    if (shows_focus(*self->owner->tree, static_cast<std::size_t>(self->index)))
      atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  }
  return states;
}

// A progress bar is labelled by its caption, and the caption is the bar's label.
AtkRelationSet* qv_ref_relation_set(AtkObject* object) {
  AtkRelationSet* relations = atk_relation_set_new();
  const QvNode* self = qv(object);
  const Bridge* owner = self->owner;
  const AccessibleNode* node = node_of(object);
  if (!node || owner->children.size() != owner->tree->nodes.size()) return relations;
  const auto relate = [&](std::size_t target, AtkRelationType type) {
    AtkObject* targets[] = {owner->children[target]};
    AtkRelation* relation = atk_relation_new(targets, 1, type);
    atk_relation_set_add(relations, relation);
    g_object_unref(relation);
  };
  if (node->label && *node->label < owner->children.size()) relate(*node->label, ATK_RELATION_LABELLED_BY);
  for (std::size_t i = 0; i < owner->tree->nodes.size(); ++i)
    if (owner->tree->nodes[i].label == static_cast<std::size_t>(self->index)) relate(i, ATK_RELATION_LABEL_FOR);
  return relations;
}

void qv_node_init(QvNode* self) {
  self->owner = nullptr;
  self->index = defunct_index;
}

void qv_node_class_init(QvNodeClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = qv_get_name;
  atk->get_n_children = qv_get_n_children;
  atk->ref_child = qv_ref_child;
  atk->get_index_in_parent = qv_get_index_in_parent;
  atk->ref_state_set = qv_ref_state_set;
  atk->ref_relation_set = qv_ref_relation_set;
}

void qv_button_init(QvButton*) {}
void qv_button_class_init(QvButtonClass*) {}
void qv_progress_init(QvProgress*) {}
void qv_progress_class_init(QvProgressClass*) {}
void qv_frame_init(QvFrame*) {}
void qv_frame_class_init(QvFrameClass*) {}

// Extents in pixels: on the screen, or within the window (the frame's own
// children are placed relative to it, so "parent" is the same).
void qv_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  const QvNode* self = qv(component);
  const auto& tree = self->owner->tree;
  Rect r;
  if (self->index == frame_index && tree) r = {0, 0, tree->width, tree->height};
  if (const AccessibleNode* node = node_of(component)) r = node->bounds;
  const bool on_screen = coords == ATK_XY_SCREEN || (coords == ATK_XY_PARENT && self->index == frame_index);
  const int dx = tree && on_screen ? tree->origin_x : 0, dy = tree && on_screen ? tree->origin_y : 0;
  if (x) *x = static_cast<gint>(std::lround(r.x)) + dx;
  if (y) *y = static_cast<gint>(std::lround(r.y)) + dy;
  if (width) *width = static_cast<gint>(std::lround(r.width));
  if (height) *height = static_cast<gint>(std::lround(r.height));
}

void qv_component_init(AtkComponentIface* iface) { iface->get_extents = qv_get_extents; }

gint qv_get_n_actions(AtkAction*) { return 1; }
const gchar* qv_action_name(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

// The press goes to the window, which sends the button's message as a click does.
gboolean qv_do_action(AtkAction* action, gint i) {
  const AccessibleNode* node = node_of(action);
  Bridge* owner = qv(action)->owner;
  if (i != 0 || !node || !node->button || !owner->tree) return FALSE;
  AccessibleActivate activate;
  {
    std::lock_guard lock(owner->mutex);
    activate = owner->activate;
  }
  if (!activate) return FALSE;
  activate(owner->tree->screen, *node->button);
  return TRUE;
}

void qv_action_init(AtkActionIface* iface) {
  iface->get_n_actions = qv_get_n_actions;
  iface->get_name = qv_action_name;
  iface->get_localized_name = qv_action_name;
  iface->do_action = qv_do_action;
}

// A bar that shows no value (NaN) reads as its minimum.
double shown_value(const AccessibleNode& node) { return std::isnan(node.value) ? node.minimum : node.value; }

void set_double(GValue* value, double d) {
  g_value_init(value, G_TYPE_DOUBLE);
  g_value_set_double(value, d);
}

void qv_current_value(AtkValue* v, GValue* value) {
  const AccessibleNode* node = node_of(v);
  set_double(value, node ? shown_value(*node) : 0);
}
void qv_minimum_value(AtkValue* v, GValue* value) {
  const AccessibleNode* node = node_of(v);
  set_double(value, node ? node->minimum : 0);
}
void qv_maximum_value(AtkValue* v, GValue* value) {
  const AccessibleNode* node = node_of(v);
  set_double(value, node ? node->maximum : 100);
}
void qv_minimum_increment(AtkValue*, GValue* value) { set_double(value, 0); }
void qv_value_and_text(AtkValue* v, gdouble* value, gchar** text) {
  const AccessibleNode* node = node_of(v);
  if (value) *value = node ? shown_value(*node) : 0;
  if (text) *text = nullptr;
}
AtkRange* qv_range(AtkValue* v) {
  const AccessibleNode* node = node_of(v);
  return atk_range_new(node ? node->minimum : 0, node ? node->maximum : 100, nullptr);
}

void qv_value_init(AtkValueIface* iface) {
  iface->get_current_value = qv_current_value;
  iface->get_minimum_value = qv_minimum_value;
  iface->get_maximum_value = qv_maximum_value;
  iface->get_minimum_increment = qv_minimum_increment;
  iface->get_value_and_text = qv_value_and_text;
  iface->get_range = qv_range;
}

AtkObject* new_object(GType type, Bridge* owner, int index, AtkRole role, AtkObject* parent) {
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  qv(object)->owner = owner;
  qv(object)->index = index;
  atk_object_set_role(object, role);
  if (parent) atk_object_set_parent(object, parent);
  return object;
}

AtkObject* new_child(Bridge* owner, int index, const AccessibleNode& node) {
  switch (node.role) {
    case AccessibleNode::Role::button:
      return new_object(qv_button_get_type(), owner, index, ATK_ROLE_PUSH_BUTTON, owner->frame);
    case AccessibleNode::Role::progress_bar:
      return new_object(qv_progress_get_type(), owner, index, ATK_ROLE_PROGRESS_BAR, owner->frame);
    case AccessibleNode::Role::text:
      break;
  }
  return new_object(qv_node_get_type(), owner, index, ATK_ROLE_LABEL, owner->frame);
}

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

// Tells the bus which texts and values changed since it last heard, each as a
// property change of its object.
void announce_changes(Bridge* b) {
  b->last_announcement = g_get_monotonic_time();
  auto announced = std::exchange(b->announced, b->tree);
  if (!announced || !b->tree || announced->nodes.size() != b->children.size() ||
      b->tree->nodes.size() != b->children.size())
    return;
  for (std::size_t i = 0; i < b->children.size(); ++i) {
    const AccessibleNode &was = announced->nodes[i], &now = b->tree->nodes[i];
    if (was.name != now.name) g_object_notify(G_OBJECT(b->children[i]), "accessible-name");
    if (now.role == AccessibleNode::Role::progress_bar && shown_value(was) != shown_value(now))
      g_object_notify(G_OBJECT(b->children[i]), "accessible-value");
  }
}

gboolean announce_when_due(gpointer) {
  bridge->announcement_timer = 0;
  announce_changes(bridge);
  return G_SOURCE_REMOVE;
}

// At most ten announcements a second (a download changes its texts and value far
// more often): a change within the interval is told when it ends, once, with what
// the screen shows at that moment.
void changes_pending(Bridge* b) {
  if (b->announcement_timer != 0) return;
  const gint64 since = g_get_monotonic_time() - b->last_announcement;
  if (since >= announcement_interval_us) {
    announce_changes(b);
  } else {
    b->announcement_timer =
        g_timeout_add(static_cast<guint>((announcement_interval_us - since + 999) / 1000), announce_when_due, nullptr);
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

// The child that shows the focus now gains it: a state change, then the focus
// event screen readers follow.
void focus_gained(Bridge* b) {
  for (std::size_t i = 0; i < b->children.size(); ++i)
    if (shows_focus(*b->tree, i)) {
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
      focus_gained(b);
    }
    return;
  }
  if (previous->title != b->tree->title) g_object_notify(G_OBJECT(b->frame), "accessible-name");
  if (!same_shape(*previous, *b->tree)) {
    // A new screen: new objects, announced as removed and added (a structure
    // change), and the focus on what has it now, where the old focus went away.
    remove_children(b);
    b->announced = b->tree;
    add_children(b);
    if (previous->active != b->tree->active) window_activation(b, b->tree->active);
    focus_gained(b);
    return;
  }
  if (b->tree->active && !previous->active) window_activation(b, true);
  bool changed = false;
  for (std::size_t i = 0; i < b->children.size(); ++i) {
    const AccessibleNode &was = previous->nodes[i], &now = b->tree->nodes[i];
    changed = changed || was.name != now.name || shown_value(was) != shown_value(now);
    if (shows_focus(*previous, i) && !shows_focus(*b->tree, i))
      atk_object_notify_state_change(b->children[i], ATK_STATE_FOCUSED, FALSE);
  }
  for (std::size_t i = 0; i < b->children.size(); ++i)
    if (shows_focus(*b->tree, i) && !shows_focus(*previous, i)) {
      atk_object_notify_state_change(b->children[i], ATK_STATE_FOCUSED, TRUE);
      atk_focus_tracker_notify(b->children[i]);
    }
  if (previous->active && !b->tree->active) window_activation(b, false);
  if (changed) changes_pending(b);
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
