#include "net/response_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::net {
namespace {

TEST(ResponseHeadReader, FindsTheFinalHeadAndItsDeclaredLength) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;  // 0: no final head among the lines
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {"plain answer", {"HTTP/1.1 200 OK\r\n", "Content-Length: 500\r\n", "\r\n"}, 200, 500},
      {"no length", {"HTTP/1.1 200 OK\r\n", "Connection: close\r\n", "\r\n"}, 200, std::nullopt},
      {"interim answer first",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "content-length:  12 \r\n", "\r\n"},
       404,
       12},
      {"followed redirect first",
       {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Length: 5\r\n", "\r\n", "HTTP/2 200\r\n", "\r\n"},
       200,
       std::nullopt},
      {"redirect not followed yet", {"HTTP/1.1 301 Moved\r\n", "location: https://x/\r\n", "\r\n"}, 0, std::nullopt},
      {"3xx without a location is the answer", {"HTTP/1.1 304 Not Modified\r\n", "\r\n"}, 304, std::nullopt},
      {"chunked body declares no length",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 9\r\n", "Transfer-Encoding: gzip, Chunked\r\n", "\r\n"},
       200,
       std::nullopt},
      {"unreadable length", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5x\r\n", "\r\n"}, 200, std::nullopt},
      {"length beyond 32 bits",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 5000000000\r\n", "\r\n"},
       200,
       5'000'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHeadReader reader;
    std::optional<ResponseHead> head;
    for (const auto& line : c.lines) {
      ASSERT_FALSE(head) << "a head before the last line";
      head = reader.take_line(line);
    }
    if (c.status == 0) {
      EXPECT_FALSE(head);
      continue;
    }
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->content_length, c.length);
  }
}

}  // namespace
}  // namespace quorvane::net
