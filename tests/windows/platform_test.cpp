// The Win32 platform services: temporary folder, shared files, system error
// texts, UTF-16 conversion and the proxy from the Internet Settings.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "platform/error_text.hpp"
#include "platform/open_folder.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "platform/win32/internet_settings.hpp"
#include "platform/win32/system_message.hpp"
#include "platform/win32/utf16.hpp"

namespace {

namespace fs = std::filesystem;
using platform::win32::LookupFailed;

fs::path scratch_file(const wchar_t* name) {
  const fs::path folder = platform::temp_folder().value() / L"quorvane-windows-test";
  fs::create_directories(folder);
  const fs::path file = folder / name;
  fs::remove(file);
  return file;
}

TEST(TempFolder, IsTheSystemsTemporaryFolder) {
  wchar_t expected[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, expected);
  ASSERT_GT(length, 0u);
  const auto folder = platform::temp_folder();
  ASSERT_TRUE(folder.ok());
  // For a process that does not run as SYSTEM, GetTempPath2W gives what GetTempPathW gives.
  EXPECT_EQ(folder->native(), std::wstring(expected, length));
  EXPECT_TRUE(fs::is_directory(folder.value()));
}

TEST(TempFolder, JoinAddsOneSeparator) {
  struct Case {
    const char* name;
    std::wstring folder;
    std::string file;
    std::wstring expected;
  };
  const Case cases[] = {
      {"trailing backslash", L"C:\\Temp\\", "Quorvane_Extracted", L"C:\\Temp\\Quorvane_Extracted"},
      {"no trailing separator", L"C:\\Temp", "Quorvane_Update.zip", L"C:\\Temp\\Quorvane_Update.zip"},
      {"trailing slash", L"C:/Temp/", "a.txt", L"C:/Temp/a.txt"},
      {"UTF-8 name", L"C:\\T", "\xC3\xBC\xE2\x9D\x8C", L"C:\\T\\\u00FC\u274C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::join(c.folder, c.file).native(), c.expected);
  }
}

TEST(SharedFile, ArchiveCanBeReadWhileTheDownloadStillHoldsIt) {
  const fs::path path = scratch_file(L"shared.bin");
  auto writer = platform::create_shared_for_writing(path);
  ASSERT_TRUE(writer) << writer.error().text();
  ASSERT_TRUE(writer->write_all("archive bytes", 13));

  auto reader = platform::open_shared_for_reading(path);
  ASSERT_TRUE(reader) << reader.error().text();
  char buffer[32] = {};
  auto read = reader->read_at(8, buffer, sizeof buffer);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(buffer, read.value()), "bytes");
  // A positioned read leaves the position where it was.
  DWORD sequential = 0;
  ASSERT_TRUE(ReadFile(reinterpret_cast<HANDLE>(reader->handle().native()), buffer, 7, &sequential, nullptr));
  EXPECT_EQ(std::string(buffer, sequential), "archive");
  auto size = reader->size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size.value(), 13u);

  // Delete sharing: the file can be renamed away while both handles are open.
  EXPECT_TRUE(MoveFileExW(path.c_str(), (path.native() + L".moved").c_str(), MOVEFILE_REPLACE_EXISTING))
      << platform::last_error_text();
  EXPECT_TRUE(writer->close());
  EXPECT_TRUE(reader->close());
}

