#include "handoff/quoted.hpp"

#include <algorithm>
#include <type_traits>

#include "platform/utf8.hpp"

namespace quorvane::handoff {
namespace {

// Code points shown as \u{...}: controls, format characters, unassigned ones,
// separators other than the space, and marks that would combine with the character
// before them. The rows are made by the script beside them.
constexpr platform::CodePointRange escaped_code_points[] = {
#include "handoff/escaped_code_points.inc"
};

bool is_shown_escaped(char32_t code_point) { return platform::in_ranges(escaped_code_points, code_point); }

void append_hex_escape(std::string& out, std::uint32_t value) {
  constexpr char digits[] = "0123456789abcdef";
  char reversed[8];
  int count = 0;
  do {
    reversed[count++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (count > 0) out += reversed[--count];
  out += '}';
}

void append_character(std::string& out, char32_t code_point) {
  switch (code_point) {
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    default: break;
  }
  if (is_shown_escaped(code_point))
    append_hex_escape(out, code_point);
  else
    platform::append_utf8(out, code_point);
}

// A path held as UTF-16 (Windows): a lone surrogate forms no character and is shown by its value.
template <class Units>
std::string quoted_utf16(const Units& units) {
  std::string out = "\"";
  for (std::size_t at = 0; at < units.size();) {
    const platform::Utf16Step step = platform::decode_utf16_step(units, at);
    if (step.valid)
      append_character(out, step.code_point);
    else
      append_hex_escape(out, step.code_point);
    at += step.length;
  }
  out += '"';
  return out;
}

template <class Native>
std::string quoted_native(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, char>)
    return quoted_text(native);
  else
    return quoted_utf16(native);
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::decode_utf8_step(text, at);
    if (step.valid) {
      append_character(out, step.code_point);
      at += step.length;
    } else {
      // Each byte on its own: a broken sequence's bytes are none of them a character.
      append_hex_escape(out, static_cast<unsigned char>(text[at]));
      ++at;
    }
  }
  out += '"';
  return out;
}

std::string quoted_path(const std::filesystem::path& path) { return quoted_native(path.native()); }

}  // namespace quorvane::handoff
