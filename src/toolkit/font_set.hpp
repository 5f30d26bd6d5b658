// The fonts the renderer draws with: the system's sans-serif face at every text
// size a tree uses, times the monitor's scale, in one Dear ImGui atlas. The atlas
// holds only the characters seen so far and is rebuilt when a text brings new
// ones (characters the main face lacks come from fallback faces), so any text an
// outside party sends can be shown without loading whole scripts up front.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/font_lookup.hpp"
#include "toolkit/layout.hpp"

namespace toolkit {

class FontSet final : public TextMeasurer {
 public:
  // Without a lookup (no font configuration) Dear ImGui's built-in face is used.
  explicit FontSet(std::unique_ptr<FontLookup> lookup);
  ~FontSet() override;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Makes the atlas hold every size and character of the tree at this scale.
  // True when the atlas was rebuilt.
  bool prepare(const Element& root, float default_text_size, float scale);

  [[nodiscard]] ImFontAtlas& atlas() { return *atlas_; }
  // The font for a text size in logical pixels; its FontSize is the height from
  // ascent to descent in physical pixels.
  [[nodiscard]] ImFont* font(float size) const;
  [[nodiscard]] float scale() const { return scale_; }
  // Logical width of one line of text.
  [[nodiscard]] float width(std::string_view text, float size) const override;
  // Whether a character is drawn from a face that has it rather than as a replacement.
  [[nodiscard]] bool has_glyph(char32_t character, float size) const;
  // The text as the atlas spells it: characters it cannot hold directly replaced
  // by their slots. Returns `text` itself when there are none, else `storage`.
  [[nodiscard]] std::string_view atlas_text(std::string_view text, std::string& storage) const;

 private:
  struct Face;
  struct SizedFont {
    float size;
    ImFont* font;
  };

  void note_character(char32_t c, bool& missing);
  void note_size(float size, bool& missing);
  int face_index_for(char32_t c);
  void rebuild();
  [[nodiscard]] bool build_from_faces(bool with_fallbacks);

  std::unique_ptr<FontLookup> lookup_;
  std::unique_ptr<ImFontAtlas> atlas_;
  std::vector<Face> faces_;               // [0] is the sans-serif face
  std::vector<std::int16_t> face_of_;    // per BMP character: -2 unknown, -1 none, else index into faces_
  std::vector<bool> wanted_chars_;        // per BMP character
  std::vector<float> sizes_;              // logical sizes in the atlas
  std::vector<char32_t> slot_characters_;  // by slot
  std::unordered_map<char32_t, ImWchar> slot_of_;
  std::unordered_map<char32_t, std::int16_t> face_of_slot_character_;
  std::vector<SizedFont> fonts_;
  std::vector<ImVector<ImWchar>> ranges_;  // must outlive the atlas build
  float scale_ = 0;
  bool built_ = false;
};

// Decodes UTF-8; each ill-formed sequence gives U+FFFD.
void for_each_code_point(std::string_view text, const std::function<void(char32_t)>& visit);

}  // namespace toolkit
