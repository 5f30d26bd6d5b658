// Entry names: how the bytes of a name become text, and which names may be written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::zip {

// UTF-8 when the entry says so (general-purpose flag bit 11), invalid sequences
// becoming U+FFFD; code page 437 otherwise, as the old DOS tools wrote them.
[[nodiscard]] std::string decode_entry_name(std::string_view raw, bool is_utf8);

// Whether a name may be written. On every system it must stay inside the folder it
// is extracted into both as Windows reads it ("/" and "\" separate) and as POSIX
// reads it ("/" alone): no NUL, no root or UNC prefix, no ".." that climbs above the folder.
// And Windows, the archives' home, must read it as a plain file name: no colon, no
// control character U+0001 to U+001F, no device name (CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, CONIN$, CONOUT$, with or without an extension) and no component
// that ends in a dot or a blank.
[[nodiscard]] bool is_safe_entry_name(std::string_view name);

// Where a safe name lands, as components below the folder, read the way this system
// reads the name: "." and empty components dropped, each ".." taking away the one
// before it. The name itself, with its "..", is never handed to the system. Empty when
// the name is the folder itself.
[[nodiscard]] std::vector<std::string> destination_components(std::string_view name);

}  // namespace quorvane::zip
