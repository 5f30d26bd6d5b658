// The outcome of an operation that can fail (base/result.hpp), failing by default
// with the operating system's error.
#pragma once

#include "base/result.hpp"
#include "platform/error_text.hpp"

namespace platform {

template <class T, class E = SystemError>
using Result = quorvane::base::Result<T, E>;

}  // namespace platform
