// The screen as UI Automation clients (Narrator, NVDA) get it: first through the
// provider interfaces themselves (names, control types, focus while the window is
// active, Invoke, RangeValue and its label, bounds, elements of a screen that has gone), then through the real window's
// WM_GETOBJECT and Wine's UI Automation client calls.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com.hpp"
#include "toolkit/accessibility.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/window.hpp"
#include "toolkit/win32/uia_provider.hpp"
#include "ui/main_screen.hpp"

namespace {

namespace uia = toolkit::uia;

class FixedMeasurer final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t, float size) const override { return size / 2; }
};

std::shared_ptr<const toolkit::AccessibleTree> snapshot(const quorvane::InstallerApp& state, std::uint64_t screen) {
  const toolkit::Element tree = quorvane::ui::view_for_year(state, 2031).root;
  const auto layout = toolkit::lay_out(tree, {1024, 768}, FixedMeasurer{}, 16);
  auto result = toolkit::accessible_tree(layout, 1, state.is_downloading ? std::nullopt : std::optional<std::size_t>(0));
  result.title = "Quorvane";
  result.screen = screen;
  result.origin_x = 100;
  result.origin_y = 50;
  result.active = true;
  return std::make_shared<const toolkit::AccessibleTree>(std::move(result));
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

// One reference, released at the end.
template <class T>
using Ref = platform::win32::Com<T>;

std::string name_of(IRawElementProviderSimple* element) {
  VARIANT v;
  if (FAILED(element->GetPropertyValue(UIA_NamePropertyId, &v)) || v.vt != VT_BSTR) return "<none>";
  std::string name = utf8(v.bstrVal);
  VariantClear(&v);
  return name;
}

int int_property(IRawElementProviderSimple* element, PROPERTYID property) {
  VARIANT v;
  if (FAILED(element->GetPropertyValue(property, &v))) return -1;
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_BOOL) return v.boolVal == VARIANT_TRUE ? 1 : 0;
  return -1;
}

