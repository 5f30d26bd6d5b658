#include "net/failure_cause.hpp"

#include <curl/curl.h>

#include "platform/error_text.hpp"

namespace quorvane::net {

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// "HTTP status 200, 500 of 1000 bytes received"
std::string received_words(const TransferReport& report) {
  std::string words = "HTTP status " + std::to_string(report.http_status) + ", " + number(report.received);
  if (report.announced) return words + " of " + number(*report.announced) + " bytes received";
  return words + " bytes received, no length announced";
}

std::string os_error_words(const TransferReport& report) {
  return report.os_error != 0 ? ": " + platform::system_error_text(report.os_error) : std::string();
}

// The stage a request without a response reached, and what stopped it there.
std::string unanswered_words(const TransferReport& report) {
  const auto code = static_cast<CURLcode>(report.library_code);
  if (!report.certificate_refusal.empty())
    return "TLS: the server's certificate is refused: " + report.certificate_refusal;
  if (report.proxy_status != 0 && report.proxy_status / 100 != 2)
    return "proxy: the proxy refused the tunnel with HTTP status " + std::to_string(report.proxy_status);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "name resolution: the server's name could not be resolved";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy: the proxy's name could not be resolved";
    case CURLE_PROXY: return "proxy: the proxy refused the connection";
    case CURLE_COULDNT_CONNECT:
      return std::string(report.via_proxy ? "connection: no connection to the proxy or the server"
                                          : "connection: no connection to the server") +
             os_error_words(report);
    // libcurl's system error here may be a later call's (the closing of the broken
    // connection); its own words carry the one that broke it.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "connection: the connection broke before an answer";
    case CURLE_OPERATION_TIMEDOUT: return "connection: no answer in time";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return "TLS: no secure connection";
    case CURLE_TOO_MANY_REDIRECTS: return "redirects: more than 9 in a row";
    case CURLE_UNSUPPORTED_PROTOCOL: return "address: the address or a redirect is not HTTPS";
    case CURLE_URL_MALFORMAT: return "address: the address is no valid URL";
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY: return "client: the HTTP client could not be made";
    default: return "request: no answer";
  }
}

FailureCause with_library(std::string words, const TransferReport& report) {
  if (report.library_code == CURLE_OK) return {std::move(words), 0, {}};
  return {std::move(words), report.library_code, report.library_text};
}

}  // namespace

bool is_error_status(const TransferReport& report) { return report.http_status >= 400; }

FailureCause version_check_unanswered(const TransferReport& report) {
  return with_library("Version check failed: " + unanswered_words(report), report);
}

FailureCause version_check_broke_off(const TransferReport& report) {
  return with_library("Version check failed: the answer broke off: " + received_words(report), report);
}

// Cut off on purpose: what libcurl says of that is no news.
FailureCause version_check_too_long(const TransferReport& report, std::size_t largest) {
  return {"Version check failed: HTTP status " + std::to_string(report.http_status) + ", the answer is longer than " +
              number(largest) + " bytes, so no version record",
          0,
          {}};
}

FailureCause version_check_no_record(const TransferReport& report) {
  return {"Version check failed: " + received_words(report) + ": no version record", 0, {}};
}

FailureCause download_unanswered(const TransferReport& report) {
  return with_library("Download failed: " + unanswered_words(report), report);
}

FailureCause download_file_not_created(const TransferReport& report, const std::string& error_text) {
  return {"Download failed: " + received_words(report) + ": the archive file cannot be created: " + error_text, 0, {}};
}

FailureCause download_cut_off(const TransferReport& report, std::uint64_t largest) {
  return {"Download cut off: " + received_words(report) + ": the archive would be larger than the largest this build takes (" +
              number(largest) + " bytes)",
          0,
          {}};
}

FailureCause download_broke_off(const TransferReport& report) {
  return with_library("Download ended short: " + received_words(report), report);
}

FailureCause download_stopped(const TransferReport& report) {
  if (!report.head_arrived) return {"Download stopped before an answer arrived", 0, {}};
  return {"Download stopped: " + received_words(report), 0, {}};
}

FailureCause download_error_status(const TransferReport& report) {
  return {"Download answered with an error: " + received_words(report), 0, {}};
}

}  // namespace quorvane::net
