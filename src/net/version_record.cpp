#include "net/version_record.hpp"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvane::net {

namespace {

using Json = nlohmann::json;

// Watches the event stream of the parser and keeps only what the record needs: the
// parser itself checks that everything, skipped members included, is well-formed.
class VersionRecordEvents final : public nlohmann::json_sax<Json> {
 public:
  [[nodiscard]] std::optional<std::string>& version() { return version_; }
  [[nodiscard]] bool complete() const { return complete_; }
  // The archive the record names, when both members were there once and well formed.
  [[nodiscard]] std::optional<base::ArchiveIdentity> archive() const {
    if (size_.state != Member::State::good || digest_.state != Member::State::good) return std::nullopt;
    return base::ArchiveIdentity{size_value_, digest_value_};
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar(nullptr); }
  bool number_integer(number_integer_t) override { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && next_ == Next::size) {
      size_value_ = value;
      size_.state = Member::State::good;
      next_ = Next::other;
      return true;
    }
    return scalar(nullptr);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
  bool string(string_t& value) override {
    if (depth_ == 1 && next_ == Next::digest) {
      if (is_sha256_text(value)) {
        digest_value_ = value;
        digest_.state = Member::State::good;
      }
      next_ = Next::other;
      return true;
    }
    return scalar(&value);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Form::object); }
  bool start_array(std::size_t) override { return open(Form::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name == "latest_version") {
      if (version_member_seen_) return false;
      version_member_seen_ = true;
      version_value_next_ = true;
    } else if (name == "archive_size") {
      next_ = size_.meet() ? Next::size : Next::other;
    } else if (name == "archive_sha256") {
      next_ = digest_.meet() ? Next::digest : Next::other;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Form { object, array };
  enum class Next { other, size, digest };  // which archive member the next value is for

  // One of the archive's members: a second one, like a malformed one, names no archive.
  struct Member {
    enum class State { missing, malformed, good } state = State::missing;
    // Whether the value that follows is to be read: only the first time the name is met.
    bool meet() {
      const bool first = state == State::missing;
      state = State::malformed;  // until its value proves well formed
      return first;
    }
  };

  static bool is_sha256_text(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
  }

  // A value directly inside the top-level container is the only one that matters.
  bool scalar(std::string* text) {
    if (depth_ == 1) next_ = Next::other;  // an archive member's value of the wrong type
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    if (form_ == Form::object) {
      if (!version_value_next_) return true;
      version_value_next_ = false;
    } else if (++array_elements_ > 1) {
      return false;
    }
    if (text == nullptr) return false;
    version_ = std::move(*text);
    return true;
  }

  bool open(Form form) {
    if (depth_ == 1) next_ = Next::other;
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1 && (form_ == Form::array || version_value_next_)) {
      return false;  // the version, or the array's one element, must be a string
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ == 0) complete_ = version_.has_value();
    return depth_ > 0 || complete_;
  }

  Form form_ = Form::object;
  std::size_t depth_ = 0;
  bool version_member_seen_ = false;
  bool version_value_next_ = false;
  std::size_t array_elements_ = 0;
  std::optional<std::string> version_;
  bool complete_ = false;
  Next next_ = Next::other;
  Member size_, digest_;
  std::uint64_t size_value_ = 0;
  std::string digest_value_;
};

bool starts_with_byte_order_mark(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

// A raw NUL byte is never valid JSON (inside a string it must be escaped).
bool contains_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// The length of the JSON number at text[at], or 0 when none is there.
std::size_t json_number_length(std::string_view text, std::size_t at) {
  const auto digit = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
  std::size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return 0;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < text.size() && text[i] == '.') {
    if (!digit(i + 1)) return 0;
    for (++i; digit(i);) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (!digit(exponent)) return 0;
    for (i = exponent; digit(i);) ++i;
  }
  return i - at;
}

// The parser turns down a well-formed number that a double cannot hold, while a
// skipped member need only be well-formed. Each such number outside strings becomes
// 0.0: still a number, so it is as unacceptable as before where the version belongs.
// It stands between blanks, so that what is next to it cannot make one number of
// it and a neighbour ("1e400.5" stays malformed). Empty when there is none, the
// usual case.
std::optional<std::string> without_overflowing_numbers(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      // An escape's second character never ends the string.
      i += c == '\\' ? 2 : 1;
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    const std::size_t length = (c == '-' || std::isdigit(static_cast<unsigned char>(c))) ? json_number_length(text, i) : 0;
    if (length == 0) {
      ++i;
      continue;
    }
    const std::string number(text.substr(i, length));
    if (std::isinf(std::strtod(number.c_str(), nullptr))) {
      if (!out) out.emplace();
      // A fraction, no integer: as an archive's size it leaves the archive unnamed
      // rather than naming one of 0 bytes.
      out->append(text.substr(copied, i - copied)).append(" 0.0 ");
      copied = i + length;
    }
    i += length;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> read_version_record(std::string_view bytes) {
  auto record = read_version_record_naming_archive(bytes);
  if (!record) return std::nullopt;
  return std::move(record->latest_version);
}

std::optional<VersionRecord> read_version_record_naming_archive(std::string_view bytes) {
  // The parser would skip a byte-order mark silently and take a NUL byte for the end
  // of the input, accepting whatever follows it.
  if (starts_with_byte_order_mark(bytes) || contains_nul(bytes)) return std::nullopt;
  const std::optional<std::string> bounded = without_overflowing_numbers(bytes);
  if (bounded) bytes = *bounded;
  VersionRecordEvents events;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(bytes.begin(), bytes.end(), &events, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
  } catch (const Json::exception&) {
    parsed = false;
  }
  if (!parsed || !events.complete()) return std::nullopt;
  return VersionRecord{std::move(*events.version()), events.archive()};
}

}  // namespace quorvane::net
