#include "toolkit/font_set.hpp"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/mapped_file.hpp"
#include "platform/utf8.hpp"

namespace toolkit {

namespace {

// Dear ImGui is built with 16-bit characters. Characters beyond the Basic
// Multilingual Plane are given a slot in the Private Use Area instead, whose glyph
// is rasterised here into the atlas; texts are rewritten to the slots before they
// are measured or drawn. Real private-use characters go through slots too, so a
// slot never stands for two characters.
constexpr char32_t last_atlas_character = 0xFFFF;
constexpr char32_t first_slot = 0xE000;
constexpr char32_t last_slot = 0xF8FF;
constexpr std::int16_t face_unknown = -2;
constexpr std::int16_t face_none = -1;

// Characters every atlas holds, so that ordinary texts never force a rebuild.
constexpr char32_t base_ranges[][2] = {{0x20, 0x7E}, {0xA0, 0xFF}, {0x2022, 0x2022}, {0x2026, 0x2026}, {0xFFFD, 0xFFFD}};

bool needs_slot(char32_t c) { return c > last_atlas_character || (c >= first_slot && c <= last_slot); }

// Lead bytes of the UTF-8 forms that may need a slot: 4-byte sequences and U+E000..U+F8FF.
bool may_hold_slot_characters(std::string_view text) {
  for (unsigned char b : text)
    if (b == 0xEE || b == 0xEF || b >= 0xF0) return true;
  return false;
}

// Dear ImGui's lookup tables run from 0 to a font's highest character: six bytes a
// character, and every font holds U+FFFD, so 393 KB for each size. A character past
// the tables is drawn and measured as the font's fallback glyph, which is U+FFFD:
// the tables are cut after the highest other character, and every lookup gives
// what it gave before.
void trim_lookup_tables(ImFontAtlas& atlas) {
  for (ImFont* font : atlas.Fonts) {
    if (font->FallbackGlyph == nullptr) continue;
    int highest = 0;
    for (const ImFontGlyph& glyph : font->Glyphs)
      if (glyph.Codepoint != font->FallbackChar) highest = std::max(highest, static_cast<int>(glyph.Codepoint));
    const int size = highest + 1;
    if (size >= font->IndexLookup.Size) continue;
    ImVector<float> advances;
    advances.reserve(size);
    advances.resize(size);
    std::copy_n(font->IndexAdvanceX.Data, size, advances.Data);
    ImVector<ImWchar> lookup;
    lookup.reserve(size);
    lookup.resize(size);
    std::copy_n(font->IndexLookup.Data, size, lookup.Data);
    font->IndexAdvanceX.swap(advances);
    font->IndexLookup.swap(lookup);
  }
}

}  // namespace

struct FontSet::Face {
  FontFace face;
  // Mapped, not read: the atlas touches a few of its pages, and those are shared with
  // the system's cache.
  platform::MappedFile file;
  // The file's bytes, which stay put when a Face moves. Non-const only because Dear
  // ImGui's interface asks so; nothing writes them.
  unsigned char* data = nullptr;
  std::size_t size = 0;
  stbtt_fontinfo info{};  // points into `data`
  // Text sizes are em sizes, as in every other text system; Dear ImGui sizes a
  // font by its ascent-to-descent height, which is this many ems.
  float height_per_em = 1;
  bool usable = false;

