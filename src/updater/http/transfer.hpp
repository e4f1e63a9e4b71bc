// One GET over libcurl's easy and multi interfaces: the handles set up for
// the request's TLS, redirect, proxy and header rules, the transfer driven
// under its time limits, body bound and minimum rate, the head and the body
// handed to the caller's handlers as they arrive, and libcurl's result
// turned into the client's error kinds.
#pragma once
#include <string>

#include "updater/http/client.hpp"
#include "updater/http/curl_library.hpp"

namespace vesprin::updater {

// The GET behind HttpClient::get, with the client's libcurl (set up), its
// options and CA bundle (PEM; empty for libcurl's own). An exception thrown
// by a handler ends the transfer and is thrown again once the handles are
// released.
[[nodiscard]] HttpResult<HttpResponseHead> perform_get(const CurlFunctions& curl, const std::string& url,
                                                       const HttpOptions& options, const std::string& ca_bundle,
                                                       const HttpHeadHandler& on_head, const HttpBodyHandler& on_body);

}  // namespace vesprin::updater