struct Seen {
  std::string name;
  int control_type;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// The children of the root, in order, as providers.
std::vector<Ref<IRawElementProviderFragment>> children(IRawElementProviderFragmentRoot* root) {
  std::vector<Ref<IRawElementProviderFragment>> out;
  Ref<IRawElementProviderFragment> fragment;
  root->QueryInterface(IID_IRawElementProviderFragment, fragment.put_void());
  IRawElementProviderFragment* child = nullptr;
  fragment->Navigate(NavigateDirection_FirstChild, &child);
  while (child != nullptr) {
    out.emplace_back(child);
    IRawElementProviderFragment* next = nullptr;
    child->Navigate(NavigateDirection_NextSibling, &next);
    child = next;
  }
  return out;
}

Ref<IRawElementProviderSimple> simple(IUnknown* object) {
  Ref<IRawElementProviderSimple> s;
  object->QueryInterface(IID_IRawElementProviderSimple, s.put_void());
  return s;
}

// UI Automation clients are told the version line as it is drawn: one line.
TEST(UiaProviders, AVersionTextIsNamedAsTheOneLineDrawn) {
  auto shared = std::make_shared<uia::Shared>();
  quorvane::InstallerApp state;
  state.version_text = "4.0.1\nSECURITY NOTICE\u2028Call +1 (800) 555 0199";
  shared->tree = snapshot(state, 1);
  Ref<IRawElementProviderFragmentRoot> root{uia::make_root(shared)};
  const auto elements = children(root.get());
  ASSERT_GT(elements.size(), 1u);
  EXPECT_EQ(name_of(simple(elements[1].get()).get()),
            "Latest Available Version: 4.0.1\uFFFDSECURITY NOTICE\uFFFDCall +1 (800) 555 0199 | Professional Engine & "
            "Analytics Tool");
}

TEST(UiaProviders, IdleScreen) {
  auto shared = std::make_shared<uia::Shared>();
  std::vector<std::pair<std::uint64_t, std::size_t>> activated;
  shared->activate = [&](std::uint64_t screen, std::size_t button) { activated.emplace_back(screen, button); };
  quorvane::InstallerApp state;
  state.version_text = "2.4.1";
  shared->tree = snapshot(state, 7);
  Ref<IRawElementProviderFragmentRoot> root{uia::make_root(shared)};

  auto root_simple = simple(root.get());
  EXPECT_EQ(name_of(root_simple.get()), "Quorvane");
  EXPECT_EQ(int_property(root_simple.get(), UIA_ControlTypePropertyId), uia::window_control);

  const auto elements = children(root.get());
  std::vector<Seen> seen;
  for (const auto& element : elements) {
    auto s = simple(element.get());
    seen.push_back({name_of(s.get()), int_property(s.get(), UIA_ControlTypePropertyId)});
  }
  const std::vector<Seen> expected = {
      {"Quorvane", uia::text_control},
      {"Latest Available Version: 2.4.1 | Professional Engine & Analytics Tool", uia::text_control},
      {"Available Modules:", uia::text_control},
      {"\u2022 Mega Database 2031 Integration", uia::text_control},
      {"\u2022 AI Engine Coaching Mode", uia::text_control},
      {"\u2022 Real-time Game Analytics", uia::text_control},
      {"\u2022 Advanced Training Classrooms", uia::text_control},
      {"Start Download Latest Version", uia::button_control},
      {"Developer: Test Developer Ltd", uia::text_control},
      {"Support: help@quorvane.test", uia::text_control},
      {"Phone: +1 555 0100", uia::text_control},
  };
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(elements.size(), expected.size());

  auto button = simple(elements[7].get());
  EXPECT_EQ(int_property(button.get(), UIA_HasKeyboardFocusPropertyId), 1);
  EXPECT_EQ(int_property(button.get(), UIA_IsKeyboardFocusablePropertyId), 1);
  EXPECT_EQ(int_property(simple(elements[0].get()).get(), UIA_HasKeyboardFocusPropertyId), 0);
  // A window that is not active has no keyboard focus to report.
  const auto active = shared->tree;
  auto inactive = *active;
  inactive.active = false;
  shared->tree = std::make_shared<const toolkit::AccessibleTree>(inactive);
  EXPECT_EQ(int_property(button.get(), UIA_HasKeyboardFocusPropertyId), 0);
  shared->tree = active;

  // Bounds on the screen: the window's origin plus the element's place in it.
  UiaRect r{};
  ASSERT_EQ(elements[7]->get_BoundingRectangle(&r), S_OK);
  const toolkit::Rect& b = shared->tree->nodes[7].bounds;
  EXPECT_EQ(r.left, 100 + std::round(b.x));
  EXPECT_EQ(r.top, 50 + std::round(b.y));
  EXPECT_EQ(r.width, std::round(b.width));

  // The root finds the focus and the element under a point.
  Ref<IRawElementProviderFragment> focus, under;
  ASSERT_EQ(root->GetFocus(focus.put()), S_OK);
  ASSERT_NE(focus.get(), nullptr);
  EXPECT_EQ(name_of(simple(focus.get()).get()), "Start Download Latest Version");
  ASSERT_EQ(root->ElementProviderFromPoint(r.left + r.width / 2, r.top + r.height / 2, under.put()), S_OK);
  EXPECT_EQ(name_of(simple(under.get()).get()), "Start Download Latest Version");

  // Invoke asks the window for the press, naming the screen it was on.
  Ref<IUnknown> pattern;
  ASSERT_EQ(button->GetPatternProvider(UIA_InvokePatternId, pattern.put()), S_OK);
  ASSERT_NE(pattern.get(), nullptr);
  Ref<uia::IInvokeProvider> invoke;
  ASSERT_EQ(pattern->QueryInterface(uia::iid_invoke_provider, invoke.put_void()), S_OK);
  EXPECT_EQ(invoke->Invoke(), S_OK);
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0], std::make_pair(std::uint64_t{7}, std::size_t{0}));
  Ref<IUnknown> no_pattern;
  EXPECT_EQ(simple(elements[0].get())->GetPatternProvider(UIA_InvokePatternId, no_pattern.put()), S_OK);
  EXPECT_EQ(no_pattern.get(), nullptr) << "a text has no Invoke";

  // The screen changes: the old elements are gone, and pressing one does nothing.
  state.is_downloading = true;
  shared->tree = snapshot(state, 8);
  VARIANT v;
  EXPECT_EQ(button->GetPropertyValue(UIA_NamePropertyId, &v), uia::element_not_available);
  EXPECT_EQ(invoke->Invoke(), uia::element_not_available);
  EXPECT_EQ(activated.size(), 1u);
}

