// Font lookup on Windows: the face the system uses for its own message texts (Segoe
// UI on current Windows), found as a file through the registry's font list, and GDI
// for which characters a face holds.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <vector>

#include "toolkit/font_lookup.hpp"

namespace toolkit {
namespace {

constexpr const wchar_t* fonts_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// Faces tried, in order, for a character the message font lacks.
constexpr std::array fallback_faces{L"Segoe UI Symbol", L"Segoe UI Emoji", L"Segoe UI Historic", L"Nirmala UI",
                                    L"Microsoft YaHei", L"Yu Gothic", L"Malgun Gothic", L"Arial Unicode MS",
                                    L"Arial", L"Tahoma"};

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring windows_fonts_folder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\Fonts\\";
}

// The file of a face, from the font lists of the machine and of the user. A value
// is named "<face> (TrueType)", or "<face> & <face> (TrueType)" for a collection,
// whose faces are numbered in that order.
std::optional<FontFace> file_of(std::wstring_view face) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key;
    if (RegOpenKeyExW(root, fonts_key, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::optional<FontFace> found;
    for (DWORD i = 0; !found; ++i) {
      wchar_t name[512];
      wchar_t data[MAX_PATH * 2];
      DWORD name_length = 512, data_size = sizeof data, type = 0;
      const LONG status = RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS || type != REG_SZ) continue;
      std::wstring_view faces(name, name_length);
      if (const auto open = faces.rfind(L" ("); open != std::wstring_view::npos) faces = faces.substr(0, open);
      int index = 0;
      bool match = false;
      while (!faces.empty()) {
        const auto amp = faces.find(L" & ");
        if (equal_ignoring_case(faces.substr(0, amp), face)) {
          match = true;
          break;
        }
        if (amp == std::wstring_view::npos) break;
        faces = faces.substr(amp + 3);
        ++index;
      }
      if (!match) continue;
      std::wstring file(data, wcsnlen(data, data_size / sizeof(wchar_t)));
      // A bare file name lies in the Windows font folder.
      if (file.find(L'\\') == std::wstring::npos && file.find(L'/') == std::wstring::npos) file = windows_fonts_folder() + file;
      if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) found = FontFace{to_utf8(file), index};
    }
    RegCloseKey(key);
    if (found) return found;
  }
  return std::nullopt;
}

// The characters a face holds, as GDI reports them (the Basic Multilingual Plane).
class Coverage {
 public:
  explicit Coverage(std::wstring_view face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfWeight = FW_NORMAL;
    face.copy(wanted.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirectW(&wanted);
    if (dc == nullptr || font == nullptr) {
      if (font) DeleteObject(font);
      if (dc) DeleteDC(dc);
      return;
    }
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t actual[LF_FACESIZE];
    // GDI substitutes another face for a missing one; that one does not count.
    const int actual_length = GetTextFaceW(dc, LF_FACESIZE, actual);
    if (actual_length > 0 && equal_ignoring_case(std::wstring_view(actual, wcsnlen(actual, LF_FACESIZE)), face)) {
      if (const DWORD size = GetFontUnicodeRanges(dc, nullptr); size > 0) {
        std::vector<std::byte> storage(size);
        auto* set = reinterpret_cast<GLYPHSET*>(storage.data());
        set->cbThis = size;
        if (GetFontUnicodeRanges(dc, set) != 0)
          for (DWORD i = 0; i < set->cRanges; ++i)
            ranges_.push_back({set->ranges[i].wcLow, static_cast<char32_t>(set->ranges[i].wcLow + set->ranges[i].cGlyphs)});
        exists_ = true;
      }
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
  }

  [[nodiscard]] bool exists() const { return exists_; }
  [[nodiscard]] bool covers(char32_t c) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [c](const auto& r) { return c >= r.first && c < r.second; });
  }

 private:
  bool exists_ = false;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

std::wstring message_font_face() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return L"Segoe UI";
  return metrics.lfMessageFont.lfFaceName;
}

class WindowsFontLookup final : public FontLookup {
 public:
  std::optional<FontFace> sans_serif() override {
    look_up_main();
    return main_;
  }

  bool sans_serif_covers(char32_t character) override {
    look_up_main();
    return main_coverage_ && main_coverage_->covers(character);
  }

  std::optional<FontFace> fallback_for(char32_t character) override {
    for (const wchar_t* face : fallback_faces) {
      const Coverage coverage(face);
      if (!coverage.exists() || !coverage.covers(character)) continue;
      if (auto file = file_of(face)) return file;
    }
    return std::nullopt;
  }

 private:
  void look_up_main() {
    if (looked_up_) return;
    looked_up_ = true;
    const std::wstring face = message_font_face();
    main_ = file_of(face);
    if (main_) main_coverage_.emplace(face);
  }

  bool looked_up_ = false;
  std::optional<FontFace> main_;
  std::optional<Coverage> main_coverage_;
};

}  // namespace

std::unique_ptr<FontLookup> make_system_font_lookup() { return std::make_unique<WindowsFontLookup>(); }

}  // namespace toolkit
