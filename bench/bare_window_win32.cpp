// The yardstick for the Windows build's first screen and idle memory: the least a
// window of the same kind costs. A Win32 window of the updater's style with a
// Direct3D 11 swap chain, as Windows programs that draw their own pictures have,
// shown maximized, cleared to the updater's background colour whenever it must be
// painted, idle otherwise.
//   bench_bare_window_win32.exe [title]      (default title: Bare)
#include <windows.h>
#include <d3d11.h>

#include <string>

namespace {

// All three stay null until main creates them together, after the window exists. Messages that
// arrive earlier find swap_chain null, which is why procedure tests it before painting.
IDXGISwapChain* swap_chain = nullptr;
ID3D11Device* device = nullptr;
ID3D11DeviceContext* context = nullptr;

// Needs all three pointers set. It takes a new view of the back buffer on each call and gives it
// up before returning, since ResizeBuffers fails while references to the buffers remain.
void paint() {
  ID3D11Texture2D* buffer = nullptr;
  if (FAILED(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) return;
  ID3D11RenderTargetView* target = nullptr;
  device->CreateRenderTargetView(buffer, nullptr, &target);
  // The view keeps its own reference to the texture, so this one can go before the null test,
  // covering both outcomes.
  buffer->Release();
  if (target == nullptr) return;
  const float background[4] = {32 / 255.0f, 34 / 255.0f, 37 / 255.0f, 1.0f};
  context->OMSetRenderTargets(1, &target, nullptr);
  context->ClearRenderTargetView(target, background);
  swap_chain->Present(0, 0);
  // A bound view is referenced by the context, so Release alone would leave the buffer held at the
  // next resize.
  context->OMSetRenderTargets(0, nullptr, nullptr);
  target->Release();
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      if (swap_chain != nullptr && w != SIZE_MINIMIZED) {
        // Zero and UNKNOWN keep the current buffer count and format; l packs the client width in
        // its low word and the height in its high word.
        swap_chain->ResizeBuffers(0, LOWORD(l), HIWORD(l), DXGI_FORMAT_UNKNOWN, 0);
        paint();
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint marks the area as painted even when there is no swap chain yet; without it
      // Windows would keep sending WM_PAINT.
      BeginPaint(window, &ps);
      if (swap_chain != nullptr) paint();
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string title = argc > 1 ? argv[1] : "Bare";
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"BareWindow";
  RegisterClassExW(&window_class);
  const std::wstring wide(title.begin(), title.end());
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, L"BareWindow", wide.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 1024, 768, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferCount = 2;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.OutputWindow = window;
  desc.SampleDesc.Count = 1;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  HRESULT result = E_FAIL;
  // WARP, the software rasterizer, is tried only when the hardware driver fails.
  for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    result = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 3, D3D11_SDK_VERSION, &desc,
                                           &swap_chain, &device, nullptr, &context);
    if (SUCCEEDED(result)) break;
  }
  if (FAILED(result)) return 1;
  // Shown only now, so that the WM_SIZE from maximizing finds a swap chain to resize and paint.
  ShowWindow(window, SW_SHOWMAXIMIZED);
  MSG message;
  // Stops on 0, from the WM_QUIT that WM_DESTROY posts, and on -1, an error.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
