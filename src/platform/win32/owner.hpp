// The one owner of a handle or object that Windows hands out, in the manner of
// Chromium's ScopedGeneric: a small traits type names the handle's type, its "none"
// and the call that gives it back, and Owner does the rest, so that every kind is
// freed exactly once on every path. Files are platform::FileHandle's; COM interface
// pointers are Com's (com.hpp); the certificate and hash objects of CryptoAPI and CNG
// are in crypto_owners.hpp.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

namespace platform::win32 {

// Traits: `using Handle = ...;`, `static Handle none() noexcept;`,
// `static void free(Handle) noexcept;` (never called with none()).
template <class Traits>
class Owner {
 public:
  using Handle = typename Traits::Handle;
  static constexpr bool points_to_structure =
      std::is_pointer_v<Handle> && !std::is_void_v<std::remove_pointer_t<Handle>>;

  Owner() noexcept = default;
  // Takes over a handle the caller holds.
  explicit Owner(Handle adopted) noexcept : handle_(adopted) {}
  Owner(Owner&& other) noexcept : handle_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Traits::none(); }
  // For the fields of a structure the handle points to (a certificate's CERT_INFO).
  Handle operator->() const noexcept
    requires points_to_structure
  {
    return handle_;
  }
  std::add_lvalue_reference_t<std::remove_pointer_t<Handle>> operator*() const noexcept
    requires points_to_structure
  {
    return *handle_;
  }

  // For a call that hands out a new handle through a pointer: whatever was held is
  // freed first.
  [[nodiscard]] Handle* put() noexcept {
    reset();
    return &handle_;
  }
  // Gives up ownership: the caller frees what comes back.
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::none()); }
  void reset(Handle adopted = Traits::none()) noexcept {
    const Handle old = std::exchange(handle_, adopted);
    if (old != Traits::none()) Traits::free(old);
  }

 private:
  Handle handle_ = Traits::none();
};

// Traits of a handle whose "none" is null, as for most kinds; they add `free`.
template <class H>
struct NullIsNone {
  using Handle = H;
  static Handle none() noexcept { return nullptr; }
};

// A kernel object other than a file (a process, a thread, a duplicated standard
// handle), which the system hands out as a null handle when it fails.
struct KernelObjectTraits : NullIsNone<HANDLE> {
  static void free(Handle handle) noexcept { CloseHandle(handle); }
};
using KernelObject = Owner<KernelObjectTraits>;

// A search of a folder's names (FindFirstFileExW).
struct FindTraits {
  using Handle = HANDLE;
  static Handle none() noexcept { return INVALID_HANDLE_VALUE; }
  static void free(Handle handle) noexcept { FindClose(handle); }
};
using FindHandle = Owner<FindTraits>;

// Memory the system allocated for a caller (the certificate functions'
// CRYPT_ENCODE_ALLOC_FLAG and CRYPT_DECODE_ALLOC_FLAG).
template <class T>
struct LocalMemoryTraits : NullIsNone<T*> {
  using typename NullIsNone<T*>::Handle;
  static void free(Handle memory) noexcept { LocalFree(const_cast<std::remove_const_t<T>*>(memory)); }
};
template <class T>
using LocalMemory = Owner<LocalMemoryTraits<T>>;

// The attribute list of a process to be created, once initialized.
struct AttributeListTraits : NullIsNone<LPPROC_THREAD_ATTRIBUTE_LIST> {
  static void free(Handle list) noexcept { DeleteProcThreadAttributeList(list); }
};
using AttributeList = Owner<AttributeListTraits>;

}  // namespace platform::win32
