// Font lookup through fontconfig, as every other desktop program on the system
// resolves "sans-serif", so the screen follows the user's font configuration.
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <vector>

#include "toolkit/font_lookup.hpp"

namespace toolkit {

namespace {

// Only outline formats the rasteriser reads; bitmap and Type 1 faces would be
// matched on some systems and then fail to load.
bool readable_format(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const char* f = reinterpret_cast<const char*>(format);
  return std::strcmp(f, "TrueType") == 0 || std::strcmp(f, "CFF") == 0;
}

std::optional<FontFace> face_of(FcPattern* font) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  return FontFace{reinterpret_cast<const char*>(file), index};
}

// The system's faces in its order of preference for sans-serif, sorted once: the
// first that holds a character is the face fontconfig's own match for that
// character would give (a font's coverage ranks above its family there), without
// sorting every installed font again for each character, which with a thousand
// fonts installed costs a quarter of a millisecond a character.
class FontconfigLookup final : public FontLookup {
 public:
  explicit FontconfigLookup(FcConfig* config) : config_(config) {}
  ~FontconfigLookup() override {
    for (auto& candidate : candidates_) FcCharSetDestroy(candidate.charset);
    if (any_) FcCharSetDestroy(any_);
    FcConfigDestroy(config_);
  }
  FontconfigLookup(const FontconfigLookup&) = delete;
  FontconfigLookup& operator=(const FontconfigLookup&) = delete;

  std::optional<FontFace> sans_serif() override {
    sort_faces();
    if (candidates_.empty()) return std::nullopt;
    return candidates_.front().face;
  }

  bool sans_serif_covers(char32_t character) override {
    sort_faces();
    return !candidates_.empty() && FcCharSetHasChar(candidates_.front().charset, character);
  }

  std::optional<FontFace> fallback_for(char32_t character) override {
    sort_faces();
    if (candidates_.size() < 2) return std::nullopt;
    // What no face holds is answered without walking them all.
    if (!any_) {
      any_ = FcCharSetCreate();
      for (std::size_t i = 1; i < candidates_.size(); ++i) FcCharSetMerge(any_, candidates_[i].charset, nullptr);
    }
    if (!FcCharSetHasChar(any_, character)) return std::nullopt;
    for (std::size_t i = 1; i < candidates_.size(); ++i)
      if (FcCharSetHasChar(candidates_[i].charset, character)) return candidates_[i].face;
    return std::nullopt;
  }

 private:
  void sort_faces() {
    if (sorted_) return;
    sorted_ = true;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Where sans-serif resolves to a bitmap or Type 1 face, the main face is the
    // next outline face in the system's order.
    if (FcFontSet* fonts = FcFontSort(config_, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < fonts->nfont; ++i) {
        FcCharSet* charset = nullptr;
        if (!readable_format(fonts->fonts[i]) ||
            FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
          continue;
        if (auto face = face_of(fonts->fonts[i])) candidates_.push_back({std::move(*face), FcCharSetCopy(charset)});
      }
      FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
  }

  struct Candidate {
    FontFace face;
    FcCharSet* charset;
  };

  FcConfig* config_;
  bool sorted_ = false;
  std::vector<Candidate> candidates_;  // [0] is the sans-serif face
  FcCharSet* any_ = nullptr;           // every character of the faces after it
};

}  // namespace

std::unique_ptr<FontLookup> make_system_font_lookup() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return nullptr;
  return std::make_unique<FontconfigLookup>(config);
}

}  // namespace toolkit