  explicit Face(FontFace f) : face(std::move(f)) {
    auto mapped = platform::MappedFile::open(face.path);
    if (!mapped || mapped->bytes().empty()) return;
    file = std::move(mapped).value();
    data = const_cast<unsigned char*>(file.bytes().data());
    size = file.bytes().size();
    // A file too large for the rasteriser's offsets is no face.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
    const int offset = stbtt_GetFontOffsetForIndex(data, face.index);
    if (offset < 0 || !stbtt_InitFont(&info, data, offset)) return;
    const float per_pixel_height = stbtt_ScaleForPixelHeight(&info, 1.0f);
    const float per_em = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
    if (!(per_pixel_height > 0) || !(per_em > 0)) return;
    height_per_em = per_em / per_pixel_height;
    usable = true;
  }
};

void for_each_code_point(std::string_view text, const std::function<void(char32_t)>& visit) {
  for (std::size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::decode_utf8_step(text, at);
    visit(step.valid ? step.code_point : replacement_character);
    at += step.length;
  }
}

FontSet::FontSet(std::unique_ptr<FontLookup> lookup)
    : lookup_(std::move(lookup)),
      atlas_(std::make_unique<ImFontAtlas>()),
      face_of_(last_atlas_character + 1, face_unknown),
      wanted_chars_(last_atlas_character + 1, false) {
  if (lookup_) {
    if (auto main = lookup_->sans_serif()) {
      faces_.emplace_back(*main);
      if (!faces_.front().usable) faces_.clear();
    }
  }
  for (const auto& range : base_ranges)
    for (char32_t c = range[0]; c <= range[1]; ++c) wanted_chars_[c] = true;
}

FontSet::~FontSet() = default;

void FontSet::note_character(char32_t c) {
  if (needs_slot(c)) {
    if (slot_of_.count(c) || slot_characters_.size() > last_slot - first_slot) return;
    slot_of_.emplace(c, static_cast<ImWchar>(first_slot + slot_characters_.size()));
    slot_characters_.push_back(c);
    stale_ = true;
    return;
  }
  if (!wanted_chars_[c]) {
    wanted_chars_[c] = true;
    stale_ = true;
  }
}

void FontSet::note_size(float size) {
  if (std::find(sizes_.begin(), sizes_.end(), size) != sizes_.end()) return;
  sizes_.push_back(size);
  stale_ = true;
}

bool FontSet::prepare(const Element& root, float default_text_size, float scale) {
  if (scale != scale_) {
    scale_ = scale;
    stale_ = true;
  }
  for_each_element(root, [&](const Element& element) {
    if (const auto* text = std::get_if<Text>(&element.node)) note_size(text_size(*text, default_text_size));
  });
  if (sizes_.empty()) note_size(default_text_size);
  if (!stale_ || !measures_from_atlas()) return false;
  rebuild();
  return true;
}

bool FontSet::prepare(const Layout& layout) {
  for (const LayoutNode& node : layout.nodes)
    if (std::holds_alternative<Text>(node.element->node)) for_each_code_point(node.line, [&](char32_t c) { note_character(c); });
  if (!stale_) return false;
  rebuild();
  return true;
}

bool FontSet::build() {
  if (!stale_) return false;
  rebuild();
  return true;
}

int FontSet::face_index_for(char32_t c) const {
  std::int16_t& known_face =
      c <= last_atlas_character ? face_of_[c] : face_of_slot_character_.try_emplace(c, face_unknown).first->second;
  if (known_face != face_unknown) return known_face;
  std::int16_t index = face_none;
  if (!faces_.empty() && lookup_) {
    if (lookup_->sans_serif_covers(c)) {
      index = 0;
    } else if (auto fallback = lookup_->fallback_for(c)) {
      auto known = std::find_if(faces_.begin(), faces_.end(), [&](const Face& f) { return f.face == *fallback; });
      if (known == faces_.end()) {
        faces_.emplace_back(*fallback);
        known = faces_.end() - 1;
      }
      if (known->usable) index = static_cast<std::int16_t>(known - faces_.begin());
    }
  }
  known_face = index;
  return index;
}

void FontSet::rebuild() {
  stale_ = false;
  const Built before = built_from_;
  // A face that the rasteriser rejects only at build time costs its glyphs, not
  // the screen: first without fallbacks, then Dear ImGui's built-in face.
  if (!faces_.empty() && build_from_faces(true))
    built_from_ = Built::faces;
  else if (!faces_.empty() && build_from_faces(false))
    built_from_ = Built::main_face_only;
  else
    built_from_ = Built::built_in_face;
  // Widths were taken from faces the atlas may no longer draw with.
  if (built_from_ != before) em_advance_of_.clear();
  if (built_from_ != Built::built_in_face) return;
  atlas_->Clear();
  fonts_.clear();
  for (float size : sizes_) {
    ImFontConfig config;
    config.SizePixels = size * scale_;
    fonts_.push_back({size, atlas_->AddFontDefault(&config)});
  }
  atlas_->Build();
  trim_lookup_tables(*atlas_);
}

bool FontSet::build_from_faces(bool with_fallbacks) {
  atlas_->Clear();
  fonts_.clear();
  ranges_.clear();

  // Find every face first: faces_ must not grow once the atlas refers to them.
  for (char32_t c : slot_characters_) (void)face_index_for(c);

  // Which face draws each wanted character, as ranges per face.
  std::vector<ImFontGlyphRangesBuilder> builders;
  for (char32_t c = 0; c <= last_atlas_character; ++c) {
    if (!wanted_chars_[c]) continue;
    const int face = face_index_for(c);
    if (face < 0 || (face > 0 && !with_fallbacks)) continue;
    if (builders.size() <= static_cast<std::size_t>(face)) builders.resize(static_cast<std::size_t>(face) + 1);
    builders[static_cast<std::size_t>(face)].AddChar(static_cast<ImWchar>(c));
  }
  builders.resize(faces_.size());
  ranges_.resize(faces_.size());
  for (std::size_t i = 0; i < faces_.size(); ++i) builders[i].BuildRanges(&ranges_[i]);

  struct SlotGlyph {
    int rect;
    std::size_t face;
    int glyph;
    float scale;
    int x0, y0;
  };
  std::vector<SlotGlyph> slot_glyphs;
  for (float size : sizes_) {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      Face& face = faces_[i];
      // Fallback faces only where they draw something; the main face always,
      // as the font the merged ones join.
      if (i != 0 && (!face.usable || ranges_[i].Size <= 1)) continue;
      ImFontConfig config;
      // Dear ImGui copies a face's whole file for every font it is not given to own:
      // one copy for each size. Handed over as its own, nothing is copied; it is then
      // told it does not own the bytes after all, so that it never frees them: they
      // are the face's, which outlives every build of the atlas.
      config.FontDataOwnedByAtlas = true;
      config.FontNo = face.face.index;
      config.MergeMode = i != 0;
      ImFont* font = atlas_->AddFontFromMemoryTTF(face.data, static_cast<int>(face.size),
                                                  size * scale_ * face.height_per_em, &config, ranges_[i].Data);
      atlas_->ConfigData.back().FontDataOwnedByAtlas = false;
      if (i == 0) fonts_.push_back({size, font});
    }

    // Slot glyphs, placed as Dear ImGui places its own: the top of the line is the
    // main face's ascent, rounded as Dear ImGui rounds it, above the baseline.
    const Face& main = faces_.front();
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&main.info, &ascent, &descent, &gap);
    const float line_top = std::floor(static_cast<float>(ascent) * stbtt_ScaleForMappingEmToPixels(&main.info, size * scale_) + 1);
    for (std::size_t slot = 0; slot < slot_characters_.size(); ++slot) {
      const char32_t c = slot_characters_[slot];
      const int face_index = face_index_for(c);
      if (face_index < 0 || (face_index > 0 && !with_fallbacks)) continue;
      const Face& face = faces_[static_cast<std::size_t>(face_index)];
      const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
      if (glyph == 0) continue;
      const float glyph_scale = stbtt_ScaleForMappingEmToPixels(&face.info, size * scale_);
      int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
      stbtt_GetGlyphBitmapBox(&face.info, glyph, glyph_scale, glyph_scale, &x0, &y0, &x1, &y1);
      const int rect = atlas_->AddCustomRectFontGlyph(
          fonts_.back().font, static_cast<ImWchar>(first_slot + slot), std::max(x1 - x0, 1), std::max(y1 - y0, 1),
          static_cast<float>(advance) * glyph_scale, ImVec2(static_cast<float>(x0), line_top + static_cast<float>(y0)));
      slot_glyphs.push_back({rect, static_cast<std::size_t>(face_index), glyph, glyph_scale, x0, y0});
    }
  }
  if (!atlas_->Build()) return false;
  trim_lookup_tables(*atlas_);
  // The atlas is one byte of coverage per pixel, which is what the canvas samples.
  for (const auto& g : slot_glyphs) {
    const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(g.rect);
    unsigned char* at = atlas_->TexPixelsAlpha8 + r->Y * atlas_->TexWidth + r->X;
    stbtt_MakeGlyphBitmap(&faces_[g.face].info, at, r->Width, r->Height, atlas_->TexWidth, g.scale, g.scale, g.glyph);
  }
  return true;
}

