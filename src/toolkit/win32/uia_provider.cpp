#include "toolkit/win32/uia_provider.hpp"

#include <oleauto.h>
#include <uiautomationclient.h>

#include <utility>

#include "platform/win32/com.hpp"
#include "toolkit/win32/uia_variant.hpp"

namespace toolkit::uia {

using platform::win32::Com;

namespace {

constexpr LONG root_object_id = -25;  // UiaRootObjectId

}  // namespace

const Api* api() {
  static const Api* loaded = [] () -> const Api* {
    HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    if (library == nullptr) return nullptr;
    static Api functions;
    const auto find = [library](auto& pointer, const char* name) {
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
          reinterpret_cast<void*>(GetProcAddress(library, name)));
      return pointer != nullptr;
    };
    const bool complete = find(functions.return_raw_element_provider, "UiaReturnRawElementProvider") &&
                          find(functions.host_provider_from_hwnd, "UiaHostProviderFromHwnd") &&
                          find(functions.raise_property_changed, "UiaRaiseAutomationPropertyChangedEvent") &&
                          find(functions.raise_structure_changed, "UiaRaiseStructureChangedEvent") &&
                          find(functions.raise_event, "UiaRaiseAutomationEvent") &&
                          find(functions.clients_are_listening, "UiaClientsAreListening");
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

Adapter::Adapter(HWND window, AccessibleActivate activate) {
  shared_->window = window;
  shared_->activate = std::move(activate);
  root_ = Com<IRawElementProviderFragmentRoot>(make_root(shared_));
}

Adapter::~Adapter() {
  HWND window;
  {
    std::lock_guard lock(shared_->mutex);
    window = std::exchange(shared_->window, nullptr);
    shared_->tree.reset();
    shared_->activate = nullptr;
  }
  if (timer_set_) KillTimer(window, timer_id);
  // Lets UI Automation drop what it holds of this window's providers.
  if (api() && window != nullptr) api()->return_raw_element_provider(window, 0, 0, nullptr);
}

LRESULT Adapter::answer_get_object(WPARAM wparam, LPARAM lparam) {
  HWND window;
  {
    std::lock_guard lock(shared_->mutex);
    window = shared_->window;
  }
  if (static_cast<LONG>(lparam) == root_object_id && api() && window != nullptr) {
    Com<IRawElementProviderSimple> root;
    root_->QueryInterface(IID_IRawElementProviderSimple, root.put_void());
    return api()->return_raw_element_provider(window, wparam, lparam, root.get());
  }
  return DefWindowProcW(window, WM_GETOBJECT, wparam, lparam);
}

void Adapter::publish(std::shared_ptr<const AccessibleTree> tree) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->tree = tree;
  }
  if (!tree) return;
  // The first snapshot is what the window shows when clients first ask: nothing to tell.
  const auto previous = std::exchange(published_, tree);
  if (!previous) {
    announced_ = tree;
    return;
  }
  const TreeChanges changes = changes_between(*previous, *tree);
  const Api* functions = api();
  const bool listening = functions != nullptr && functions->clients_are_listening();
  const auto tell_focus = [&] {
    if (!listening || changes.focus_gained.empty()) return;
    Com<IRawElementProviderSimple> element(make_element(shared_, root_.get(), tree->screen, changes.focus_gained.back()));
    functions->raise_event(element.get(), focus_changed_event);
  };
  if (changes.new_screen) {
    // Its elements replace all of the old ones, and the focus is where the new
    // screen put it.
    if (listening) {
      Com<IRawElementProviderSimple> root;
      root_->QueryInterface(IID_IRawElementProviderSimple, root.put_void());
      functions->raise_structure_changed(root.get(), children_invalidated, nullptr, 0);
    }
    tell_focus();
    announced_ = tree;
    pace_.told(static_cast<std::int64_t>(GetTickCount64()));
    return;
  }
  tell_focus();
  if (!changes.content || timer_set_) return;
  if (const std::int64_t wait = pace_.wait(static_cast<std::int64_t>(GetTickCount64())); wait == 0) {
    announce_changes();
  } else {
    HWND window;
    {
      std::lock_guard lock(shared_->mutex);
      window = shared_->window;
    }
    timer_set_ = SetTimer(window, timer_id, static_cast<UINT>(wait), nullptr) != 0;
  }
}

void Adapter::on_timer() {
  HWND window;
  {
    std::lock_guard lock(shared_->mutex);
    window = shared_->window;
  }
  KillTimer(window, timer_id);
  timer_set_ = false;
  announce_changes();
}

// Changed texts and values since clients last heard, each as a property change.
void Adapter::announce_changes() {
  const auto tree = shared_->snapshot();
  if (!tree || !announced_ || !same_shape(*announced_, *tree)) return;
  const Api* functions = api();
  if (functions != nullptr && functions->clients_are_listening()) {
    for (const ContentChange& change : content_changes(*announced_, *tree)) {
      const AccessibleNode &was = announced_->nodes[change.node], &now = tree->nodes[change.node];
      Com<IRawElementProviderSimple> element(make_element(shared_, root_.get(), tree->screen, change.node));
      if (change.name) {
        const KeptVariant before(bstr_variant(was.name)), after(bstr_variant(now.name));
        functions->raise_property_changed(element.get(), UIA_NamePropertyId, before.get(), after.get());
      }
      if (change.value)
        functions->raise_property_changed(element.get(), UIA_RangeValueValuePropertyId, double_variant(shown_value(was)),
                                          double_variant(shown_value(now)));
    }
  }
  announced_ = tree;
  pace_.told(static_cast<std::int64_t>(GetTickCount64()));
}

}  // namespace toolkit::uia
