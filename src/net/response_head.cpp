#include "net/response_head.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvane::net {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool contains_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (same_name(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "HTTP/1.1 200 OK", "HTTP/2 404": the three digits after the first space.
int status_code(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  auto digits = line.substr(space + 1, 3);
  int code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  return error == std::errc{} && end == digits.data() + digits.size() ? code : 0;
}

}  // namespace

std::optional<ResponseHead> ResponseHeadReader::take_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    current_ = ResponseHead{status_code(line), std::nullopt};
    has_location_ = false;
    chunked_ = false;
    return std::nullopt;
  }
  const auto content = trimmed(line);
  if (content.empty()) {
    const bool interim = current_.status >= 100 && current_.status < 200;
    // The client follows every 3xx answer that names a new location.
    const bool redirect = current_.status >= 300 && current_.status < 400 && has_location_;
    if (interim || redirect) return std::nullopt;
    ResponseHead head = current_;
    // A chunked body's length is whatever the chunks add up to, not a declared one.
    if (chunked_) head.content_length.reset();
    return head;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto name = trimmed(content.substr(0, colon));
  const auto value = trimmed(content.substr(colon + 1));
  if (same_name(name, "Location")) {
    // Any non-empty one is followed, whatever other Location fields say.
    has_location_ = has_location_ || !value.empty();
  } else if (same_name(name, "Content-Length")) {
    current_.content_length = decimal(value);
  } else if (same_name(name, "Transfer-Encoding")) {
    chunked_ = contains_token(value, "chunked");
  }
  return std::nullopt;
}

}  // namespace quorvane::net
