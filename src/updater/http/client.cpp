/*
 * Builds the HTTP client and its error texts, and leaves the transfer itself to perform_get.
 * Making a client first secures libcurl's shared set-up, then prepares the certificate bundle
 * once, so that later requests reuse both. Failures on that way collapse into one Builder error
 * without an address.
 */
#include "updater/http/client.hpp"

#include <utility>

#include "base/file.hpp"
#include "platform/paths.hpp"
#include "updater/http/curl_handles.hpp"
#include "updater/http/transfer.hpp"

namespace vesprin::updater {

HttpError http_error(HttpErrorKind kind, const HttpErrorDetails& details) {
  std::string text;
  switch (kind) {
    case HttpErrorKind::Builder: text = "builder error"; break;
    case HttpErrorKind::Request: text = "error sending request"; break;
    case HttpErrorKind::Redirect: text = "error following redirect"; break;
    case HttpErrorKind::Status:
      text = std::string(details.status >= 500 ? "HTTP status server error" : "HTTP status client error") + " (" +
             std::to_string(details.status) + " " + details.reason + ")";
      break;
    case HttpErrorKind::Body: text = "request or response body error"; break;
    case HttpErrorKind::Decode: text = "error decoding response body"; break;
    case HttpErrorKind::TooLarge: text = "response body larger than " + std::to_string(details.limit) + " bytes"; break;
    case HttpErrorKind::TooSlow:
      text = "download too slow: fewer than " + std::to_string(details.limit) + " bytes in " +
             std::to_string(details.window.count()) + " seconds";
      break;
  }
  if (!details.url.empty()) text += " for url (" + details.url + ")";
  // The status is carried for Status alone; other kinds report 0 even if `details` has one.
  return HttpError{{{std::move(text)}, kind}, kind == HttpErrorKind::Status ? details.status : 0};
}

HttpError http_status_error(const HttpResponseHead& head) {
  return http_error(HttpErrorKind::Status, {.url = head.url, .status = head.status, .reason = head.reason});
}

Expected<HttpSetUpHold> HttpSetUpHold::take() {
  // While the hold lives, use_curl hands later callers this same set-up instead of making a new
  // one.
  auto curl = use_curl();
  if (!curl) return std::unexpected(curl.error());
  return HttpSetUpHold(std::move(*curl));
}

HttpResult<HttpClient> HttpClient::make(HttpOptions options) {
  const HttpError builder_error = http_error(HttpErrorKind::Builder);
  auto curl = use_curl();
  if (!curl) return std::unexpected(builder_error);
  // The deleter keeps a bare pointer to the function table. It stays valid although `curl` is
  // moved out below, because the returned client then owns the table and outlives the probe.
  EasyHandle probe((*curl)->easy_init(), EasyDeleter{curl->get()});
  if (!probe) return std::unexpected(builder_error);
  std::string bundle;
  if (!options.extra_ca_file.empty()) {
    // libcurl takes one CA source: give it the system's bundle and the extra
    // certificate together, in memory.
    auto extra = read_file(platform::path_from_utf8(options.extra_ca_file));
    if (!extra) return std::unexpected(builder_error);
    char* system_bundle = nullptr;
    // A system bundle that is not named or can't be read is no failure: the extra certificate is
    // then the whole bundle.
    if ((*curl)->easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
      if (auto system = read_file(platform::path_from_utf8(system_bundle))) bundle = std::move(*system);
    }
    // Without the newline, the last line of one PEM text and the first line of the next would
    // join.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += *extra;
  }
  return HttpClient(std::move(*curl), std::move(options), std::move(bundle));
}

HttpResult<HttpResponseHead> HttpClient::get(const std::string& url, const HttpHeadHandler& on_head,
                                             const HttpBodyHandler& on_body) const {
  return perform_get(*curl_, url, options_, ca_bundle_, on_head, on_body);
}

}  // namespace vesprin::updater
