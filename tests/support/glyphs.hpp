// Whether a font set draws a character from a face that has it rather than as a
// replacement: the glyph its atlas holds for the character as the atlas spells it.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "platform/utf8.hpp"
#include "toolkit/font_set.hpp"

namespace testsupport {

inline bool has_glyph(const toolkit::FontSet& fonts, char32_t character, float size) {
  const ImFont* font = fonts.font(size);
  if (font == nullptr) return false;
  std::string text;
  platform::append_utf8(text, character);
  std::string storage;
  const std::string_view spelled = fonts.atlas_text(text, storage);
  const platform::Utf8Step step = platform::decode_utf8_step(spelled, 0);
  constexpr char32_t replacement = 0xFFFD;
  // The atlas holds nothing beyond 16 bits; such a character is drawn from a slot of
  // its own, or as the replacement when it has none.
  if (!step.valid || step.code_point > 0xFFFF || (step.code_point == replacement && character != replacement))
    return false;
  return font->FindGlyphNoFallback(static_cast<ImWchar>(step.code_point)) != nullptr;
}

}  // namespace testsupport
