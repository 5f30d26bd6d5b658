#include "net/version_record.hpp"

#include <gtest/gtest.h>

#include "net/version_record_cases.hpp"

namespace quorvane::net {
namespace {

TEST(VersionRecord, ReadsOnlyWellFormedRecords) {
  for (const auto& c : testing::record_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_version_record(c.body), c.version);
  }
}

// The record reads the same with or without the archive's members, and names the
// archive only when both are there once, well formed and at the top.
TEST(VersionRecord, NamesItsArchiveOnlyWhenBothMembersAreWellFormed) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  const std::string upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  const auto with = [&](const std::string& size, const std::string& sha) {
    return R"({"latest_version":"2.1.0","archive_size":)" + size + R"(,"archive_sha256":)" + sha + "}";
  };
  const std::string quoted = "\"" + digest + "\"";
  struct Case {
    std::string name;
    std::string body;
    std::optional<base::ArchiveIdentity> archive;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {"both members", with("1234", quoted), base::ArchiveIdentity{1234, digest}},
      {"members before the version", R"({"archive_sha256":")" + digest + R"(","archive_size":0,"latest_version":"2.1.0"})",
       base::ArchiveIdentity{0, digest}},
      {"the largest size", with("18446744073709551615", quoted), base::ArchiveIdentity{18446744073709551615u, digest}},
      {"no members", R"({"latest_version":"2.1.0"})", none},
      {"size alone", R"({"latest_version":"2.1.0","archive_size":12})", none},
      {"digest alone", R"({"latest_version":"2.1.0","archive_sha256":")" + digest + R"("})", none},
      {"size as text", with("\"1234\"", quoted), none},
      {"size with a fraction", with("1234.0", quoted), none},
      {"size with an exponent", with("1e3", quoted), none},
      {"negative size", with("-1", quoted), none},
      {"size past 64 bits", with("18446744073709551616", quoted), none},
      {"size past a double", with(std::string(400, '9'), quoted), none},
      {"size as an array", with("[1234]", quoted), none},
      {"size null", with("null", quoted), none},
      {"digest in capitals", with("1234", "\"" + upper + "\""), none},
      {"digest one digit short", with("1234", "\"" + digest.substr(1) + "\""), none},
      {"digest not hexadecimal", with("1234", "\"" + digest.substr(1) + "g\""), none},
      {"digest as a number", with("1234", "7"), none},
      {"size twice", R"({"latest_version":"2.1.0","archive_size":1,"archive_size":1,"archive_sha256":")" + digest +
                         R"("})",
       none},
      {"digest twice", with("1", quoted).replace(with("1", quoted).size() - 1, 1, ",\"archive_sha256\":" + quoted + "}"),
       none},
      {"members nested in another member", R"({"latest_version":"2.1.0","x":{"archive_size":1,"archive_sha256":")" +
                                                digest + R"("}})",
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = read_version_record_naming_archive(c.body);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->latest_version, "2.1.0");
    EXPECT_EQ(record->archive, c.archive);
  }
  // The members' rules never make a record of what is none: its version's rules decide.
  EXPECT_EQ(read_version_record_naming_archive(R"({"archive_size":1,"archive_sha256":")" + digest + R"("})"),
            std::nullopt);
  EXPECT_EQ(read_version_record_naming_archive(with("1,", quoted)), std::nullopt);
}

// Nesting is handled without recursion: a hostile depth must not exhaust the stack.
TEST(VersionRecord, SurvivesExtremeNesting) {
  const std::string body = "{\"deep\":" + testing::nested_arrays(2'000'000) + ",\"latest_version\":\"1\"}";
  EXPECT_EQ(read_version_record(body), "1");
  EXPECT_EQ(read_version_record(std::string(2'000'000, '[')), std::nullopt);
}

}  // namespace
}  // namespace quorvane::net
