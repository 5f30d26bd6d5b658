// Finding the final response head among the header lines a transfer passes through:
// interim (1xx) answers and the redirects the client follows each bring a head of
// their own before the one whose body is the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::net {

struct ResponseHead {
  int status = 0;
  // The exact body length when the response declares one.
  std::optional<std::uint64_t> content_length;
};

class ResponseHeadReader {
 public:
  // Takes one header line as received (status line, field, or the empty line that
  // ends a head, line break included). Gives the head once the final one is complete.
  [[nodiscard]] std::optional<ResponseHead> take_line(std::string_view line);

 private:
  ResponseHead current_;
  bool has_location_ = false;
  bool chunked_ = false;
};

}  // namespace quorvane::net
