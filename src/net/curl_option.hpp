// Setting one libcurl option, with the library's refusal as the error.
#pragma once

#include <curl/curl.h>

#include "platform/result.hpp"

namespace quorvane::net {

template <class Value>
[[nodiscard]] platform::Result<void, CURLcode> set_option(CURL* handle, CURLoption option, Value value) {
  if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) return code;
  return {};
}

}  // namespace quorvane::net
