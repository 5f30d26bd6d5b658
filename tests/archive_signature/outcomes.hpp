// One hand-off of each row's archive held against what the row expects, the same on
// both systems; each test brings its own way of making and handing off an archive.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_signature/cases.hpp"

namespace testsupport {

// What became of one hand-off.
struct ArchiveOutcome {
  std::vector<std::string> lines;   // with their paths left out (without_paths)
  std::set<std::string> extracted;  // names in the extraction folder
  bool started = false;             // the setup program ran
};

// `hand_off` runs a row's archive through the hand-off of a build that requires the
// signature or not; `started` are the lines of a hand-off that started the setup
// program, which on Linux include the program's own.
template <typename HandOff>
void expect_outcomes(const std::vector<ArchiveCase>& cases, bool required, const std::vector<std::string>& started,
                     HandOff&& hand_off) {
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveOutcome outcome = hand_off(c);
    if (!required) {
      const bool stops = !c.stopped_when_off.empty();
      EXPECT_EQ(outcome.lines, stops ? c.stopped_when_off : started);
      EXPECT_EQ(outcome.extracted, c.extracted_when_off);
      EXPECT_EQ(outcome.started, !stops);
    } else if (c.refused.empty()) {
      EXPECT_EQ(outcome.lines, started);
      EXPECT_EQ(outcome.extracted, setup_and_helper);
      EXPECT_TRUE(outcome.started);
    } else {
      EXPECT_EQ(outcome.lines, refused_because(c.refused));
      EXPECT_EQ(outcome.extracted, std::set<std::string>{}) << "something was extracted";
      EXPECT_FALSE(outcome.started);
    }
  }
}

}  // namespace testsupport
