#pragma once
// The HTTP client of this platform: libcurl, a new handle for every exchange, no signals, only
// http and https, header values checked before anything is sent, the body bounded, and an
// exchange given a cancel check asking it through libcurl's progress callback.
#include "common/http_client.hpp"

namespace platform::http {

class CurlClient final : public common::http::Client {
 public:
  common::http::Outcome exchange(const common::http::Request& request) override;
};

// One client for the whole process (it holds no state between exchanges).
common::http::Client& http_client();

}  // namespace platform::http
