// The providers UI Automation calls: one for the window (the fragment root) and
// one for each node of the snapshot, answered from the newest snapshot under the
// shared lock.
#include "toolkit/win32/uia_provider.hpp"

#include <oleauto.h>
#include <uiautomationclient.h>

#include <atomic>
#include <cmath>
#include <string>
#include <utility>

#include "platform/win32/com.hpp"
#include "toolkit/win32/uia_variant.hpp"

namespace toolkit::uia {

using platform::win32::Com;

namespace {

constexpr int append_runtime_id = 3;  // UiaAppendRuntimeId

// The switch has no default, so a compiler can warn when a role is added without a case here. Text
// breaks out to the return below, which also answers for a value outside the enumeration.
int control_type(AccessibleNode::Role role) {
  switch (role) {
    case AccessibleNode::Role::button: return button_control;
    case AccessibleNode::Role::progress_bar: return progress_bar_control;
    case AccessibleNode::Role::text: break;
  }
  return text_control;
}

// The interfaces that both provider classes answer for.
template <class Provider>
void* fragment_interface(Provider* provider, REFIID iid) {
  // COM expects the same pointer each time an object is asked for IUnknown. Both classes inherit
  // IUnknown through several interfaces, so the cast names one of them, and IUnknown and
  // IRawElementProviderSimple share that one address.
  if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
    return static_cast<IRawElementProviderSimple*>(provider);
  if (iid == IID_IRawElementProviderFragment) return static_cast<IRawElementProviderFragment*>(provider);
  // Null is no error yet: each class then tries the interfaces it alone has before hand_out turns
  // a null into E_NOINTERFACE.
  return nullptr;
}

// Reference counting shared by the two provider classes, and the parts of their
// answers that do not depend on the class.
class Counted {
 protected:
  // Virtual because release() deletes through Counted, and the derived members, such as the shared
  // state, must be destroyed as well.
  virtual ~Counted() = default;
  ULONG add_ref() { return ++references_; }
  // QueryInterface's answer once the class has chosen its interface for the IID
  // (null: it has none).
  HRESULT hand_out(void* chosen, void** out) {
    *out = chosen;
    // The caller's pointer has already been set to null here, as COM requires of a failed
    // QueryInterface.
    if (chosen == nullptr) return E_NOINTERFACE;
    // The pointer handed out carries a reference of its own, which the caller gives back with
    // Release.
    add_ref();
    return S_OK;
  }
  // An answer that is empty, as for the fragment roots embedded in either: none.
  template <class T>
  static HRESULT nothing(T** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  // Both are served from inside this process.
  static HRESULT server_side(ProviderOptions* options) {
    if (options == nullptr) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  ULONG release() {
    // The new count is kept in a local: after the delete the member is gone, and another thread
    // may change it in between. Only the one call that brings the count to 0 deletes.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, the reference of whoever wrote `new`. A fresh object is therefore returned
  // without add_ref, while handing out an existing one, such as `this`, needs it.
  std::atomic<ULONG> references_{1};
};

// One element of the snapshot: which screen, which node. Once the screen has
// changed it answers that it is no longer available, as UI Automation expects.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IInvokeProvider,
                      public IRangeValueProvider,
                      Counted {
 public:
  // Each element keeps a share of the root, so the root lives as long as any of its elements. The
  // root keeps no list of elements, so no reference cycle arises. The index is not checked here
  // but on each use, against the snapshot of that moment.
  Element(std::shared_ptr<Shared> shared, IRawElementProviderFragmentRoot* root, std::uint64_t screen, std::size_t index)
      : shared_(std::move(shared)), root_(Com<IRawElementProviderFragmentRoot>::share(root)), screen_(screen), index_(index) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    void* chosen = fragment_interface(this, iid);
    // Pattern interfaces are given only to the role that has them, in step with
    // GetPatternProvider: a text node gets E_NOINTERFACE for both.
    if (chosen == nullptr && iid == iid_invoke_provider && is(AccessibleNode::Role::button))
      chosen = static_cast<IInvokeProvider*>(this);
    if (chosen == nullptr && iid == iid_range_value_provider && is(AccessibleNode::Role::progress_bar))
      chosen = static_cast<IRangeValueProvider*>(this);
    return hand_out(chosen, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override { return server_side(options); }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    AccessibleNode node;
    if (!current(node)) return element_not_available;
    if (pattern == UIA_InvokePatternId && node.role == AccessibleNode::Role::button) {
      *out = static_cast<IInvokeProvider*>(this);
    } else if (pattern == UIA_RangeValuePatternId && node.role == AccessibleNode::Role::progress_bar) {
      *out = static_cast<IRangeValueProvider*>(this);
    } else {
      // Success with a null pointer is how UI Automation is told that the element lacks this
      // pattern.
      return S_OK;
    }
    // Reached only by the two branches that set the pointer, so the count goes up just when one is
    // handed out.
    add_ref();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // Done before any other return, so the caller holds a valid empty variant even on failure. A
    // property left empty below counts as not supported, and UI Automation goes on with its
    // default.
    VariantInit(out);
    const auto tree = shared_->snapshot();
    // The index means something only within its own screen, so the screen is compared first; the
    // size check then covers an index past the end. `node` below refers into `tree`, which must
    // stay in scope until the answer is built.
    if (!tree || tree->screen != screen_ || index_ >= tree->nodes.size()) return element_not_available;
    const AccessibleNode& node = tree->nodes[index_];
    const bool button = node.role == AccessibleNode::Role::button;
    switch (property) {
      case UIA_NamePropertyId: *out = bstr_variant(node.name); break;
      case UIA_ControlTypePropertyId: *out = int_variant(control_type(node.role)); break;
      // Only while the window is active, as the system's own controls report it.
      case UIA_HasKeyboardFocusPropertyId: *out = bool_variant(node.focused && tree->active); break;
      case UIA_LabeledByPropertyId:
        // The label is the index of another node in the same snapshot. One out of range leaves the
        // variant empty.
        if (node.label && *node.label < tree->nodes.size()) {
          out->vt = VT_UNKNOWN;
          // The new element's first reference passes to the variant, and clearing the variant
          // releases it. The cast picks one of several IUnknown bases, the same one QueryInterface
          // answers with.
          out->punkVal = static_cast<IRawElementProviderSimple*>(new Element(shared_, root_.get(), screen_, *node.label));
        }
        break;
      case UIA_IsKeyboardFocusablePropertyId: *out = bool_variant(button); break;
      case UIA_IsEnabledPropertyId:
      case UIA_IsControlElementPropertyId:
      case UIA_IsContentElementPropertyId: *out = bool_variant(true); break;
      case UIA_IsInvokePatternAvailablePropertyId: *out = bool_variant(button); break;
      // Agrees with get_IsReadOnly and with SetValue, which refuses every value. Other roles have
      // no range, so the variant stays empty for them.
      case UIA_RangeValueIsReadOnlyPropertyId:
        if (node.role == AccessibleNode::Role::progress_bar) *out = bool_variant(true);
        break;
      default: break;
    }
    return S_OK;
  }
  // Null because an element has no window handle of its own; only the root is tied to one.
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto tree = shared_->snapshot();
    if (!tree || tree->screen != screen_ || index_ >= tree->nodes.size()) return element_not_available;
    // The tree is flat: the parent of every node is the root. QueryInterface adds the reference
    // the caller will release.
    if (direction == NavigateDirection_Parent)
      return root_->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(out));
    // Siblings follow the order of the snapshot's nodes. With 3 nodes, index 2 has no next one (3
    // < 3 is false) and index 0 no previous one; the answer is then null with S_OK, which ends a
    // client's walk. Child directions fall through to the same null, as nodes have no children.
    if (direction == NavigateDirection_NextSibling && index_ + 1 < tree->nodes.size())
      *out = new Element(shared_, root_.get(), screen_, index_ + 1);
    if (direction == NavigateDirection_PreviousSibling && index_ > 0)
      *out = new Element(shared_, root_.get(), screen_, index_ - 1);
    return S_OK;
  }
  // Navigation and hit tests make a new Element each time, so clients recognise a node by this id
  // and not by its pointer. The same screen and index must therefore give the same numbers.
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = SafeArrayCreateVector(VT_I4, 0, 3);
    if (*out == nullptr) return E_OUTOFMEMORY;
    // The leading constant asks UI Automation to put the host window's id in front, which keeps
    // ids of different windows apart. The mask keeps the low 31 bits of the screen so that the
    // LONG is not negative: 0x80000005 becomes 5.
    const LONG parts[3] = {append_runtime_id, static_cast<LONG>(screen_ & 0x7fffffff), static_cast<LONG>(index_)};
    // SafeArrayPutElement copies the value; the const_cast is there only because its parameter is
    // a plain void pointer.
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(*out, &i, const_cast<LONG*>(&parts[i]));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (out == nullptr) return E_POINTER;
    *out = {};
    const auto tree = shared_->snapshot();
    if (!tree || tree->screen != screen_ || index_ >= tree->nodes.size()) return element_not_available;
    // Bounds are relative to the snapshot's origin, while UI Automation wants screen coordinates.
    // Position and size are rounded separately: with origin 100, x 10.4 and width 20.6 the result
    // is left 110, width 21.
    const Rect& r = tree->nodes[index_].bounds;
    *out = {tree->origin_x + std::round(r.x), tree->origin_y + std::round(r.y), std::round(r.width), std::round(r.height)};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override { return nothing(out); }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (out == nullptr) return E_POINTER;
    *out = Com<IRawElementProviderFragmentRoot>::share(root_.get()).detach();
    return S_OK;
  }

