// Entry names: how the bytes of a name become text, and which names may be written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::zip {

// What the central directory says about an entry's name.
struct RawEntryName {
  std::string_view bytes;
  std::uint16_t flags = 0;            // general-purpose flags; bit 11 says the bytes are UTF-8
  std::uint16_t version_made_by = 0;  // its upper byte names the writer's host system
  std::span<const unsigned char> extra{};  // the central directory's extra fields
};

// The one place where a name's bytes become text, in this order:
// - an Info-ZIP Unicode Path field (0x7075) whose CRC-32 matches the bytes gives
//   the name in UTF-8: archivers on Windows write it beside a code-page name;
// - flag bit 11: UTF-8, invalid sequences becoming U+FFFD;
// - written on Unix or macOS and valid UTF-8: UTF-8, since those tools store the
//   system's names as they are without setting the flag;
// - anything else: code page 437, as the DOS and Windows tools wrote them.
[[nodiscard]] std::string decode_entry_name(const RawEntryName& raw);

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