TEST(SharedFile, FailuresCarryTheSystemCode) {
  auto missing = platform::open_shared_for_reading(scratch_file(L"missing.bin"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  auto in_missing_folder = platform::create_shared_for_writing(platform::temp_folder().value() / L"no-such-folder-q" / L"x");
  ASSERT_FALSE(in_missing_folder);
  EXPECT_EQ(in_missing_folder.error().code, ERROR_PATH_NOT_FOUND);
}

// The extraction folder on Windows: emptied whatever it holds (read-only files, trees
// deeper than a path may be long, links as links), files made afresh.
TEST(OpenFolder, EmptiesAnyTreeAndRemovesLinksAsLinks) {
  const fs::path base = platform::temp_folder().value() / L"quorvane-open-folder-test";
  fs::remove_all(base);
  const fs::path out = base / L"out";
  const fs::path victim = base / L"victim";
  fs::create_directories(out / L"lib");
  fs::create_directories(victim);
  std::ofstream(victim / L"kept.txt") << "kept";
  std::ofstream(out / L"lib" / L"old.dll") << "old";
  std::ofstream(out / L"read-only.txt") << "x";
  SetFileAttributesW((out / L"read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // 150 levels of 20 characters: 3,000 characters, past MAX_PATH many times over.
  std::wstring deep = L"\\\\?\\" + out.native();
  for (int i = 0; i < 150; ++i) {
    deep += L"\\dddddddddddddddddddd";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << platform::last_error_text();
  }
  const bool linked = CreateSymbolicLinkW((out / L"folder-link").c_str(), victim.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);

  auto folder = platform::OpenFolder::open(out);
  ASSERT_TRUE(folder) << folder.error().text();
  const auto emptied = folder->remove_contents();
  ASSERT_TRUE(emptied) << emptied.error().text();
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(fs::exists(victim / L"kept.txt")) << (linked ? "through a link" : "no link made");

  auto parent = folder->make_subfolders(std::vector<std::string>{"new", "deeper"});
  ASSERT_TRUE(parent) << parent.error().text();
  for (int round = 0; round < 2; ++round) {
    auto file = parent->create_file("file.txt");
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all(round == 0 ? "first" : "2", round == 0 ? 5 : 1));
  }
  EXPECT_EQ(fs::file_size(out / L"new" / L"deeper" / L"file.txt"), 1u);
  folder.value() = platform::OpenFolder();
  fs::remove_all(base);
}

TEST(OpenFolder, AFileIsNoFolder) {
  const fs::path file = scratch_file(L"not-a-folder");
  std::ofstream(file) << "x";
  const auto opened = platform::OpenFolder::open(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_DIRECTORY);
}

TEST(ErrorText, IsTheSystemMessageWithTheCode) {
  // Windows and Wine word their message tables differently; either text is the system's.
  struct Case {
    int code;
    std::string windows, wine;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", "File not found."},
      {ERROR_ACCESS_DENIED, "Access is denied.", "Access denied."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.",
       "Sharing violation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string suffix = " (os error " + std::to_string(c.code) + ")";
    const std::string text = platform::system_error_text(c.code);
    EXPECT_TRUE(text == c.windows + suffix || text == c.wine + suffix) << text;
  }
}

TEST(ErrorText, CodeWithoutMessageGivesTheLookupsOwnError) {
  EXPECT_EQ(platform::system_error_text(0x1234567), "OS Error 19088743 (FormatMessageW() returned error 317)");
}

TEST(ErrorText, IsMadeFromTheLookupsOutcome) {
  struct Case {
    const char* name;
    platform::win32::MessageLookup lookup;
    std::string expected;
  };
  const Case cases[] = {
      {"line break removed", std::wstring(L"Access is denied.\r\n"), "Access is denied. (os error 5)"},
      {"trailing blanks and no-break space removed", std::wstring(L"Text \u00A0\t \r\n"), "Text (os error 5)"},
      {"inner line break kept", std::wstring(L"One.\r\nTwo.\r\n"), "One.\r\nTwo. (os error 5)"},
      {"non-ASCII kept", std::wstring(L"Zugriff verweigert \u00FC"), "Zugriff verweigert \xC3\xBC (os error 5)"},
      {"lookup failed", LookupFailed{317}, "OS Error 5 (FormatMessageW() returned error 317)"},
      {"lone surrogate", std::wstring(L"Bad \xD800 text"), "OS Error 5 (FormatMessageW() returned invalid UTF-16)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::win32::system_error_text_from(5, c.lookup), c.expected);
  }
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::wstring utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", L"C:\\Temp\\a.txt", "C:\\Temp\\a.txt"},
      {"two and three bytes", L"\u00FC\u274C", "\xC3\xBC\xE2\x9D\x8C"},
      {"surrogate pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", L"a\xD800" L"b", "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate", L"a\xDC00", "a\xEF\xBF\xBD"},
      {"reversed pair", L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high surrogate at the end", L"x\xDBFF", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::win32::utf16_to_utf8_lossy(c.utf16), c.utf8);
    EXPECT_EQ(platform::path_to_utf8_lossy(fs::path(c.utf16)), c.utf8);
  }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"valid", "\xC3\xBC\xF0\x9F\x98\x80", L"\u00FC\xD83D\xDE00"},
      {"stray continuation byte", "a\x80" "b", L"a\uFFFD" L"b"},
      {"truncated sequence", "\xE2\x9D", L"\uFFFD"},
      {"overlong form", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::win32::utf8_to_utf16(c.utf8), c.utf16);
  }
}

TEST(InternetSettings, ProxyForHttps) {
  struct Case {
    const char* name;
    bool enabled;
    std::wstring server;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"one proxy for all", true, L"proxy.example:8080", "proxy.example:8080"},
      {"switched off", false, L"proxy.example:8080", std::nullopt},
      {"empty", true, L"", std::nullopt},
      {"per protocol", true, L"http=h1:80;https=h2:443;ftp=h3:21", "h2:443"},
      {"per protocol, case and blanks", true, L"http=h1:80; HTTPS = h2:443", "h2:443"},
      {"per protocol without https", true, L"http=h1:80;socks=h3:1080", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::win32::https_proxy_from_settings(c.enabled, c.server), c.expected);
  }
}

}  // namespace
