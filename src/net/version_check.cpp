#include "net/version_check.hpp"

#include "net/http_client.hpp"
#include "net/texts.hpp"
#include "net/version_record.hpp"
#include "settings/build_settings.hpp"

namespace quorvane::net {

namespace {

// The largest body read. A version record is a few dozen bytes; a server that sends
// more than this is not sending one, and is not allowed to fill the memory.
constexpr std::size_t largest_body = 1 << 20;

// The record is small: the body is read whole, up to largest_body, and only then
// parsed. Whatever the status, the body is what counts.
class WholeBody final : public ResponseReceiver {
 public:
  Received head_arrived(const ResponseHead&) override { return {}; }
  Received chunk_arrived(std::span<const char> bytes) override {
    if (bytes.size() > largest_body - bytes_.size()) {
      too_long_ = true;
      return Abandon{};
    }
    bytes_.append(bytes.data(), bytes.size());
    return {};
  }
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] bool too_long() const { return too_long_; }

 private:
  std::string bytes_;
  bool too_long_ = false;
};

}  // namespace

VersionCheck check_latest_version_from(std::string_view origin) {
  const auto failed = [](std::string_view text, FailureCause cause) {
    return VersionCheck{std::string(text), std::nullopt, std::move(cause)};
  };
  WholeBody body;
  TransferReport report;
  const auto end = http_get(std::string(origin) + "/version.json", body, report);
  // Cut off on purpose: a body that long is no version record.
  if (body.too_long()) return failed(version_record_error_text, version_check_too_long(report, largest_body));
  if (!end) return failed(server_error_text, version_check_unanswered(report));
  if (end.value() == BodyEnd::broken) return failed(version_record_error_text, version_check_broke_off(report));
  auto record = read_version_record_naming_archive(body.bytes());
  if (!record) return failed(version_record_error_text, version_check_no_record(report));
  std::string text = record->latest_version;
  return VersionCheck{std::move(text), std::move(record), std::nullopt};
}

VersionCheck check_latest_version() { return check_latest_version_from(settings::update_server_origin); }

std::string fetch_latest_version_from(std::string_view origin, std::optional<FailureCause>& cause) {
  VersionCheck check = check_latest_version_from(origin);
  cause = std::move(check.cause);
  return std::move(check.text);
}

std::string fetch_latest_version_from(std::string_view origin) { return check_latest_version_from(origin).text; }

std::string fetch_latest_version(std::optional<FailureCause>& cause) {
  return fetch_latest_version_from(settings::update_server_origin, cause);
}

std::string fetch_latest_version() { return check_latest_version().text; }

}  // namespace quorvane::net
