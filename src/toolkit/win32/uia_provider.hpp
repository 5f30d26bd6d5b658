// The screen for UI Automation (Narrator, NVDA): a provider tree answered from the
// newest snapshot. UI Automation calls the providers on threads of its own; they
// read the snapshot under a lock and never call into the window's thread, and a
// requested Invoke goes back through the window as a click would.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/com.hpp"
#include "toolkit/accessibility.hpp"

namespace toolkit::uia {

// What the SDK headers of the cross compiler leave out.
inline constexpr int button_control = 50000;
inline constexpr int progress_bar_control = 50012;
inline constexpr int text_control = 50020;
inline constexpr int window_control = 50032;
inline constexpr int structure_changed_event = 20002;
inline constexpr int focus_changed_event = 20005;
inline constexpr int children_invalidated = 2;  // StructureChangeType_ChildrenInvalidated
inline constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
inline constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);      // UIA_E_INVALIDOPERATION

struct IInvokeProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IRangeValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};
inline constexpr GUID iid_invoke_provider{0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
inline constexpr GUID iid_range_value_provider{0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};

// What every provider of one window shares.
struct Shared {
  std::mutex mutex;
  HWND window = nullptr;  // none once the window is gone
  std::shared_ptr<const AccessibleTree> tree;
  AccessibleActivate activate;

  std::shared_ptr<const AccessibleTree> snapshot() {
    std::lock_guard lock(mutex);
    return tree;
  }
};

// The window's provider: the root of the tree (the caller owns one reference).
[[nodiscard]] IRawElementProviderFragmentRoot* make_root(std::shared_ptr<Shared> shared);
// The provider of node `index` of `screen` (the caller owns one reference).
[[nodiscard]] IRawElementProviderSimple* make_element(std::shared_ptr<Shared> shared, IRawElementProviderFragmentRoot* root,
                                                      std::uint64_t screen, std::size_t index);

// The functions of uiautomationcore.dll the adapter needs, looked up once: the
// library is not on every system (and Wine's lacks some).
struct Api {
  LRESULT(WINAPI* return_raw_element_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* host_provider_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
  HRESULT(WINAPI* raise_property_changed)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT) = nullptr;
  HRESULT(WINAPI* raise_structure_changed)(IRawElementProviderSimple*, int, int*, int) = nullptr;
  HRESULT(WINAPI* raise_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
  BOOL(WINAPI* clients_are_listening)() = nullptr;
};
[[nodiscard]] const Api* api();

// The window's side: answers WM_GETOBJECT, takes each new snapshot and tells
// listening clients what changed: a new screen and a moved focus at once (the
// focus only while the window is active, and again when it becomes active),
// changed texts and values at most ten times a second (the window calls
// `on_timer` for the deferred ones).
class Adapter final : public AccessibilityAdapter {
 public:
  static constexpr UINT_PTR timer_id = 0x51a;

  Adapter(HWND window, AccessibleActivate activate);
  ~Adapter() override;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  void publish(std::shared_ptr<const AccessibleTree> tree) override;
  LRESULT answer_get_object(WPARAM wparam, LPARAM lparam);
  void on_timer();

 private:
  void announce_changes();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  platform::win32::Com<IRawElementProviderFragmentRoot> root_;
  std::shared_ptr<const AccessibleTree> published_;  // the last snapshot the window gave
  std::shared_ptr<const AccessibleTree> announced_;  // the one whose texts and values clients last heard of
  AnnouncementPace pace_;
  bool timer_set_ = false;
};

}  // namespace toolkit::uia
