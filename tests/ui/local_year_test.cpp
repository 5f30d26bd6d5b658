// The year in the module line is that of the local date, not of the UTC date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/environment.hpp"
#include "ui/local_year.hpp"

namespace {

class LocalYear : public ::testing::Test {
 protected:
  void TearDown() override {
    zone_.reset();
    tzset();  // the zone as it was, for whatever runs next
  }
  std::optional<testsupport::ScopedEnvironment> zone_{std::in_place};
};

TEST_F(LocalYear, FollowsTheLocalZoneAcrossNewYear) {
  // 2025-12-31 23:30 UTC and 2026-01-01 00:30 UTC.
  constexpr std::time_t before_utc_new_year = 1767223800;
  constexpr std::time_t after_utc_new_year = 1767227400;
  struct Case {
    const char* name;
    const char* zone;  // POSIX rules, so no zone database is needed
    std::time_t moment;
    std::int32_t year;
  } cases[] = {
      {"UTC before midnight", "UTC0", before_utc_new_year, 2025},
      {"east of UTC: already the new year locally", "JST-9", before_utc_new_year, 2026},
      {"west of UTC: still the old year locally", "EST5EDT,M3.2.0,M11.1.0", after_utc_new_year, 2025},
      {"with daylight-saving rules in force", "CET-1CEST,M3.5.0,M10.5.0/3", before_utc_new_year + 1800, 2026},
      {"before 1970", "UTC0", -86400 * 30, 1969},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zone_->set("TZ", c.zone);
    EXPECT_EQ(quorvane::ui::local_year_at(c.moment), c.year);
  }
}

TEST_F(LocalYear, CurrentYearIsPlausible) {
  const auto year = quorvane::ui::current_local_year();
  ASSERT_TRUE(year.has_value());
  EXPECT_GE(*year, 2024);
}

}  // namespace
