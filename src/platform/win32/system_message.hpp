// How the system error text is made from the outcome of the system's message
// lookup, apart from the lookup itself so that its failure forms can be tested.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace platform::win32 {

// What FormatMessageW gave: the message, or its own error code when it found none.
struct LookupFailed {
  unsigned long error = 0;
};
using MessageLookup = Result<std::wstring, LookupFailed>;

[[nodiscard]] MessageLookup look_up_system_message(unsigned long code);

// "<message without trailing white space> (os error <code>)", or one of
// "OS Error <code> (FormatMessageW() returned error <lookup error>)" and
// "OS Error <code> (FormatMessageW() returned invalid UTF-16)".
[[nodiscard]] std::string system_error_text_from(int code, const MessageLookup& lookup);

}  // namespace platform::win32
