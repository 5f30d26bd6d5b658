#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

#include "platform/error_text.hpp"

namespace {

TEST(ErrorText, IsTheSystemMessageWithTheCode) {
  struct Case {
    int code;
    const char* expected;
  };
  for (const Case& c : {Case{ENOENT, "No such file or directory (os error 2)"},
                        Case{EACCES, "Permission denied (os error 13)"},
                        Case{ENOEXEC, "Exec format error (os error 8)"},
                        Case{9999, "Unknown error 9999 (os error 9999)"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(platform::system_error_text(c.code), c.expected);
  }
}

TEST(ErrorText, LastErrorCodeIsThatOfTheFailedCall) {
  ASSERT_LT(::open("/nonexistent/quorvane", O_RDONLY), 0);
  EXPECT_EQ(platform::last_error_code(), ENOENT);
}

}  // namespace
