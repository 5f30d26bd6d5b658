// Finding the system's fonts: the sans-serif face the screen is drawn in, and a
// face for each character that face lacks. One implementation per platform
// (fontconfig on Linux).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace toolkit {

struct FontFace {
  std::string path;
  int index = 0;  // face within a collection file
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

class FontLookup {
 public:
  virtual ~FontLookup() = default;

  // The system's match for sans-serif, normal weight, normal width, upright.
  [[nodiscard]] virtual std::optional<FontFace> sans_serif() = 0;
  // Whether the sans-serif face has a glyph for the character.
  [[nodiscard]] virtual bool sans_serif_covers(char32_t character) = 0;
  // The system's preferred face with a glyph for a character the sans-serif face lacks.
  [[nodiscard]] virtual std::optional<FontFace> fallback_for(char32_t character) = 0;
};

// The lookup of this platform; null when the font configuration cannot be loaded.
[[nodiscard]] std::unique_ptr<FontLookup> make_system_font_lookup();

}  // namespace toolkit
