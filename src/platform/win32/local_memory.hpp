// The owner of memory the system allocated for a caller (the certificate functions'
// CRYPT_ENCODE_ALLOC_FLAG and CRYPT_DECODE_ALLOC_FLAG): freed with LocalFree.
#pragma once

#include <windows.h>

#include <memory>

namespace platform::win32 {

struct LocalDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};

template <class T>
using LocalMemory = std::unique_ptr<T, LocalDeleter>;

}  // namespace platform::win32
