// The one owner of a COM interface pointer (DirectWrite, UI Automation): released
// when dropped, so that no failure path can leak a reference or release one twice.
#pragma once

#include <utility>

namespace platform::win32 {

template <class T>
class Com {
 public:
  Com() = default;
  // Takes over the one reference the caller holds (a pointer fresh from `new`).
  explicit Com(T* adopted) noexcept : p_(adopted) {}
  // A reference of its own to what someone else holds.
  [[nodiscard]] static Com share(T* held) {
    if (held != nullptr) held->AddRef();
    return Com(held);
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }

  // For a call that hands out a new reference: whatever was held is released first.
  T** put() {
    reset();
    return &p_;
  }
  // For QueryInterface and its kin, which hand the pointer out as void**.
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Hands the reference on to a caller that will release it (an out parameter).
  [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  T* operator->() const { return p_; }
  [[nodiscard]] T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace platform::win32
