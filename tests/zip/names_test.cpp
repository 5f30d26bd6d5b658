// Entry names: decoding to text and the test that keeps extraction inside its folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/names.hpp"

namespace {

using quorvane::zip::decode_entry_name;
using quorvane::zip::destination_components;
using quorvane::zip::is_safe_entry_name;

TEST(EntryNames, SafeNameTest) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"x.txt", true},
      {"a/b/c.txt", true},
      {"a/../x.txt", true},
      {"a/b/../../x.txt", true},
      {"./x.txt", true},
      {"a//b", true},
      {"folder/", true},
      {"a\\b.txt", true},
      {"..x", true},
      {"", true},
      {"../x.txt", false},
      {"..", false},
      {"a/../../x.txt", false},
      {"./../x", false},
      {"a\\..\\..\\x", false},  // backslash separates too
      {"/x.txt", false},
      {"\\x.txt", false},
      {"C:x.txt", false},
      {"c:/x.txt", false},
      {"//server/share/x", false},
      {"\\\\?\\C:\\x", false},
      {std::string("x\0y", 3), false},
      // Safe only where "\" separates: elsewhere "a\b\c" is one component, and the ".." climb out.
      {"a\\b\\c/../../../x", false},
      {"a\\b/../x", true},
      {"a\\b\\c/../../x", false},
      // What Windows would misread.
      {"1:x", false},
      {"a/C:x", false},
      {"notes.txt:hidden", false},
      {"CON", false},
      {"con.txt", false},
      {"x/Aux.tar.gz", false},
      {"nul", false},
      {"NUL .txt", false},
      {"a\\prn", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lpt9.txt", false},
      {"CONIN$", false},
      {"conout$.txt", false},
      {"COM\u00B9", false},
      {"name.", false},
      {"name ", false},
      {"dir./x", false},
      {"dir /x", false},
      {"...", false},
      {"tab\t.txt", false},
      {"\x01", false},
      {"x/\x1F", false},
      // Near misses that Windows takes as plain names.
      {"CONSOLE", true},
      {"COM10", true},
      {"COM0", true},
      {"LPT", true},
      {"xcon", true},
      {"con_x.txt", true},
      {".hidden", true},
      {" lead", true},
      {"a.b", true},
      {"\x7F", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_safe_entry_name(c.name), c.safe);
  }
}

// Where a safe name lands: its components as this system reads the name.
TEST(EntryNames, DestinationComponents) {
  struct Case {
    std::string name;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"x.txt", {"x.txt"}},
      {"a/b/c.txt", {"a", "b", "c.txt"}},
      {"a/../b.txt", {"b.txt"}},
      {"./a//b/./c/", {"a", "b", "c"}},
      {"a/b/../../c", {"c"}},
      {"a/..", {}},
      {"", {}},
#ifdef _WIN32
      {"a\\b.txt", {"a", "b.txt"}},
      {"a\\..\\x.txt", {"x.txt"}},
#else
      {"a\\b.txt", {"a\\b.txt"}},
      {"a\\..\\x.txt", {"a\\..\\x.txt"}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(destination_components(c.name), c.components);
  }
}

TEST(EntryNames, Decoding) {
  struct Case {
    const char* what;
    std::string raw;
    bool utf8;
    std::string text;
  };
  const Case cases[] = {
      {"cp437 0x81", "\x81.txt", false, "\u00FC.txt"},
      {"cp437 box and greek", "\xC9\xCD\xE0", false, "\u2554\u2550\u03B1"},
      {"cp437 last byte", "\xFF", false, "\u00A0"},
      {"cp437 reads UTF-8 bytes as two characters", "\xC3\xBC", false, "\u251C\u255D"},
      {"utf8 kept", "\xC3\xBC/\xE2\x82\xAC", true, "\u00FC/\u20AC"},
      {"utf8 stray byte", "a\xFF" "b", true, "a\uFFFD" "b"},
      {"utf8 cut sequence is one replacement", "\xE2\x82x", true, "\uFFFDx"},
      {"utf8 overlong: each byte", "\xC0\xAF", true, "\uFFFD\uFFFD"},
      {"utf8 surrogate: each byte", "\xED\xA0\x80", true, "\uFFFD\uFFFD\uFFFD"},
      {"utf8 past U+10FFFF", "\xF4\x90\x80\x80", true, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf8 cut at the end", "x\xF0\x9F\x98", true, "x\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_entry_name(c.raw, c.utf8), c.text);
  }
}

}  // namespace
