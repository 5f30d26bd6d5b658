// Entry names: how the bytes of a name become text, and which names may be written.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::zip {

// UTF-8 when the entry says so (general-purpose flag bit 11), invalid sequences
// becoming U+FFFD; code page 437 otherwise, as the old DOS tools wrote them.
[[nodiscard]] std::string decode_entry_name(std::string_view raw, bool is_utf8);

// Whether a name stays inside the folder it is extracted into. It is read with both
// "/" and "\" as separators, whatever the platform, because the archives are made
// for Windows, where both separate: no NUL, no drive or device prefix, no root, and
// no ".." that climbs above the folder.
[[nodiscard]] bool is_safe_entry_name(std::string_view name);

}  // namespace quorvane::zip
