// The quoted form of texts and paths in log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "handoff/quoted.hpp"

namespace {

using quorvane::handoff::quoted_path;
using quorvane::handoff::quoted_text;

TEST(QuotedForm, Texts) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "/tmp/Quorvane_Extracted", R"("/tmp/Quorvane_Extracted")"},
      {"backslashes doubled", R"(C:\Temp\Quorvane_Extracted)", R"("C:\\Temp\\Quorvane_Extracted")"},
      {"quotes", R"(say "hi" 'there')", R"("say \"hi\" 'there'")"},
      {"named escapes", std::string("a\tb\rc\nd\0e", 9), R"("a\tb\rc\nd\0e")"},
      {"other controls", "\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"printable beyond ASCII kept", "\u00FCber \u20AC \U0001F600", "\"\u00FCber \u20AC \U0001F600\""},
      {"spaces other than the space", "a\u00A0b\u3000c\u2028d", R"("a\u{a0}b\u{3000}c\u{2028}d")"},
      {"format and private use", "\u200B\u202E\uE000\U000F0000", R"("\u{200b}\u{202e}\u{e000}\u{f0000}")"},
      {"combining marks", "e\u0301\u20DD", R"("e\u{301}\u{20dd}")"},
      {"unassigned", "\u0378\U0001FFFE", R"("\u{378}\u{1fffe}")"},
      {"bytes that form no character", "a\xFF" "b\xE2\x82" "c\xED\xA0\x80", R"("a\u{ff}b\u{e2}\u{82}c\u{ed}\u{a0}\u{80}")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_text(c.text), c.quoted);
  }
}

// A path shows what it holds natively: bytes on POSIX, UTF-16 code units on Windows,
// where a lone surrogate forms no character.
TEST(QuotedForm, PathsAreQuotedInTheirNativeForm) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    EXPECT_EQ(quoted_path("/tmp/we\\ird \"x\"\t\xFF/Quorvane_Update.zip"),
              R"("/tmp/we\\ird \"x\"\t\u{ff}/Quorvane_Update.zip")");
  } else {
    EXPECT_EQ(quoted_path(std::wstring(L"C:\\Temp\\a\xD800z\u00FC")), "\"C:\\\\Temp\\\\a\\u{d800}z\u00FC\"");
  }
}

}  // namespace