  // IInvokeProvider: the window sends the button's message, as a click does.
  HRESULT STDMETHODCALLTYPE Invoke() override {
    AccessibleNode node;
    // The test is for a button id, not for the role, since the id is what gets sent.
    if (!current(node) || !node.button) return element_not_available;
    AccessibleActivate activate;
    {
      // The callback is copied under the lock and called after it is released, so that it may take
      // the same mutex without a deadlock.
      std::lock_guard lock(shared_->mutex);
      activate = shared_->activate;
    }
    if (!activate) return element_not_available;
    // The screen may change between the check above and this call, so its number goes along and
    // the receiver can tell which screen the press was meant for.
    activate(screen_, *node.button);
    return S_OK;
  }

  // IRangeValueProvider: read-only, the shown percentage.
  HRESULT STDMETHODCALLTYPE SetValue(double) override { return invalid_operation; }
  HRESULT STDMETHODCALLTYPE get_Value(double* out) override { return read(out, [](const AccessibleNode& n) { return shown_value(n); }); }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override { return read(out, [](const AccessibleNode& n) { return double{n.maximum}; }); }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override { return read(out, [](const AccessibleNode& n) { return double{n.minimum}; }); }
  // Both step sizes are 0 because the value cannot be changed by a client.
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override { return read(out, [](const AccessibleNode&) { return 0.0; }); }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override { return read(out, [](const AccessibleNode&) { return 0.0; }); }