std::string_view FontSet::atlas_text(std::string_view text, std::string& storage) const {
  if (slot_characters_.empty() || !may_hold_slot_characters(text)) return text;
  storage.clear();
  for_each_code_point(text, [&](char32_t c) {
    if (needs_slot(c)) {
      const auto slot = slot_of_.find(c);
      c = slot != slot_of_.end() ? slot->second : replacement_character;
    }
    platform::append_utf8(storage, c);
  });
  return storage;
}

ImFont* FontSet::font(float size) const {
  const SizedFont* best = nullptr;
  for (const auto& f : fonts_)
    if (!best || std::abs(f.size - size) < std::abs(best->size - size)) best = &f;
  return best ? best->font : nullptr;
}

std::optional<float> FontSet::glyph_em_advance(char32_t c) const {
  const int index = face_index_for(c);
  if (index < 0 || (index > 0 && built_from_ == Built::main_face_only)) return std::nullopt;
  const Face& face = faces_[static_cast<std::size_t>(index)];
  const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
  if (glyph == 0) return std::nullopt;  // Dear ImGui leaves such characters out of the atlas
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
  return static_cast<float>(advance) * stbtt_ScaleForMappingEmToPixels(&face.info, 1.0f);
}

float FontSet::em_advance(char32_t c) const {
  if (const auto known = em_advance_of_.find(c); known != em_advance_of_.end()) return known->second;
  // A character the atlas lacks is drawn as Dear ImGui's fallback: U+FFFD, else '?'.
  std::optional<float> em = glyph_em_advance(c);
  if (!em) em = glyph_em_advance(replacement_character);
  if (!em) em = glyph_em_advance(U'?');
  return em_advance_of_[c] = em.value_or(0.0f);
}

float FontSet::advance(char32_t character, float size) const {
  if (!measures_from_atlas()) return em_advance(character) * size;
  const ImFont* f = font(size);
  if (!f || f->FontSize <= 0) return 0;
  // The built-in face holds no character that needs a slot.
  const ImWchar c = needs_slot(character) ? static_cast<ImWchar>(replacement_character) : static_cast<ImWchar>(character);
  return f->GetCharAdvance(c) * size / f->FontSize;
}

float FontSet::width(std::string_view text, float size) const {
  float width = 0;
  for_each_code_point(text, [&](char32_t c) { width += advance(c, size); });
  return width;
}

}  // namespace toolkit
