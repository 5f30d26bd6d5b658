#include "net/http_client.hpp"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <mutex>

#include "net/curl_option.hpp"
#include "net/proxy.hpp"
#include "net/server_certificate.hpp"
#include "net/system_trust.hpp"

namespace quorvane::net {

namespace {

bool curl_ready() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;

struct Transfer {
  ResponseReceiver& receiver;
  TransferReport& report;
  ResponseHeadReader head_reader;
  bool head_seen = false;
  bool abandoned = false;
  ServerCertificateCheck certificate_check;
};

// Runs a receiver's step inside a libcurl callback: no exception may unwind through
// libcurl's C frames, so one ends the transfer like a refusal.
template <class Step>
bool receiver_goes_on(Transfer& transfer, Step step) {
  bool goes_on = false;
  try {
    goes_on = static_cast<bool>(step());
  } catch (...) {
    goes_on = false;
  }
  if (!goes_on) transfer.abandoned = true;
  return goes_on;
}

std::size_t on_header(char* data, std::size_t, std::size_t length, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  // Lines after the final head are trailers of a chunked body.
  if (transfer.head_seen) return length;
  const auto head = transfer.head_reader.take_line(std::string_view(data, length));
  if (!head) return length;
  transfer.head_seen = true;
  transfer.report.head_arrived = true;
  transfer.report.http_status = head->status;
  transfer.report.announced = head->content_length;
  return receiver_goes_on(transfer, [&] { return transfer.receiver.head_arrived(*head); }) ? length : 0;
}

std::size_t on_body(char* data, std::size_t, std::size_t length, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  // Bodies of redirects and interim answers are not the answer.
  if (!transfer.head_seen || length == 0) return length;
  const std::span<const char> bytes(data, length);
  if (!receiver_goes_on(transfer, [&] { return transfer.receiver.chunk_arrived(bytes); })) return 0;
  transfer.report.received += length;
  return length;
}

// Called about once a second even while nothing arrives, so a stalled transfer
// notices a request to stop.
int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(context);
  return receiver_goes_on(transfer, [&] { return !transfer.receiver.abandon_requested(); }) ? 0 : 1;
}

platform::Result<void, CURLcode> configure(CURL* handle, const std::string& url, Transfer& transfer,
                                           char* error_text) {
  const auto proxy = explicit_proxy(process_environment);
  transfer.report.via_proxy = proxy.has_value() || environment_names_proxy(process_environment);
  // No header of ours: libcurl adds "Accept: */*" and, unless told, no User-Agent.
  TRY(set_option(handle, CURLOPT_URL, url.c_str()));
  // Only HTTPS, also for redirects: a redirect to plain HTTP would hand the version
  // and the setup archive to anyone on the path.
  TRY(set_option(handle, CURLOPT_PROTOCOLS_STR, "https"));
  TRY(set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  TRY(set_option(handle, CURLOPT_FOLLOWLOCATION, 1L));
  TRY(set_option(handle, CURLOPT_MAXREDIRS, 9L));
  // There is no connection time-out; libcurl has no "none", so the longest it takes.
  TRY(set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, LONG_MAX));
  // Worker threads must not take signals, and the proxy's CONNECT answer is no
  // response head of ours.
  TRY(set_option(handle, CURLOPT_NOSIGNAL, 1L));
  TRY(set_option(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  if (proxy) TRY(set_option(handle, CURLOPT_PROXY, proxy->c_str()));
  TRY(use_system_trust(handle));
  TRY(transfer.certificate_check.attach(handle));
  TRY(set_option(handle, CURLOPT_ERRORBUFFER, error_text));
  TRY(set_option(handle, CURLOPT_HEADERFUNCTION, &on_header));
  TRY(set_option(handle, CURLOPT_HEADERDATA, &transfer));
  TRY(set_option(handle, CURLOPT_WRITEFUNCTION, &on_body));
  TRY(set_option(handle, CURLOPT_WRITEDATA, &transfer));
  TRY(set_option(handle, CURLOPT_XFERINFOFUNCTION, &on_progress));
  TRY(set_option(handle, CURLOPT_XFERINFODATA, &transfer));
  TRY(set_option(handle, CURLOPT_NOPROGRESS, 0L));
  // libcurl's largest receive buffer rather than its 16 KiB: where each receive costs
  // a round trip through the system (Schannel and the socket layer under Wine), the
  // default held a download to a tenth of the line's speed; with OpenSSL it changes
  // nothing. A body piece may now be up to this size.
  TRY(set_option(handle, CURLOPT_BUFFERSIZE, 512L * 1024));
  return {};
}

// What libcurl can tell of the transfer once it has ended.
void complete_report(CURL* handle, CURLcode result, const char* error_text, const Transfer& transfer,
                     TransferReport& report) {
  report.library_code = result;
  report.library_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
  if (result == CURLE_OK) return;
  long os_error = 0;
  if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK) report.os_error = static_cast<int>(os_error);
  long proxy_status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &proxy_status) == CURLE_OK)
    report.proxy_status = proxy_status;
  report.certificate_refusal = transfer.certificate_check.refusal(handle, result);
}

}  // namespace

platform::Result<BodyEnd, GetFailure> http_get(const std::string& url, ResponseReceiver& receiver) {
  TransferReport report;
  return http_get(url, receiver, report);
}

platform::Result<BodyEnd, GetFailure> http_get(const std::string& url, ResponseReceiver& receiver,
                                               TransferReport& report) {
  report = TransferReport{};
  report.library_code = CURLE_FAILED_INIT;
  report.library_text = curl_easy_strerror(CURLE_FAILED_INIT);
  if (!curl_ready()) return GetFailure::no_response;
  // Before the handle, so that it outlives it.
  char error_text[CURL_ERROR_SIZE] = "";
  Handle handle(curl_easy_init());
  if (!handle) return GetFailure::no_response;
  Transfer transfer{receiver, report, {}, false, false, {}};
  if (const auto configured = configure(handle.get(), url, transfer, error_text); !configured) {
    report.library_code = configured.error();
    report.library_text = curl_easy_strerror(configured.error());
    return GetFailure::no_response;
  }

  const CURLcode result = curl_easy_perform(handle.get());
  complete_report(handle.get(), result, error_text, transfer, report);
  if (transfer.abandoned) return GetFailure::abandoned;
  if (!transfer.head_seen) return GetFailure::no_response;
  return result == CURLE_OK ? BodyEnd::complete : BodyEnd::broken;
}

}  // namespace quorvane::net
