// The HTTP(S) client of the update flow, over libcurl.
//
// TLS is version 1.2 or newer. Peers are verified against the system's
// trust store or, when `HttpOptions::extra_ca_file` names one, with that CA
// certificate trusted as well (with Windows' TLS the file's certificates
// are then the only trusted roots: Schannel takes a CA file instead of the
// store).
// Revocation is checked best effort: a certificate reported revoked is
// refused, while a revocation server that cannot be reached (captive and
// filtered networks) does not fail the request (Schannel; libcurl's OpenSSL
// build checks no revocation lists).
//
// Proxies: the usual environment variables (https_proxy, all_proxy,
// no_proxy, ...) decide whenever one of them names a proxy for the request's
// scheme; otherwise the system's settings (Windows' Internet settings, see
// platform/system_proxy.hpp) are asked for each request's address, and
// without a proxy there the connection is direct. The proxy chosen for the
// requested address also carries its redirects.
//
// Requests go to http and https addresses only; redirects are followed only
// to https addresses. Only the headers of `HttpOptions::headers` are added
// to libcurl's own (Host, and "Accept: */*" unless replaced): no user agent,
// no content encodings.
//
// One request runs on the calling thread; the handlers are called on it,
// synchronously, as the response arrives.
//
// A request may bound its body (`HttpOptions::max_body_bytes`): a declared
// Content-Length above the bound is refused from the response head, before
// any body byte is read, and a body that grows past it is cut off at once.
// It may also ask for a minimum rate (`HttpOptions::min_body_rate`), so that
// a server cannot keep a transfer alive for ever with a byte now and then.
//
// A failure is an HttpError: what kind of failure it was, with a display
// text that names the address it belongs to. Callers decide by the kind;
// the text is made in one place, http_error().
//
// Beside the client, this room holds the response head (response_head.hpp),
// the status reason phrases (status_reasons.hpp), the address checks
// (url.hpp), and, for the client alone, the proxy choice (proxy.hpp), the
// transfer over libcurl (transfer.hpp), its handles (curl_handles.hpp) and
// libcurl itself, loaded and set up while it is in use (curl_library.hpp).
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/system_proxy.hpp"
#include "updater/http/response_head.hpp"

namespace vesprin::updater {

struct CurlFunctions;

struct HttpOptions {
  using Duration = std::chrono::milliseconds;

  // Every limit is optional; an unset one does not apply.
  std::optional<Duration> total_timeout;    // the whole request, head and body
  std::optional<Duration> connect_timeout;  // the connection (TCP and TLS)
  std::optional<Duration> head_timeout;     // from the start to the final response head
  std::optional<Duration> body_timeout;     // from the final head to the end of the body
  std::optional<Duration> stall_timeout;    // longest wait for the next body byte

  // A PEM CA certificate trusted in addition to the system's store; empty
  // for none, the default. The client knows no build setting: the update
  // flow's options name the build's CA file.
  std::string extra_ca_file;

  long max_redirects = 10;

  // The most body bytes the request takes; unset for no bound. More fails
  // the request (TooLarge).
  std::optional<std::uint64_t> max_body_bytes;

  // The slowest body the request takes: at least `bytes` in every `window`,
  // the windows following one another from the final response head (head
  // to head + window, then the next). A body that ends is never held
  // against the window it ends in. Unset for none; slower fails the request
  // (TooSlow) when its window ends, as the transfer loop sees it (within
  // 50 ms). This comes on top of stall_timeout, which ends a body that
  // sends nothing at all sooner.
  struct MinimumRate {
    std::uint64_t bytes = 0;
    std::chrono::seconds window{0};
  };
  std::optional<MinimumRate> min_body_rate;

  // Request headers, in order. A header curl sets itself (Accept) is
  // replaced by one of the same name.
  HttpHeaders headers;

