// The fonts the renderer draws with: the system's sans-serif face at every text
// size a tree uses, times the monitor's scale, in one Dear ImGui atlas. The atlas
// holds only the characters of the lines drawn so far and is rebuilt when a line
// brings new ones (characters the main face lacks come from fallback faces), so
// any text an outside party sends can be shown without loading whole scripts up
// front. Widths come from the faces themselves, so a text is measured and cut to
// its line before its characters are in the atlas: only what is shown is
// rasterised. Which face draws a character, and its width, is found once per
// character and kept.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

  // Before the layout: the text sizes of the tree at this scale. Builds the atlas
  // only when the text is drawn with Dear ImGui's built-in face, whose widths come
  // from the atlas. True when the atlas was rebuilt.
  bool prepare(const Element& root, float default_text_size, float scale);
  // After the layout: makes the atlas hold every character of the lines laid out,
  // at the sizes and scale of the last call above. True when it was rebuilt.
  bool prepare(const Layout& layout);
  // Builds the atlas now, if anything noted since the last build is missing from it:
  // the sizes and scale of the first call above and the characters every atlas
  // holds, before any layout. A layout whose lines need no other character then
  // finds it ready. True when it was rebuilt.
  bool build();

  [[nodiscard]] ImFontAtlas& atlas() { return *atlas_; }
  // The font for a text size in logical pixels; its FontSize is the height from
  // ascent to descent in physical pixels.
  [[nodiscard]] ImFont* font(float size) const;
  [[nodiscard]] float scale() const { return scale_; }
  // Logical width of one character, as the atlas draws it once it holds it.
  [[nodiscard]] float advance(char32_t character, float size) const override;
  // Logical width of a text's characters side by side, as they stand.
  [[nodiscard]] float width(std::string_view text, float size) const;
  // The text as the atlas spells it: characters it cannot hold directly replaced
  // by their slots. Returns `text` itself when there are none, else `storage`.
  [[nodiscard]] std::string_view atlas_text(std::string_view text, std::string& storage) const;

 private:
  struct Face;
  struct SizedFont {
    float size;
    ImFont* font;
  };

  // What the last build drew with.
  enum class Built { faces, main_face_only, built_in_face };

  void note_character(char32_t c);
  void note_size(float size);
  int face_index_for(char32_t c) const;
  [[nodiscard]] float em_advance(char32_t c) const;
  [[nodiscard]] std::optional<float> glyph_em_advance(char32_t c) const;
  [[nodiscard]] bool measures_from_atlas() const { return faces_.empty() || built_from_ == Built::built_in_face; }
  void rebuild();
  [[nodiscard]] bool build_from_faces(bool with_fallbacks);

  std::unique_ptr<FontLookup> lookup_;
  std::unique_ptr<ImFontAtlas> atlas_;
  // Found while texts are measured, which reads them only: faces are added and
  // the choices kept as characters first come.
  mutable std::vector<Face> faces_;               // [0] is the sans-serif face
  mutable std::vector<std::int16_t> face_of_;    // per BMP character: -2 unknown, -1 none, else index into faces_
  mutable std::unordered_map<char32_t, float> em_advance_of_;  // in ems of the text size
  std::vector<bool> wanted_chars_;        // per BMP character
  std::vector<float> sizes_;              // logical sizes in the atlas
  std::vector<char32_t> slot_characters_;  // by slot
  std::unordered_map<char32_t, ImWchar> slot_of_;
  mutable std::unordered_map<char32_t, std::int16_t> face_of_slot_character_;
  std::vector<SizedFont> fonts_;
  std::vector<ImVector<ImWchar>> ranges_;  // must outlive the atlas build
  float scale_ = 0;
  bool stale_ = true;  // the atlas lacks a size, the scale or a character noted since it was built
  Built built_from_ = Built::faces;
};

// Decodes UTF-8; each ill-formed sequence gives U+FFFD.
void for_each_code_point(std::string_view text, const std::function<void(char32_t)>& visit);

}  // namespace toolkit
