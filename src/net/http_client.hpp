// HTTP GET for the update server client. Each request gets a client of its own in
// one fixed configuration: the one added header "Accept: */*", redirects followed up
// to nine in a row, HTTPS only (redirects included), no time-outs, the system's trust
// store and proxy settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "net/response_head.hpp"
#include "platform/result.hpp"

namespace quorvane::net {

// A receiver's answer that ends the transfer here.
struct Abandon {};
using Received = platform::Result<void, Abandon>;

// Told, on the requesting thread, what the transfer brings.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // The final response head has arrived (after any redirects).
  virtual Received head_arrived(const ResponseHead& head) = 0;
  // The next piece of the body, as the client received it.
  virtual Received chunk_arrived(std::span<const char> bytes) = 0;
  // Asked now and then while the transfer runs or waits; true abandons it.
  virtual bool abandon_requested() { return false; }
};

// How the body ended, once the final response head had arrived.
enum class BodyEnd {
  complete,  // read to its end
  broken,    // broke off
};

enum class GetFailure {
  no_response,  // the client could not be made, or no final response head arrived
  abandoned,    // the receiver asked to stop
};

// What the transfer met, for telling support why it failed: filled whatever the
// outcome.
struct TransferReport {
  int library_code = 0;      // libcurl's CURLcode; 0 when the transfer went through
  std::string library_text;  // libcurl's own words for what happened
  int os_error = 0;          // the system's error code behind a failed connection, or 0
  // Why the server's certificate was refused, in words; empty when it was not.
  std::string certificate_refusal;
  bool via_proxy = false;        // a proxy was named for the request
  long proxy_status = 0;         // the proxy's status answer to CONNECT; 0 without one
  bool head_arrived = false;     // the final response head arrived
  long http_status = 0;          // its status
  std::optional<std::uint64_t> announced;  // the body length it declared
  std::uint64_t received = 0;    // body bytes handed to the receiver
};

// Blocks until the transfer ends.
[[nodiscard]] platform::Result<BodyEnd, GetFailure> http_get(const std::string& url, ResponseReceiver& receiver);
[[nodiscard]] platform::Result<BodyEnd, GetFailure> http_get(const std::string& url, ResponseReceiver& receiver,
                                                             TransferReport& report);

}  // namespace quorvane::net
