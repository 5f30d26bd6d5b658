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

class FontconfigLookup final : public FontLookup {
 public:
  explicit FontconfigLookup(FcConfig* config) : config_(config) {}
  ~FontconfigLookup() override {
    if (main_charset_) FcCharSetDestroy(main_charset_);
    for (auto& known : fallbacks_) FcCharSetDestroy(known.charset);
    FcConfigDestroy(config_);
  }
  FontconfigLookup(const FontconfigLookup&) = delete;
  FontconfigLookup& operator=(const FontconfigLookup&) = delete;

  std::optional<FontFace> sans_serif() override {
    if (!looked_up_) look_up_main();
    return main_;
  }

  bool sans_serif_covers(char32_t character) override {
    if (!looked_up_) look_up_main();
    return main_charset_ && FcCharSetHasChar(main_charset_, character);
  }

  std::optional<FontFace> fallback_for(char32_t character) override {
    // A face found before usually holds the neighbours of what it was found for
    // (the rest of a script), and sorting every font costs far more than this.
    for (const auto& known : fallbacks_)
      if (FcCharSetHasChar(known.charset, character)) return known.face;
    FcPattern* pattern = sans_serif_pattern();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    std::optional<FontFace> found;
    // The sorted list rather than the single best match: the best match by family
    // need not hold the character at all.
    if (FcFontSet* fonts = FcFontSort(config_, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < fonts->nfont && !found; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
        if (!FcCharSetHasChar(charset, character) || !readable_format(fonts->fonts[i])) continue;
        found = face_of(fonts->fonts[i]);
        if (found) fallbacks_.push_back({*found, FcCharSetCopy(charset)});
      }
      FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
    return found;
  }

 private:
  static FcPattern* sans_serif_pattern() {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
  }

  void look_up_main() {
    looked_up_ = true;
    FcPattern* pattern = sans_serif_pattern();
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The best match the rasteriser can read: where sans-serif resolves to a
    // bitmap or Type 1 face, the next outline face in the system's order.
    if (FcFontSet* fonts = FcFontSort(config_, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < fonts->nfont && !main_; ++i) {
        if (!readable_format(fonts->fonts[i])) continue;
        main_ = face_of(fonts->fonts[i]);
        FcCharSet* charset = nullptr;
        if (main_ && FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
          main_charset_ = FcCharSetCopy(charset);
      }
      FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
  }

  FcConfig* config_;
  bool looked_up_ = false;
  std::optional<FontFace> main_;
  FcCharSet* main_charset_ = nullptr;
  struct KnownFallback {
    FontFace face;
    FcCharSet* charset;
  };
  std::vector<KnownFallback> fallbacks_;
};

}  // namespace

std::unique_ptr<FontLookup> make_system_font_lookup() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return nullptr;
  return std::make_unique<FontconfigLookup>(config);
}

}  // namespace toolkit