TEST(UiaProviders, ProgressBarIsAReadOnlyRangeValue) {
  auto shared = std::make_shared<uia::Shared>();
  quorvane::InstallerApp state;
  state.is_downloading = true;
  state.progress = "37.5";
  shared->tree = snapshot(state, 1);
  Ref<IRawElementProviderFragmentRoot> root{uia::make_root(shared)};
  const auto elements = children(root.get());
  IRawElementProviderSimple* bar = nullptr;
  std::vector<Ref<IRawElementProviderSimple>> kept;
  for (const auto& element : elements) {
    kept.push_back(simple(element.get()));
    if (int_property(kept.back().get(), UIA_ControlTypePropertyId) == uia::progress_bar_control) bar = kept.back().get();
  }
  ASSERT_NE(bar, nullptr);
  // No button on this screen: the bar has the focus, and its caption labels it.
  EXPECT_EQ(int_property(bar, UIA_HasKeyboardFocusPropertyId), 1);
  EXPECT_EQ(int_property(bar, UIA_IsKeyboardFocusablePropertyId), 0);
  VARIANT label;
  ASSERT_EQ(bar->GetPropertyValue(UIA_LabeledByPropertyId, &label), S_OK);
  ASSERT_EQ(label.vt, VT_UNKNOWN);
  EXPECT_EQ(name_of(simple(label.punkVal).get()), "Latest Version Downloading...");
  VariantClear(&label);
  Ref<IUnknown> pattern;
  ASSERT_EQ(bar->GetPatternProvider(UIA_RangeValuePatternId, pattern.put()), S_OK);
  ASSERT_NE(pattern.get(), nullptr);
  Ref<uia::IRangeValueProvider> range;
  ASSERT_EQ(pattern->QueryInterface(uia::iid_range_value_provider, reinterpret_cast<void**>(range.put())), S_OK);
  double value = 0, minimum = -1, maximum = -1;
  BOOL read_only = FALSE;
  EXPECT_EQ(range->get_Value(&value), S_OK);
  EXPECT_EQ(range->get_Minimum(&minimum), S_OK);
  EXPECT_EQ(range->get_Maximum(&maximum), S_OK);
  EXPECT_EQ(range->get_IsReadOnly(&read_only), S_OK);
  EXPECT_EQ(value, 37.5);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
  EXPECT_TRUE(read_only);
  EXPECT_TRUE(FAILED(range->SetValue(50)));
  EXPECT_EQ(range->get_Value(&value), S_OK);
  EXPECT_EQ(value, 37.5);
}

// --- Through the real window and Wine's client calls --------------------------

struct UiaCondition {
  int type;  // ConditionType_True = 0
};
struct UiaCacheRequest {
  UiaCondition* view_condition;
  int scope;  // TreeScope_Element = 1
  PROPERTYID* properties;
  int property_count;
  PATTERNID* patterns;
  int pattern_count;
  int mode;  // AutomationElementMode_Full = 1
};
DECLARE_HANDLE(HUIANODE);
DECLARE_HANDLE(HUIAPATTERNOBJECT);

struct Client {
  HRESULT(WINAPI* node_from_handle)(HWND, HUIANODE*) = nullptr;
  HRESULT(WINAPI* get_property)(HUIANODE, PROPERTYID, VARIANT*) = nullptr;
  HRESULT(WINAPI* navigate)(HUIANODE, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
  HRESULT(WINAPI* node_from_variant)(VARIANT*, HUIANODE*) = nullptr;
  HRESULT(WINAPI* get_pattern)(HUIANODE, PATTERNID, HUIAPATTERNOBJECT*) = nullptr;
  HRESULT(WINAPI* invoke)(HUIAPATTERNOBJECT) = nullptr;
  BOOL(WINAPI* node_release)(HUIANODE) = nullptr;

  Client() {
    HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    const auto find = [library](auto& pointer, const char* name) {
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
          reinterpret_cast<void*>(GetProcAddress(library, name)));
    };
    find(node_from_handle, "UiaNodeFromHandle");
    find(get_property, "UiaGetPropertyValue");
    find(navigate, "UiaNavigate");
    find(node_from_variant, "UiaHUiaNodeFromVariant");
    find(get_pattern, "UiaGetPatternProvider");
    find(invoke, "InvokePattern_Invoke");
    find(node_release, "UiaNodeRelease");
  }

