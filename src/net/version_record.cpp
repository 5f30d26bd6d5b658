#include "net/version_record.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace quorvane::net {

namespace {

using Json = nlohmann::json;

// Watches the event stream of the parser and keeps only what the record needs: the
// parser itself checks that everything, skipped members included, is well-formed.
class VersionRecordEvents final : public nlohmann::json_sax<Json> {
 public:
  [[nodiscard]] const std::optional<std::string>& version() const { return version_; }
  [[nodiscard]] bool complete() const { return complete_; }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar(nullptr); }
  bool number_integer(number_integer_t) override { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
  bool string(string_t& value) override { return scalar(&value); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Form::object); }
  bool start_array(std::size_t) override { return open(Form::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ == 1 && name == "latest_version") {
      if (version_member_seen_) return false;
      version_member_seen_ = true;
      version_value_next_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Form { object, array };

  // A value directly inside the top-level container is the only one that matters.
  bool scalar(std::string* text) {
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
};

bool starts_with_byte_order_mark(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

// A raw NUL byte is never valid JSON (inside a string it must be escaped).
bool contains_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<std::string> read_version_record(std::string_view bytes) {
  // The parser would skip a byte-order mark silently and take a NUL byte for the end
  // of the input, accepting whatever follows it.
  if (starts_with_byte_order_mark(bytes) || contains_nul(bytes)) return std::nullopt;
  VersionRecordEvents events;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(bytes.begin(), bytes.end(), &events, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
  } catch (const Json::exception&) {
    parsed = false;
  }
  if (!parsed || !events.complete()) return std::nullopt;
  return events.version();
}

}  // namespace quorvane::net
