// Entry names: decoding to text and the test that keeps extraction inside its folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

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
  constexpr std::uint16_t utf8 = 0x0800;
  constexpr std::uint16_t dos = 0x0014;
  constexpr std::uint16_t unix_host = 0x031E;
  auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto unicode_path = [&](std::string_view raw, const std::string& name, unsigned char version = 1) {
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    return le16(0x7075) + le16(static_cast<std::uint16_t>(5 + name.size())) + static_cast<char>(version) +
           le16(static_cast<std::uint16_t>(crc)) + le16(static_cast<std::uint16_t>(crc >> 16)) + name;
  };
  struct Case {
    const char* what;
    std::string raw;
    std::uint16_t flags;
    std::uint16_t made_by;
    std::string extra;
    std::string text;
  };
  const Case cases[] = {
      {"cp437 0x81", "\x81.txt", 0, dos, "", "\u00FC.txt"},
      {"cp437 box and greek", "\xC9\xCD\xE0", 0, dos, "", "\u2554\u2550\u03B1"},
      {"cp437 last byte", "\xFF", 0, dos, "", "\u00A0"},
      {"cp437 reads UTF-8 bytes from DOS as two characters", "\xC3\xBC", 0, dos, "", "\u251C\u255D"},
      {"NTFS host is not Unix", "\xC3\xBC", 0, 0x0A14, "", "\u251C\u255D"},
      {"Unix host, valid UTF-8", "\xC3\xBC", 0, unix_host, "", "\u00FC"},
      {"Unix host, broken UTF-8 stays cp437", "\xC3(", 0, unix_host, "", "\u251C("},
      {"utf8 kept", "\xC3\xBC/\xE2\x82\xAC", utf8, dos, "", "\u00FC/\u20AC"},
      {"utf8 stray byte", "a\xFF" "b", utf8, dos, "", "a\uFFFD" "b"},
      {"utf8 cut sequence is one replacement", "\xE2\x82x", utf8, dos, "", "\uFFFDx"},
      {"utf8 overlong: each byte", "\xC0\xAF", utf8, dos, "", "\uFFFD\uFFFD"},
      {"utf8 surrogate: each byte", "\xED\xA0\x80", utf8, dos, "", "\uFFFD\uFFFD\uFFFD"},
      {"utf8 past U+10FFFF", "\xF4\x90\x80\x80", utf8, dos, "", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf8 cut at the end", "x\xF0\x9F\x98", utf8, dos, "", "x\uFFFD"},
      {"Unicode Path after another field", "\x81", 0, dos, le16(0x5455) + le16(1) + "x" + unicode_path("\x81", "\xC3\xA9"),
       "\u00E9"},
      {"Unicode Path beats the flag", "a", utf8, dos, unicode_path("a", "b"), "b"},
      {"Unicode Path of version 2 is ignored", "\x81", 0, dos, unicode_path("\x81", "x", 2), "\u00FC"},
      {"Unicode Path without a name is ignored", "\x81", 0, dos, unicode_path("\x81", ""), "\u00FC"},
      {"Unicode Path that is not UTF-8 is ignored", "\x81", 0, dos, unicode_path("\x81", "\xFF"), "\u00FC"},
      {"Unicode Path cut short is ignored", "\x81", 0, dos, unicode_path("\x81", "abc").substr(0, 10), "\u00FC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::span<const unsigned char> extra(reinterpret_cast<const unsigned char*>(c.extra.data()), c.extra.size());
    EXPECT_EQ(decode_entry_name({.bytes = c.raw, .flags = c.flags, .version_made_by = c.made_by, .extra = extra}),
              c.text);
  }
}

}  // namespace
