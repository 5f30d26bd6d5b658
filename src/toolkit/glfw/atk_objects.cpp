/*
 * Answers ATK's questions about the screen from the bridge's current snapshot. new_child picks a
 * class by the node's role, and new_object gives the instance its owner and index. Queries about a
 * node go through node_of, which looks that index up in owner->tree, so an object copies no
 * content and a new snapshot changes its answers at once. Negative indexes mark the application,
 * the frame and removed objects, which the methods handle apart. A button's action takes the other
 * direction: it passes the screen and button to the bridge's activate callback.
 */
#include "toolkit/glfw/atk_objects.hpp"

#include <cmath>

// No anonymous namespace here: GObject's type macros declare each class's init
// functions static at this namespace's scope, and their definitions must match.
namespace toolkit::atk {

// Declared ahead because the type macros below name these functions before their definitions.
void qv_component_init(AtkComponentIface* iface);
void qv_action_init(AtkActionIface* iface);
void qv_value_init(AtkValueIface* iface);
void qv_window_init(AtkWindowIface*) {}

// An unchecked cast: it works for the derived types because each of their structs begins with its
// QvNode. Passing an unrelated GObject is undefined behaviour.
QvNode* qv(gpointer object) { return reinterpret_cast<QvNode*>(object); }

// The three types below derive from this one, so they inherit its component interface and its
// AtkObject methods.
G_DEFINE_TYPE_WITH_CODE(QvNode, qv_node, ATK_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, qv_component_init))
G_DEFINE_TYPE_WITH_CODE(QvButton, qv_button, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, qv_action_init))
G_DEFINE_TYPE_WITH_CODE(QvProgress, qv_progress, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, qv_value_init))
G_DEFINE_TYPE_WITH_CODE(QvFrame, qv_frame, qv_node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, qv_window_init))

const AccessibleNode* node_of(gpointer object) {
  const QvNode* self = qv(object);
  const auto& tree = self->owner->tree;
  // Besides the special negative indexes, this catches an index beyond a shorter, newer snapshot:
  // index 5 with three nodes gives null. The pointer returned belongs to the snapshot and must not
  // outlive it.
  if (!tree || self->index < 0 || static_cast<std::size_t>(self->index) >= tree->nodes.size()) return nullptr;
  return &tree->nodes[static_cast<std::size_t>(self->index)];
}

const gchar* qv_get_name(AtkObject* object) {
  const QvNode* self = qv(object);
  const auto& tree = self->owner->tree;
  // The application's name comes from the bridge, so it is available without a snapshot. The
  // strings returned are borrowed, and the caller must not free them.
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
  // The caller receives a reference of its own and must release it; a position out of range gives
  // null.
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint qv_get_index_in_parent(AtkObject* object) {
  const QvNode* self = qv(object);
  if (self->index == application_index) return -1;
  if (self->index == frame_index) return 0;
  // A node's place in the snapshot is also its place among the frame's children, so the two orders
  // must stay the same.
  return self->index;
}

AtkStateSet* qv_ref_state_set(AtkObject* object) {
  AtkStateSet* states = atk_state_set_new();
  const QvNode* self = qv(object);
  // Must come first: it also returns for a frame without a snapshot, which lets the frame's check
  // for the active state below dereference the tree.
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
  // Targets are found by using node indexes in `children`, so the set stays empty while the two
  // lists differ in length.
  if (!node || owner->children.size() != owner->tree->nodes.size()) return relations;
  const auto relate = [&](std::size_t target, AtkRelationType type) {
    AtkObject* targets[] = {owner->children[target]};
    AtkRelation* relation = atk_relation_new(targets, 1, type);
    atk_relation_set_add(relations, relation);
    g_object_unref(relation);
  };
  // With a bar at node 4 whose label is 3, asking node 4 gives "labelled by" child 3; asking node
  // 3 finds the bar in the loop below and gives "label for" child 4.
  if (node->label && *node->label < owner->children.size()) relate(*node->label, ATK_RELATION_LABELLED_BY);
  for (std::size_t i = 0; i < owner->tree->nodes.size(); ++i)
    if (owner->tree->nodes[i].label == static_cast<std::size_t>(self->index)) relate(i, ATK_RELATION_LABEL_FOR);
  return relations;
}

void qv_node_init(QvNode* self) {
  // Runs inside g_object_new, before new_object fills in the owner. Until then no query may reach
  // the object, since the methods dereference the owner.
  self->owner = nullptr;
  self->index = defunct_index;
}

void qv_node_class_init(QvNodeClass* klass) {
  // GObject copies a parent's class struct into its subclasses, so these overrides also serve
  // buttons, bars and the frame, whose own class init functions stay empty.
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
  // The frame's parent is the application, which has no extents here, so for the frame "parent"
  // means screen coordinates.
  const bool on_screen = coords == ATK_XY_SCREEN || (coords == ATK_XY_PARENT && self->index == frame_index);
  const int dx = tree && on_screen ? tree->origin_x : 0, dy = tree && on_screen ? tree->origin_y : 0;
  // Positions are rounded before the origin is added: x = 10.6 with the window at 100 gives 11
  // within the window and 111 on the screen.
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
    // The callback is copied under the lock and called after its release, so it may run long or
    // take the mutex itself without a deadlock.
    std::lock_guard lock(owner->mutex);
    activate = owner->activate;
  }
  if (!activate) return FALSE;
  activate(owner->tree->screen, *node->button);
  // TRUE means the press was handed over, not that the button's message has been handled.
  return TRUE;
}

void qv_action_init(AtkActionIface* iface) {
  iface->get_n_actions = qv_get_n_actions;
  iface->get_name = qv_action_name;
  iface->get_localized_name = qv_action_name;
  iface->do_action = qv_do_action;
}

void set_double(GValue* value, double d) {
  // g_value_init needs a zero-filled GValue, so this may run only once on each value.
  g_value_init(value, G_TYPE_DOUBLE);
  g_value_set_double(value, d);
}

void qv_current_value(AtkValue* v, GValue* value) {
  const AccessibleNode* node = node_of(v);
  set_double(value, node ? shown_value(*node) : 0);
}
void qv_minimum_value(AtkValue* v, GValue* value) {
  const AccessibleNode* node = node_of(v);
  // Without a node the range falls back to 0 to 100, as in qv_range, and the current value to 0.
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
  // The caller owns the new range and frees it.
  return atk_range_new(node ? node->minimum : 0, node ? node->maximum : 100, nullptr);
}

void qv_value_init(AtkValueIface* iface) {
  // Both the GValue getters and the newer value-and-text and range calls are filled in, from the
  // same node fields, so clients of either see the same numbers. No setter is installed, in
  // keeping with the bar's read-only state.
  iface->get_current_value = qv_current_value;
  iface->get_minimum_value = qv_minimum_value;
  iface->get_maximum_value = qv_maximum_value;
  iface->get_minimum_increment = qv_minimum_increment;
  iface->get_value_and_text = qv_value_and_text;
  iface->get_range = qv_range;
}

AtkObject* new_object(GType type, Bridge* owner, int index, AtkRole role, AtkObject* parent) {
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  // Owner and index are set before role and parent, because those setters raise property
  // notifications whose handlers may already query the object.
  qv(object)->owner = owner;
  qv(object)->index = index;
  atk_object_set_role(object, role);
  if (parent) atk_object_set_parent(object, parent);
  return object;
}

AtkObject* new_child(Bridge* owner, int index, const AccessibleNode& node) {
  // The frame must exist by now: new_object skips a null parent, which would leave the child
  // unattached. Texts leave the switch and become plain nodes with the label role.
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

}  // namespace toolkit::atk
