// The HTTP(S) client of the update flow, over libcurl.
//
// TLS peers are verified against the system's trust store and, when
// `HttpOptions::extra_ca_file` names one, that CA certificate as well.
// Proxies come from the usual environment variables (https_proxy, no_proxy,
// ...). Requests go to http and https addresses only; redirects are followed
// only to https addresses. Only the headers of `HttpOptions::headers` are
// added to libcurl's own (Host, and "Accept: */*" unless replaced): no user
// agent, no content encodings.
//
// One request runs on the calling thread; the handlers are called on it,
// synchronously, as the response arrives.
//
// Error texts, each followed by " for url ({address})" when it belongs to a
// request:
//   "builder error"                     the client or request can't be made
//   "error sending request"             no connection, TLS failure, time
//                                       limit before the response head
//   "error following redirect"          more redirects than allowed, or a
//                                       target that may not be followed
//   "request or response body error"    the body can't be read, or a time
//                                       limit ends while it is read
//   "error decoding response body"      the body's encoding is broken
// and, built by the callers from a response head (http_status_error):
//   "HTTP status client error ({code} {reason})"
//   "HTTP status server error ({code} {reason})"
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace vesprin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  using Duration = std::chrono::milliseconds;

  // Every limit is optional; an unset one does not apply.
  std::optional<Duration> total_timeout;    // the whole request, head and body
  std::optional<Duration> connect_timeout;  // the connection (TCP and TLS)
  std::optional<Duration> head_timeout;     // from the start to the final response head
  std::optional<Duration> body_timeout;     // from the final head to the end of the body
  std::optional<Duration> stall_timeout;    // longest wait for the next body byte

  // A PEM CA certificate trusted in addition to the system's store; empty
  // for none. Defaults to the build-time EXTRA_CA_FILE.
  std::string extra_ca_file = default_extra_ca_file();

  long max_redirects = 10;

  // Request headers, in order. A header curl sets itself (Accept) is
  // replaced by one of the same name.
  HttpHeaders headers;

  [[nodiscard]] static std::string default_extra_ca_file();
};

// The final response's head, after redirects.
struct HttpResponseHead {
  int status = 0;
  // The server's phrase when it differs from the standard one for the
  // status, else the standard one, else "<unknown status code>".
  std::string reason;
  HttpHeaders headers;  // in the order received, names as sent
  std::string url;      // the address that gave this response

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Decides about a response head before any of its body is read: an error
// stops the request, and `HttpClient::get` returns that error unchanged.
using HttpHeadHandler = std::function<std::optional<Error>(const HttpResponseHead&)>;
// Receives the body, chunk by chunk, as it arrives.
using HttpBodyHandler = std::function<void(std::span<const std::uint8_t>)>;

class HttpClient {
 public:
  // Fails with "builder error" when the extra CA file can't be read or
  // libcurl can't be set up.
  [[nodiscard]] static Expected<HttpClient> make(HttpOptions options);

  // One GET of `url`. `on_head` is called once with the final response's
  // head (never for redirects or interim responses), then `on_body` with
  // each chunk of its body. Returns the head once the whole body has been
  // delivered.
  [[nodiscard]] Expected<HttpResponseHead> get(const std::string& url,
                                               const HttpHeadHandler& on_head,
                                               const HttpBodyHandler& on_body) const;

  [[nodiscard]] const HttpOptions& options() const { return options_; }

 private:
  HttpClient(HttpOptions options, std::string ca_bundle)
      : options_(std::move(options)), ca_bundle_(std::move(ca_bundle)) {}

  HttpOptions options_;
  std::string ca_bundle_;  // system store + extra CA, PEM; empty without extra CA
};

// "HTTP status client error ({status} {reason}) for url ({url})" for 400 to
// 499, the same with "server" for 500 to 599.
[[nodiscard]] Error http_status_error(const HttpResponseHead& head);

// The standard reason phrase of a status code, e.g. "Not Found" for 404.
[[nodiscard]] std::optional<std::string_view> standard_reason_phrase(int status);

// The phrase HttpResponseHead::reason holds for a server's status line.
[[nodiscard]] std::string reason_phrase(int status, std::string_view server_reason);

// `text` parsed as an absolute URL and written back in its normalised form;
// on failure the URL parser's message.
[[nodiscard]] Expected<std::string> parse_url(std::string_view text);

}  // namespace vesprin
