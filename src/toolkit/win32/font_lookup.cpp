// Font lookup on Windows through DirectWrite's system font collection: the family
// the system uses for its own message texts (Segoe UI on current Windows), its
// regular face's file, and which characters a face holds.
#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/utf16.hpp"
#include "toolkit/font_lookup.hpp"

namespace toolkit {
namespace {

// Families tried, in order, when the message font is not one DirectWrite knows (it
// may be an alias such as "MS Shell Dlg").
constexpr std::array sans_serif_families{L"Segoe UI", L"Tahoma", L"Microsoft Sans Serif", L"Arial", L"DejaVu Sans",
                                         L"Liberation Sans"};

// Families tried, in order, for a character the message font lacks, before the
// rest of the system's families.
constexpr std::array preferred_fallbacks{L"Segoe UI Symbol", L"Segoe UI Emoji", L"Segoe UI Historic", L"Nirmala UI",
                                         L"Microsoft YaHei", L"Yu Gothic", L"Malgun Gothic", L"Arial Unicode MS"};

using platform::win32::Com;

std::wstring message_font_family() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return L"Segoe UI";
  return metrics.lfMessageFont.lfFaceName;
}

// The file behind a face, when it is a local file (the system's fonts are).
std::optional<FontFace> file_of(IDWriteFont* font) {
  Com<IDWriteFontFace> face;
  if (FAILED(font->CreateFontFace(face.put()))) return std::nullopt;
  UINT32 count = 0;
  if (FAILED(face->GetFiles(&count, nullptr)) || count == 0) return std::nullopt;
  Com<IDWriteFontFile> file;
  count = 1;
  if (FAILED(face->GetFiles(&count, file.put()))) return std::nullopt;
  const void* key = nullptr;
  UINT32 key_size = 0;
  Com<IDWriteFontFileLoader> loader;
  Com<IDWriteLocalFontFileLoader> local;
  if (FAILED(file->GetReferenceKey(&key, &key_size)) || FAILED(file->GetLoader(loader.put())) ||
      FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), reinterpret_cast<void**>(local.put()))))
    return std::nullopt;
  UINT32 length = 0;
  if (FAILED(local->GetFilePathLengthFromKey(key, key_size, &length))) return std::nullopt;
  std::wstring path(length + 1, L'\0');
  if (FAILED(local->GetFilePathFromKey(key, key_size, path.data(), length + 1))) return std::nullopt;
  path.resize(length);
  return FontFace{platform::win32::utf16_to_utf8_lossy(path), static_cast<int>(face->GetIndex())};
}

class DirectWriteLookup final : public FontLookup {
 public:
  DirectWriteLookup() {
    if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(factory_.put()))))
      factory_->GetSystemFontCollection(collection_.put(), FALSE);
  }

  [[nodiscard]] bool usable() const { return static_cast<bool>(collection_); }

  std::optional<FontFace> sans_serif() override {
    look_up_main();
    return main_face_;
  }

  bool sans_serif_covers(char32_t character) override {
    look_up_main();
    return main_font_ && covers(main_font_.get(), character);
  }

  std::optional<FontFace> fallback_for(char32_t character) override {
    list_fallbacks();
    for (const auto& fallback : fallbacks_)
      if (covers(fallback.font.get(), character)) return fallback.face;
    return std::nullopt;
  }

 private:
  static bool covers(IDWriteFont* font, char32_t character) {
    BOOL exists = FALSE;
    return SUCCEEDED(font->HasCharacter(character, &exists)) && exists;
  }

  // The regular faces to fall back on, in the order they are tried: the preferred
  // families, then every other family of the system. Listed once: going through
  // every family for each character a text brings costs far more than asking
  // each listed face whether it holds it.
  void list_fallbacks() {
    if (listed_) return;
    listed_ = true;
    std::vector<UINT32> order;
    for (const wchar_t* family : preferred_fallbacks) {
      UINT32 index = 0;
      BOOL exists = FALSE;
      if (SUCCEEDED(collection_->FindFamilyName(family, &index, &exists)) && exists) order.push_back(index);
    }
    const UINT32 families = collection_->GetFontFamilyCount();
    for (UINT32 index = 0; index < families; ++index)
      if (std::find(order.begin(), order.end(), index) == order.end()) order.push_back(index);
    for (const UINT32 index : order) {
      Com<IDWriteFontFamily> family;
      Com<IDWriteFont> font;
      if (FAILED(collection_->GetFontFamily(index, family.put())) ||
          FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                              DWRITE_FONT_STYLE_NORMAL, font.put())) ||
          font->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE)
        continue;
      if (auto face = file_of(font.get())) fallbacks_.push_back({std::move(font), std::move(*face)});
    }
  }

  void look_up_main() {
    if (looked_up_) return;
    looked_up_ = true;
    const std::wstring message_family = message_font_family();
    std::vector<const wchar_t*> candidates{message_family.c_str()};
    candidates.insert(candidates.end(), sans_serif_families.begin(), sans_serif_families.end());
    for (const wchar_t* name : candidates) {
      UINT32 index = 0;
      BOOL exists = FALSE;
      Com<IDWriteFontFamily> family;
      Com<IDWriteFont> font;
      if (FAILED(collection_->FindFamilyName(name, &index, &exists)) || !exists ||
          FAILED(collection_->GetFontFamily(index, family.put())) ||
          FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                              DWRITE_FONT_STYLE_NORMAL, font.put())))
        continue;
      if (auto face = file_of(font.get())) {
        main_face_ = std::move(face);
        main_font_ = std::move(font);
        return;
      }
    }
  }

  Com<IDWriteFactory> factory_;
  Com<IDWriteFontCollection> collection_;
  Com<IDWriteFont> main_font_;
  std::optional<FontFace> main_face_;
  bool looked_up_ = false;
  struct Fallback {
    Com<IDWriteFont> font;
    FontFace face;
  };
  std::vector<Fallback> fallbacks_;
  bool listed_ = false;
};

}  // namespace

std::unique_ptr<FontLookup> make_system_font_lookup() {
  auto lookup = std::make_unique<DirectWriteLookup>();
  if (!lookup->usable()) return nullptr;
  return lookup;
}

}  // namespace toolkit
