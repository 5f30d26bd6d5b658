// Why a version check or a download failed, stopped or ended short, in words support
// can read: the stage the exchange reached (name resolution, connection, proxy, TLS,
// HTTP status) with its reason, and the bytes received against those announced.
// These go to the update log only; the user's texts stay as they are.
#pragma once

#include <cstdint>
#include <string>

#include "net/http_client.hpp"

namespace quorvane::net {

struct FailureCause {
  std::string words;  // ours, whole: what failed and why
  // libcurl's code and its own words, when libcurl saw the failure; its words can
  // carry text of the server's (a redirect's host name), so they are shown quoted.
  int library_code = 0;
  std::string library_text;

  friend bool operator==(const FailureCause&, const FailureCause&) = default;
};

// The version check gave "Server Error": no response arrived.
[[nodiscard]] FailureCause version_check_unanswered(const TransferReport& report);
// The version check gave "Error parsing JSON".
[[nodiscard]] FailureCause version_check_broke_off(const TransferReport& report);
[[nodiscard]] FailureCause version_check_too_long(const TransferReport& report, std::size_t largest);
[[nodiscard]] FailureCause version_check_no_record(const TransferReport& report);

// The download sent nothing.
[[nodiscard]] FailureCause download_unanswered(const TransferReport& report);
[[nodiscard]] FailureCause download_file_not_created(const TransferReport& report, const std::string& error_text);
// The download ended with a file that is not the whole answer, or an error's.
[[nodiscard]] FailureCause download_cut_off(const TransferReport& report, std::uint64_t largest);
[[nodiscard]] FailureCause download_broke_off(const TransferReport& report);
[[nodiscard]] FailureCause download_stopped(const TransferReport& report);
[[nodiscard]] FailureCause download_error_status(const TransferReport& report);

// True when the final status is an HTTP error (4xx, 5xx).
[[nodiscard]] bool is_error_status(const TransferReport& report);

}  // namespace quorvane::net
