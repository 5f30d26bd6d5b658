// The fonts when the system's are missing or broken: the screen still gets a
// face to draw and measure with.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "support/glyphs.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/layout.hpp"

namespace {

// Says what the test tells it to, like a font configuration pointing at bad files.
class FixedLookup final : public toolkit::FontLookup {
 public:
  FixedLookup(std::optional<toolkit::FontFace> main, std::optional<toolkit::FontFace> fallback)
      : main_(std::move(main)), fallback_(std::move(fallback)) {}
  std::optional<toolkit::FontFace> sans_serif() override { return main_; }
  bool sans_serif_covers(char32_t c) override { return c < 0x100; }
  std::optional<toolkit::FontFace> fallback_for(char32_t) override { return fallback_; }

 private:
  std::optional<toolkit::FontFace> main_, fallback_;
};

toolkit::Element tree_with(std::string text, float size = 20) { return {toolkit::Text{std::move(text), size, {}}}; }

// One frame's preparation, as the renderer makes it: sizes, layout, the lines'
// characters. True when the atlas was rebuilt.
bool show(toolkit::FontSet& fonts, const toolkit::Element& tree, float scale = 1) {
  const bool sized = fonts.prepare(tree, 16, scale);
  const toolkit::Layout layout = toolkit::lay_out(tree, {1024 / scale, 768 / scale}, fonts, 16);
  return fonts.prepare(layout) || sized;
}

TEST(FontSet, BuiltInFaceWhenTheSystemHasNoneToOffer) {
  const std::string not_a_font = std::string(TEST_SOURCE_DIR) + "/font_set_test.cpp";
  struct Case {
    const char* name;
    std::unique_ptr<toolkit::FontLookup> lookup;
  } cases[] = {
      {"no font configuration", nullptr},
      {"no sans-serif match", std::make_unique<FixedLookup>(std::nullopt, std::nullopt)},
      {"match is not a font file", std::make_unique<FixedLookup>(toolkit::FontFace{not_a_font, 0}, std::nullopt)},
      {"match does not exist", std::make_unique<FixedLookup>(toolkit::FontFace{"/nonexistent/font.ttf", 0}, std::nullopt)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::FontSet fonts(std::move(c.lookup));
    EXPECT_TRUE(show(fonts, tree_with("Quorvane")));
    EXPECT_TRUE(fonts.atlas().IsBuilt());
    EXPECT_GT(fonts.width("Quorvane", 20), 0);
    EXPECT_TRUE(testsupport::has_glyph(fonts, U'Q', 20));
    EXPECT_FALSE(show(fonts, tree_with("Quorvane"))) << "nothing new: no rebuild";
  }
}

TEST(FontSet, BrokenFallbackCostsOnlyItsCharacters) {
  const auto real = toolkit::make_system_font_lookup();
  ASSERT_TRUE(real);
  const auto main = real->sans_serif();
  ASSERT_TRUE(main);
  const std::string not_a_font = std::string(TEST_SOURCE_DIR) + "/font_set_test.cpp";
  toolkit::FontSet fonts(std::make_unique<FixedLookup>(*main, toolkit::FontFace{not_a_font, 0}));
  EXPECT_TRUE(show(fonts, tree_with("v\u65e5")));
  EXPECT_TRUE(testsupport::has_glyph(fonts, U'v', 20));
  EXPECT_FALSE(testsupport::has_glyph(fonts, U'\u65e5', 20));
  EXPECT_GT(fonts.width("v\u65e5", 20), fonts.width("v", 20));  // drawn as a replacement, not dropped
}

TEST(FontSet, RebuildsForNewCharactersSizesAndScale) {
  toolkit::FontSet fonts(toolkit::make_system_font_lookup());
  EXPECT_TRUE(show(fonts, tree_with("1.0")));
  EXPECT_FALSE(show(fonts, tree_with("2.0 \u2022 \u00e9"))) << "within the characters every atlas holds";
  EXPECT_TRUE(show(fonts, tree_with("\u041f\u0440\u0438")));
  EXPECT_TRUE(testsupport::has_glyph(fonts, U'\u041f', 20));
  EXPECT_TRUE(show(fonts, tree_with("x", 33)));
  const float width_at_1 = fonts.width("Quorvane", 20);
  EXPECT_TRUE(show(fonts, tree_with("x"), 2));
  EXPECT_NEAR(fonts.width("Quorvane", 20), width_at_1, 1.0f) << "widths stay logical at any scale";
}

TEST(FontSet, CharactersBeyondTheAtlasGetSlotsOfTheirOwn) {
  toolkit::FontSet fonts(toolkit::make_system_font_lookup());
  // A real private-use character must not share a slot with the character that
  // took the first one.
  EXPECT_TRUE(show(fonts, tree_with("\U0001D400 \uE000 \U0001D400")));
  std::string storage;
  const std::string_view shown = fonts.atlas_text("\U0001D400\uE000", storage);
  ASSERT_EQ(shown.size(), 6u);  // two 3-byte characters
  EXPECT_NE(shown.substr(0, 3), shown.substr(3, 3));
  EXPECT_TRUE(testsupport::has_glyph(fonts, U'\U0001D400', 20));
  // Plain text is passed through untouched, without a copy.
  const std::string_view plain = "Quorvane 1.0";
  EXPECT_EQ(fonts.atlas_text(plain, storage).data(), plain.data());
  EXPECT_FALSE(show(fonts, tree_with("\U0001D400"))) << "slot already there";
}

// Every character is found as the font's own glyph, or else as the fallback glyph,
// and measured as the glyph found: the lookup tables the atlas keeps, however short,
// never lose a glyph. Screens with plain text, with a slot, and with characters of
// other faces.
TEST(FontSet, EveryCharacterFindsItsOwnGlyphOrTheFallback) {
  for (const char* text : {"Quorvane 1.0 \u2026", "\U0001D400 and \uE000", "\u4E2D\u6587 \u0915 \uFFFD"}) {
    SCOPED_TRACE(text);
    toolkit::FontSet fonts(toolkit::make_system_font_lookup());
    show(fonts, tree_with(text));
    for (ImFont* font : fonts.atlas().Fonts) {
      ASSERT_NE(font->FallbackGlyph, nullptr);
      std::vector<const ImFontGlyph*> own(0x10000, nullptr);
      for (const ImFontGlyph& glyph : font->Glyphs) own[glyph.Codepoint] = &glyph;
      for (unsigned c = 1; c <= 0xFFFF; ++c) {
        const ImFontGlyph* expected = own[c] != nullptr ? own[c] : font->FallbackGlyph;
        const ImFontGlyph* found = font->FindGlyph(static_cast<ImWchar>(c));
        ASSERT_EQ(found, expected) << "U+" << std::hex << c;
        ASSERT_EQ(font->GetCharAdvance(static_cast<ImWchar>(c)), expected->AdvanceX) << "U+" << std::hex << c;
      }
    }
  }
}

// Texts are measured from the faces before their glyphs are in the atlas; once they
// are, Dear ImGui draws them exactly that wide, or a cut line would overflow its box.
TEST(FontSet, WidthsMeasuredFromTheFacesAreTheWidthsDrawn) {
  const std::string text = "Quorvane 4.0.1 \u00e9\u041f\u65e5\U0001D400\u0301 \uFFFD\u2026";
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    toolkit::FontSet fonts(toolkit::make_system_font_lookup());
    const float measured = fonts.width(text, 20);
    show(fonts, tree_with(text), scale);
    const ImFont* font = fonts.font(20);
    ASSERT_NE(font, nullptr);
    std::string storage;
    const std::string_view drawn = fonts.atlas_text(text, storage);
    const float drawn_width =
        font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, drawn.data(), drawn.data() + drawn.size()).x / scale;
    EXPECT_NEAR(measured, drawn_width, 0.5f);
    EXPECT_GT(measured, 100);
  }
}

}  // namespace