  // The system's proxy for a request when the environment names none;
  // replaced by tests.
  using SystemProxy =
      std::function<std::optional<std::string>(const platform::ProxyTarget&, std::chrono::milliseconds)>;
  SystemProxy system_proxy = platform::system_proxy;
};

enum class HttpErrorKind {
  Builder,   // the client or the request can't be made
  Request,   // no connection, TLS failure, or a time limit before the response head
  Redirect,  // more redirects than allowed, or a target that may not be followed
  Status,    // the caller's head handler refused the response (its status)
  Body,      // the body can't be read, or a time limit ends while it is read
  Decode,    // the body's transfer or content encoding is broken
  TooLarge,  // the body is, or is declared to be, longer than max_body_bytes
  TooSlow,   // fewer body bytes than min_body_rate asks for in one window
};

// A failure of a request: the base error with the kind callers branch on,
// its message the display text, and for Status the refused status, which
// callers answer (a 204 that means "no update").
struct HttpError : KindError<HttpErrorKind> {
  int status = 0;

  friend bool operator==(const HttpError&, const HttpError&) = default;
};

// What the display text of a failure names besides its kind.
struct HttpErrorDetails {
  // The request's address (the one that answered, after redirects); empty
  // for a client that could not be made.
  std::string url = {};
  // Status: the refused response's status and reason phrase.
  int status = 0;
  std::string reason = {};
  // TooLarge: the request's max_body_bytes; TooSlow: min_body_rate's bytes.
  std::uint64_t limit = 0;
  // TooSlow: min_body_rate's window.
  std::chrono::seconds window{0};
};

// The failure of `kind`, its message the display text, followed by
// " for url ({url})" when there is one:
//   Builder   "builder error"
//   Request   "error sending request"
//   Redirect  "error following redirect"
//   Status    "HTTP status client error ({status} {reason})", or "server
//             error" from status 500 on
//   Body      "request or response body error"
//   Decode    "error decoding response body"
//   TooLarge  "response body larger than {limit} bytes"
//   TooSlow   "download too slow: fewer than {limit} bytes in {window}
//             seconds"
[[nodiscard]] HttpError http_error(HttpErrorKind kind, const HttpErrorDetails& details = {});

template <class T>
using HttpResult = std::expected<T, HttpError>;

// The Status error for a response head.
[[nodiscard]] HttpError http_status_error(const HttpResponseHead& head);

// Decides about a response head before any of its body is read: a kind
// stops the request, and `HttpClient::get` fails with that kind, for the
// head's address (and, for Status, its status and reason). It is asked
// before the head's Content-Length is held against max_body_bytes.
using HttpHeadHandler = std::function<std::optional<HttpErrorKind>(const HttpResponseHead&)>;
// Receives the body, chunk by chunk, as it arrives; false stops the request,
// which then fails as a body that cannot be read (Body), for the caller to
// say why.
using HttpBodyHandler = std::function<bool(std::span<const std::uint8_t>)>;

// libcurl's set-up kept while this lives. Each client holds the set-up
// too, and the last one gone undoes it; work that makes several clients one
// after another (the update flow: the quick check, the manifest, the
// download) holds one across them, so that the set-up is made once rather
// than made and undone for each. Fails when libcurl can't be loaded or set
// up; the clients then fail on their own as they are made.
class HttpSetUpHold {
 public:
  [[nodiscard]] static Expected<HttpSetUpHold> take();

 private:
  explicit HttpSetUpHold(std::shared_ptr<const CurlFunctions> curl) : curl_(std::move(curl)) {}

  std::shared_ptr<const CurlFunctions> curl_;
};

class HttpClient {
 public:
  // Fails (Builder, no address) when the extra CA file can't be read or
  // libcurl can't be loaded or set up. A client keeps libcurl set up while
  // it lives (curl_library.hpp).
  [[nodiscard]] static HttpResult<HttpClient> make(HttpOptions options);

  // One GET of `url`. `on_head` is called once with the final response's
  // head (never for redirects or interim responses), then `on_body` with
  // each chunk of its body. Returns the head once the whole body has been
  // delivered.
  [[nodiscard]] HttpResult<HttpResponseHead> get(const std::string& url, const HttpHeadHandler& on_head,
                                                 const HttpBodyHandler& on_body) const;

 private:
  HttpClient(std::shared_ptr<const CurlFunctions> curl, HttpOptions options, std::string ca_bundle)
      : curl_(std::move(curl)), options_(std::move(options)), ca_bundle_(std::move(ca_bundle)) {}

  std::shared_ptr<const CurlFunctions> curl_;
  HttpOptions options_;
  std::string ca_bundle_;  // system store + extra CA, PEM; empty without extra CA
};

}  // namespace vesprin::updater
