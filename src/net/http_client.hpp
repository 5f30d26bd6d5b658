// HTTP GET for the update server client. Each request gets a client of its own in
// one fixed configuration: the one added header "Accept: */*", redirects followed up
// to nine in a row, HTTPS only (redirects included), no time-outs, the system's trust
// store and proxy settings.
#pragma once

#include <span>
#include <string>

#include "net/response_head.hpp"

namespace quorvane::net {

// Told, on the requesting thread, what the transfer brings.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // The final response head has arrived (after any redirects). False abandons the transfer.
  virtual bool head_arrived(const ResponseHead& head) = 0;
  // The next piece of the body, as the client received it. False abandons the transfer.
  virtual bool chunk_arrived(std::span<const char> bytes) = 0;
  // Asked now and then while the transfer runs or waits; true abandons it.
  virtual bool abandon_requested() { return false; }
};

enum class GetOutcome {
  no_response,    // the client could not be made, or no final response head arrived
  body_complete,  // the body was read to its end
  body_broken,    // the head arrived, but the body broke off
  abandoned,      // the receiver asked to stop
};

// Blocks until the transfer ends.
[[nodiscard]] GetOutcome http_get(const std::string& url, ResponseReceiver& receiver);

}  // namespace quorvane::net