  std::string name(HUIANODE node) const {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(get_property(node, UIA_NamePropertyId, &v)) || v.vt != VT_BSTR) return "<none>";
    return utf8(v.bstrVal);
  }
  int control_type(HUIANODE node) const {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(get_property(node, UIA_ControlTypePropertyId, &v)) || v.vt != VT_I4) return -1;
    return v.lVal;
  }
  // The node in that direction, or null; the HRESULT of the call in `result`.
  HUIANODE step(HUIANODE from, NavigateDirection direction, HRESULT& result) const {
    UiaCondition condition{0};
    UiaCacheRequest request{&condition, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    result = navigate(from, direction, &condition, &request, &data, &structure);
    if (FAILED(result) || data == nullptr) return nullptr;
    LONG index[2] = {0, 0};
    VARIANT v;
    VariantInit(&v);
    SafeArrayGetElement(data, index, &v);
    HUIANODE node = nullptr;
    node_from_variant(&v, &node);
    return node;  // kept alive by `v`, which this test lets go with the process
  }
};

TEST(UiaWindow, AnswersWmGetObjectAndClientCalls) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  toolkit::WindowSettings settings;
  settings.title = "Quorvane";
  const auto loop = toolkit::create_event_loop();
  auto made = toolkit::create_native_window(*loop, settings);
  ASSERT_TRUE(made.ok()) << made.error().description;
  auto window = std::move(made).value();
  window->show();
  quorvane::InstallerApp state;
  state.version_text = "2.4.1";
  const auto view = quorvane::ui::view_for_year(state, 2031);
  window->draw(view.root, toolkit::Theme::dark());
  std::vector<quorvane::Message> pressed;
  const auto on_press = [&](toolkit::MessageId message) { pressed.push_back(view.messages.at(message)); };
  window->wait(on_press, std::chrono::steady_clock::now() + std::chrono::milliseconds(300));

  HWND hwnd = FindWindowW(L"ToolkitWindow", L"Quorvane");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_NE(SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(-25)), 0) << "no provider for UiaRootObjectId";

  const Client client;
  ASSERT_NE(client.node_from_handle, nullptr);
  ASSERT_NE(client.get_property, nullptr);
  HUIANODE root = nullptr;
  ASSERT_EQ(client.node_from_handle(hwnd, &root), S_OK);
  EXPECT_EQ(client.name(root), "Quorvane");
  EXPECT_EQ(client.control_type(root), uia::window_control);

  // Down to the texts and the button, where this Wine has the calls for it.
  HRESULT result = E_NOTIMPL;
  HUIANODE node = client.navigate ? client.step(root, NavigateDirection_FirstChild, result) : nullptr;
  if (result == E_NOTIMPL || client.navigate == nullptr) {
    std::printf("this Wine cannot navigate a UI Automation tree; the providers' own test covers it\n");
    return;
  }
  ASSERT_EQ(result, S_OK);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(client.name(node), "Quorvane");
  EXPECT_EQ(client.control_type(node), uia::text_control);
  HUIANODE button = nullptr;
  for (int i = 0; i < 20 && node != nullptr && !button; ++i) {
    if (client.control_type(node) == uia::button_control) button = node;
    else node = client.step(node, NavigateDirection_NextSibling, result);
  }
  ASSERT_NE(button, nullptr) << "no button among the root's children";
  EXPECT_EQ(client.name(button), "Start Download Latest Version");

  // Pattern availability is not among the properties Wine 8's client knows.
  VARIANT available;
  VariantInit(&available);
  result = client.get_property(button, UIA_IsInvokePatternAvailablePropertyId, &available);
  if (result != E_NOTIMPL) {
    ASSERT_EQ(result, S_OK);
    EXPECT_TRUE(available.vt == VT_BOOL && available.boolVal == VARIANT_TRUE) << "the button offers no Invoke";
  }
  VARIANT focused;
  VariantInit(&focused);
  ASSERT_EQ(client.get_property(button, UIA_HasKeyboardFocusPropertyId, &focused), S_OK);
  EXPECT_TRUE(focused.vt == VT_BOOL && focused.boolVal == VARIANT_TRUE) << "the button does not have the focus";

  // Wine 8 has the pattern calls only as stubs that end the process.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    std::printf("under Wine: Invoke through the client is left to real Windows; the providers' own test covers it\n");
    return;
  }
  HUIAPATTERNOBJECT invoke = nullptr;
  ASSERT_EQ(client.get_pattern(button, UIA_InvokePatternId, &invoke), S_OK);
  ASSERT_NE(invoke, nullptr);
  ASSERT_EQ(client.invoke(invoke), S_OK);
  // The press arrives at the window as a click's would.
  for (int i = 0; i < 20 && pressed.empty(); ++i)
    window->wait(on_press, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<quorvane::StartDBDownload>(pressed[0]));
}

}  // namespace
