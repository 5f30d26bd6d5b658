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

// Nesting is handled without recursion: a hostile depth must not exhaust the stack.
TEST(VersionRecord, SurvivesExtremeNesting) {
  const std::string body = "{\"deep\":" + testing::nested_arrays(2'000'000) + ",\"latest_version\":\"1\"}";
  EXPECT_EQ(read_version_record(body), "1");
  EXPECT_EQ(read_version_record(std::string(2'000'000, '[')), std::nullopt);
}

}  // namespace
}  // namespace quorvane::net
