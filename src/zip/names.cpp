#include "zip/names.hpp"

#include <optional>

#include <zlib.h>

#include "platform/path_separator.hpp"
#include "platform/utf8.hpp"
#include "zip/records.hpp"

namespace quorvane::zip {
namespace {

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr char16_t cp437_upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr unsigned char host_unix = 3;
constexpr unsigned char host_macos = 19;

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::decode_utf8_step(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The Unicode Path field's name, when the field is well formed and was written for
// these very bytes: a tool that renamed the entry without updating the field leaves
// a stale CRC, and then the field no longer describes the name.
std::optional<std::string_view> unicode_path(std::string_view raw, std::span<const unsigned char> extra) {
  using records::UnicodePathField;
  records::ExtraFields fields(extra);
  while (const std::optional<records::ExtraField> found = fields.next()) {
    if (found->bytes.size() < found->declared_length) return std::nullopt;
    if (found->id != UnicodePathField::id) continue;
    const std::span<const unsigned char> field = found->bytes;
    if (field.size() <= UnicodePathField::name || field[UnicodePathField::version] != 1) return std::nullopt;
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    if (records::read(field, UnicodePathField::name_crc32) != crc) return std::nullopt;
    const std::string_view name = as_text(field.subspan(UnicodePathField::name));
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

std::string from_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      platform::append_utf8(out, cp437_upper_half[byte - 0x80]);
  }
  return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// How Windows reads a name: "/" and "\" both separate. How POSIX reads it: "/" alone,
// so that "a\b" is one component there and "a\b/.." climbs back to the folder, not
// into "a". A name is judged by both on every system, so that an archive is accepted
// or refused alike everywhere; it lands where the writing system reads it.
bool windows_separator(char c) { return is_separator(c); }
bool posix_separator(char c) { return c == '/'; }

// Calls visit(component) for each component of the name, empty ones included.
template <class IsSeparator, class Visit>
void for_each_component(std::string_view name, IsSeparator is_sep, Visit visit) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_sep(name[end])) ++end;
    visit(name.substr(start, end - start));
    start = end + 1;
  }
}

// Whether no ".." climbs above the folder when the name is read with these separators.
template <class IsSeparator>
bool stays_inside(std::string_view name, IsSeparator is_sep) {
  std::size_t depth = 0;
  bool inside = true;
  for_each_component(name, is_sep, [&](std::string_view component) {
    if (component == "..") {
      if (depth == 0) inside = false;
      else --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
  });
  return inside;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// Windows opens a device, not a file, for these names, with any extension and any
// trailing blanks before it: "nul.txt" and "COM1 .log" are devices too. The
// superscript digits count as digits there.
bool is_device_name(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ignoring_case(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view prefix = base.substr(0, 3);
  if (!equals_ignoring_case(prefix, "COM") && !equals_ignoring_case(prefix, "LPT")) return false;
  const std::string_view digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
         digit == "\u00B3";
}

// What Windows would misread in a name, refused on every system so that an archive
// that would misbehave there fails in testing anywhere: a colon (a drive, or an
// alternate data stream of the file), control characters, device names, and a
// component ending in a dot or a blank, which Windows silently drops.
bool windows_would_misread(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ':' || (byte >= 0x01 && byte <= 0x1F)) return true;
  }
  bool misread = false;
  for_each_component(name, windows_separator, [&](std::string_view component) {
    if (component.empty() || component == "." || component == "..") return;
    if (component.back() == '.' || component.back() == ' ' || is_device_name(component)) misread = true;
  });
  return misread;
}

}  // namespace

std::string decode_entry_name(const RawEntryName& raw) {
  if (const auto name = unicode_path(raw.bytes, raw.extra)) return std::string(*name);
  if ((raw.flags & 0x0800) != 0) return platform::utf8_lossy(raw.bytes);
  const auto host = static_cast<unsigned char>(raw.version_made_by >> 8);
  if ((host == host_unix || host == host_macos) && is_valid_utf8(raw.bytes)) return std::string(raw.bytes);
  return from_cp437(raw.bytes);
}

bool is_safe_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  // A root ("\x", "/x") and the UNC and device forms ("\\server\share", "\\?\", "\\.\") all begin with a separator.
  if (!name.empty() && is_separator(name.front())) return false;
  if (windows_would_misread(name)) return false;
  return stays_inside(name, windows_separator) && stays_inside(name, posix_separator);
}

std::vector<std::string> destination_components(std::string_view name) {
  std::vector<std::string> components;
  for_each_component(name, platform::is_path_separator, [&](std::string_view component) {
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
  });
  return components;
}

}  // namespace quorvane::zip