 private:
  // Private, so that outside code cannot delete an element or put one on the stack; its life ends
  // through Release alone.
  ~Element() override = default;

  // Copies the node out, so the caller can use it after the snapshot is let go. On false, `node`
  // is left as it was.
  bool current(AccessibleNode& node) const {
    const auto tree = shared_->snapshot();
    if (!tree || tree->screen != screen_ || index_ >= tree->nodes.size()) return false;
    node = tree->nodes[index_];
    return true;
  }
  // Also false once the screen has been replaced, whatever role the node had.
  bool is(AccessibleNode::Role role) const {
    AccessibleNode node;
    return current(node) && node.role == role;
  }
  // Common path of the range getters: `value` runs only on a node that is still current, and
  // otherwise `out` is left unwritten.
  template <class F>
  HRESULT read(double* out, F value) const {
    if (out == nullptr) return E_POINTER;
    AccessibleNode node;
    if (!current(node)) return element_not_available;
    *out = value(node);
    return S_OK;
  }

  std::shared_ptr<Shared> shared_;
  Com<IRawElementProviderFragmentRoot> root_;
  std::uint64_t screen_;
  std::size_t index_;
};

// The window itself: named by its title, a Window control whose children are
// the snapshot's nodes. The system's own provider for the window handle supplies
// the rest (its frame, its place, its process).
class Root final : public IRawElementProviderSimple,
                   public IRawElementProviderFragment,
                   public IRawElementProviderFragmentRoot,
                   Counted {
 public:
  explicit Root(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    void* chosen = fragment_interface(this, iid);
    if (chosen == nullptr && iid == IID_IRawElementProviderFragmentRoot)
      chosen = static_cast<IRawElementProviderFragmentRoot*>(this);
    return hand_out(chosen, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override { return server_side(options); }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    const auto tree = shared_->snapshot();
    // The title comes from the snapshot, so there is no name before the first one; the control
    // type is known without it. Other properties stay empty for the host provider to fill.
    if (property == UIA_NamePropertyId && tree) *out = bstr_variant(tree->title);
    if (property == UIA_ControlTypePropertyId) *out = int_variant(window_control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    HWND window;
    {
      // Only the handle is read under the lock; the system call below runs without it.
      std::lock_guard lock(shared_->mutex);
      window = shared_->window;
    }
    if (window == nullptr) return element_not_available;
    // When api() gives nothing, the answer is S_OK with the null set above.
    return api() ? api()->host_provider_from_hwnd(window, out) : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto tree = shared_->snapshot();
    // The check for an empty list also protects the last-child case, where size() - 1 would wrap
    // round to a huge index.
    if (!tree || tree->nodes.empty()) return S_OK;
    // Screen and index are taken from the same snapshot, so the new element matches it. Parent and
    // siblings stay null here, as the window's place among other windows is the host provider's
    // matter.
    if (direction == NavigateDirection_FirstChild) *out = element(tree->screen, 0);
    if (direction == NavigateDirection_LastChild) *out = element(tree->screen, tree->nodes.size() - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;  // the window handle's own provider gives the root's
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (out == nullptr) return E_POINTER;
    *out = {};  // likewise
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override { return nothing(out); }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (out == nullptr) return E_POINTER;
    // The caller receives a reference of its own to this same object, as it does from an element's
    // get_FragmentRoot.
    AddRef();
    *out = this;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto tree = shared_->snapshot();
    if (!tree) return S_OK;
    // Turns the screen point into the coordinates of the bounds, the reverse of an element's
    // get_BoundingRectangle: with origin 100, x 130 becomes 30.
    const auto px = static_cast<float>(x) - static_cast<float>(tree->origin_x);
    const auto py = static_cast<float>(y) - static_cast<float>(tree->origin_y);
    // The first node in snapshot order that contains the point wins, should bounds overlap.
    for (std::size_t i = 0; i < tree->nodes.size(); ++i)
      if (tree->nodes[i].bounds.contains(px, py)) {
        *out = element(tree->screen, i);
        return S_OK;
      }
    // A point on no node belongs to the window itself, so the root is returned with a reference
    // added.
    AddRef();
    *out = static_cast<IRawElementProviderFragment*>(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto tree = shared_->snapshot();
    // Without a snapshot, or with no focused node in it, the answer is null with S_OK.
    if (!tree) return S_OK;
    for (std::size_t i = 0; i < tree->nodes.size(); ++i)
      if (tree->nodes[i].focused) *out = element(tree->screen, i);
    return S_OK;
  }

 private:
  ~Root() override = default;

  // Returns a new object whose single reference belongs to the caller; it can go straight into an
  // out parameter.
  IRawElementProviderFragment* element(std::uint64_t screen, std::size_t index) {
    return new Element(shared_, this, screen, index);
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

// The caller owns the one reference the root starts with and must Release it.
IRawElementProviderFragmentRoot* make_root(std::shared_ptr<Shared> shared) { return new Root(std::move(shared)); }

// The caller owns the returned reference. Any screen and index are accepted: a pair that does not
// fit the current snapshot gives an element that reports itself as not available.
IRawElementProviderSimple* make_element(std::shared_ptr<Shared> shared, IRawElementProviderFragmentRoot* root,
                                        std::uint64_t screen, std::size_t index) {
  return new Element(std::move(shared), root, screen, index);
}

}  // namespace toolkit::uia
