#include "updater/http/transfer.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "updater/http/curl_handles.hpp"
#include "updater/http/proxy.hpp"
#include "updater/http/status_reasons.hpp"

namespace vesprin::updater {
namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at its own time limits.
constexpr int POLL_INTERVAL_MS = 50;

// The one place where libcurl's results become this client's error kinds.
// `head_received`: the final response head had arrived when the transfer
// failed; `redirected`: at least one redirect had been taken.
HttpErrorKind classify(CURLcode code, bool head_received, bool redirected) {
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::Redirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      // Before any redirect these concern the requested address itself.
      return redirected ? HttpErrorKind::Redirect : HttpErrorKind::Builder;
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED: return HttpErrorKind::Builder;
    case CURLE_BAD_CONTENT_ENCODING: return HttpErrorKind::Decode;
    default:
      // Connection, TLS, time limits, broken or cut-off responses.
      return head_received ? HttpErrorKind::Body : HttpErrorKind::Request;
  }
}

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
  const HttpHeadHandler* on_head = nullptr;
  const HttpBodyHandler* on_body = nullptr;
  const CurlFunctions* curl = nullptr;
  CURL* easy = nullptr;
  std::optional<std::uint64_t> max_body_bytes;
  std::optional<HttpOptions::MinimumRate> min_body_rate;
  std::uint64_t body_bytes = 0;  // delivered to on_body so far

  // The header block being received.
  int block_status = 0;
  std::string block_reason;
  HttpHeaders block_headers;

  bool redirected = false;
  bool head_received = false;
  HttpResponseHead head;
  Clock::time_point head_time;
  Clock::time_point last_body_byte;
  // The minimum rate's current window: when it began and the body bytes
  // delivered before it.
  Clock::time_point window_start;
  std::uint64_t window_start_bytes = 0;

  std::optional<HttpErrorKind> stopped;  // set by a handler, a bound or the minimum rate
  std::exception_ptr exception;          // thrown by a handler, rethrown after cleanup
};

// The libcurl handles of one request and what they point into.
struct Request {
  EasyHandle easy;
  MultiHandle multi;
  SlistHandle headers;
  curl_blob ca_bundle{};
};

std::string effective_url(const CurlFunctions& curl, CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  if (curl.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
  return fallback;
}

// Whether the final head declares a body longer than the request takes;
// such a body is refused before any of it is read.
bool declared_too_large(Transfer& t) {
  if (!t.max_body_bytes) return false;
  const auto length = t.head.header("Content-Length");
  const auto declared = length ? parse_content_length(*length) : std::nullopt;
  if (!declared || *declared <= *t.max_body_bytes) return false;
  t.stopped = HttpErrorKind::TooLarge;
  return true;
}

// End of one header block: either a redirect or interim response that curl
// handles itself, or the final head.
bool finish_block(Transfer& t) {
  const int status = t.block_status;
  if (status < 200) return true;  // 1xx interim response
  if (status >= 300 && status < 400 && has_location(t.block_headers)) {
    t.redirected = true;  // followed by curl (or refused as one too many)
    return true;
  }
  t.head_received = true;
  t.head_time = Clock::now();
  t.last_body_byte = t.head_time;
  t.window_start = t.head_time;
  t.head.status = status;
  t.head.reason = reason_phrase(status, t.block_reason);
  t.head.headers = std::move(t.block_headers);
  t.head.url = effective_url(*t.curl, t.easy, {});
  if (*t.on_head) {
    t.stopped = (*t.on_head)(t.head);
    if (t.stopped) return false;
  }
  return !declared_too_large(t);
}

// The status line "HTTP/1.1 404 Not Found" of a new header block.
void start_block(Transfer& t, std::string_view content) {
  t.block_headers.clear();
  StatusLine line = parse_status_line(content);
  t.block_status = line.status;
  t.block_reason = std::move(line.reason);
  if (t.block_status == 0) {
    long code = 0;
    t.curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.block_status = static_cast<int>(code);
  }
}

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    const std::string_view line(data, length);
    const std::string_view content = trim_head_line(line);
    if (line.starts_with("HTTP/")) {
      start_block(t, content);
    } else if (content.empty()) {
      if (!t.head_received && !finish_block(t)) return 0;
    } else if (auto header = parse_header_line(content)) {
      t.block_headers.push_back(std::move(*header));
    }
  } catch (...) {
    t.exception = std::current_exception();
    return 0;
  }
  return length;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t.head_received || length == 0) return length;
  // Past the bound the transfer stops here, without taking this chunk.
  if (t.max_body_bytes && length > *t.max_body_bytes - t.body_bytes) {
    t.stopped = HttpErrorKind::TooLarge;
    return 0;
  }
  t.body_bytes += length;
  t.last_body_byte = Clock::now();
  try {
    if (*t.on_body &&
        !(*t.on_body)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length))) {
      t.stopped = HttpErrorKind::Body;
      return 0;
    }
  } catch (...) {
    t.exception = std::current_exception();
    return 0;
  }
  return length;
}

// Whether one of the limits the loop watches has run out.
bool out_of_time(const HttpOptions& options, const Transfer& t, Clock::time_point start) {
  const auto now = Clock::now();
  if (options.total_timeout && now - start >= *options.total_timeout) return true;
  if (!t.head_received) {
    return options.head_timeout && now - start >= *options.head_timeout;
  }
  if (options.body_timeout && now - t.head_time >= *options.body_timeout) return true;
  return options.stall_timeout && now - t.last_body_byte >= *options.stall_timeout;
}

// Whether the body fell short of the minimum rate in a window that has
// ended; otherwise the next window begins where that one ended.
bool too_slow(const HttpOptions& options, Transfer& t) {
  if (!options.min_body_rate || !t.head_received) return false;
  const HttpOptions::MinimumRate& rate = *options.min_body_rate;
  if (Clock::now() - t.window_start < rate.window) return false;
  if (t.body_bytes - t.window_start_bytes < rate.bytes) return true;
  t.window_start += rate.window;
  t.window_start_bytes = t.body_bytes;
  return false;
}

// Sets up the handles of a GET of `url` whose callbacks report to `t`.
// False when libcurl refuses any part of it.
bool configure(Request& request, const std::string& url, const HttpOptions& options, const std::string& ca_bundle,
               Transfer& t) {
  const CurlFunctions& curl = *t.curl;
  request.easy = EasyHandle(curl.easy_init(), EasyDeleter{&curl});
  request.multi = MultiHandle(curl.multi_init(), MultiDeleter{&curl});
  request.headers = SlistHandle(nullptr, SlistDeleter{&curl});
  if (!request.easy || !request.multi) return false;
  CURL* e = request.easy.get();
  t.easy = e;

  for (const auto& [name, value] : options.headers) {
    const std::string line = name + ": " + value;
    curl_slist* appended = curl.slist_append(request.headers.get(), line.c_str());
    if (!appended) return false;
    (void)request.headers.release();
    request.headers.reset(appended);
  }

  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl.easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl.easy_setopt(e, CURLOPT_HTTPGET, 1L));
  set(curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // A name lookup still running when a time limit ends is left to finish on
  // its own thread; without this the cleanup below would wait for it and a
  // slow resolver could stretch the request far past its limit.
  set(curl.easy_setopt(e, CURLOPT_QUICK_EXIT, 1L));
  set(curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl.easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects));
  // A redirect never leaves TLS.
  set(curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  // TLS 1.2 or newer, whatever the TLS library would still allow (OpenSSL
  // and Schannel alike).
  set(curl.easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  set(curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  // Schannel fails closed when a revocation server cannot be reached, which
  // on captive and filtered networks would fail every check; a certificate
  // reported revoked is still refused.
  set(curl.easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)));
  if (const auto proxy = chosen_proxy(url, options)) set(curl.easy_setopt(e, CURLOPT_PROXY, proxy->c_str()));
  set(curl.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback));
  set(curl.easy_setopt(e, CURLOPT_HEADERDATA, &t));
  set(curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback));
  set(curl.easy_setopt(e, CURLOPT_WRITEDATA, &t));
  if (request.headers) set(curl.easy_setopt(e, CURLOPT_HTTPHEADER, request.headers.get()));
  if (options.connect_timeout) {
    set(curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<std::int64_t>(1, options.connect_timeout->count()))));
  }
  if (!ca_bundle.empty()) {
    request.ca_bundle.data = const_cast<char*>(ca_bundle.data());
    request.ca_bundle.len = ca_bundle.size();
    request.ca_bundle.flags = CURL_BLOB_NOCOPY;
    set(curl.easy_setopt(e, CURLOPT_CAINFO_BLOB, &request.ca_bundle));
  }
  return ok && curl.multi_add_handle(request.multi.get(), e) == CURLM_OK;
}

// Drives the transfer until it ends or one of the limits runs out; libcurl's
// result for it.
CURLcode run_transfer(Request& request, const HttpOptions& options, Transfer& t, Clock::time_point start) {
  const CurlFunctions& curl = *t.curl;
  for (;;) {
    int running = 0;
    if (curl.multi_perform(request.multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (out_of_time(options, t, start)) return CURLE_OPERATION_TIMEDOUT;
    if (too_slow(options, t)) {
      t.stopped = HttpErrorKind::TooSlow;
      return CURLE_OPERATION_TIMEDOUT;
    }
    curl.multi_poll(request.multi.get(), nullptr, 0, POLL_INTERVAL_MS, nullptr);
  }
  CURLcode result = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl.multi_info_read(request.multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == request.easy.get()) result = msg->data.result;
  }
  return result;
}

// The request's outcome: its head, or the kind of failure it met.
HttpResult<HttpResponseHead> outcome(CURLcode result, Transfer& t, const std::string& answered_url) {
  if (t.stopped) {
    if (*t.stopped == HttpErrorKind::Status) return std::unexpected(http_status_error(t.head));
    HttpErrorDetails details{.url = t.head.url};
    if (*t.stopped == HttpErrorKind::TooLarge) details.limit = t.max_body_bytes.value_or(0);
    if (*t.stopped == HttpErrorKind::TooSlow && t.min_body_rate) {
      details.limit = t.min_body_rate->bytes;
      details.window = t.min_body_rate->window;
    }
    return std::unexpected(http_error(*t.stopped, details));
  }
  if (result != CURLE_OK) {
    return std::unexpected(http_error(classify(result, t.head_received, t.redirected), {.url = answered_url}));
  }
  // A transfer that ends without a final head is a broken response.
  if (!t.head_received) return std::unexpected(http_error(HttpErrorKind::Request, {.url = answered_url}));
  return std::move(t.head);
}

}  // namespace

HttpResult<HttpResponseHead> perform_get(const CurlFunctions& curl, const std::string& url, const HttpOptions& options,
                                         const std::string& ca_bundle, const HttpHeadHandler& on_head,
                                         const HttpBodyHandler& on_body) {
  Transfer t;
  t.curl = &curl;
  t.on_head = &on_head;
  t.on_body = &on_body;
  t.max_body_bytes = options.max_body_bytes;
  t.min_body_rate = options.min_body_rate;
  Request request;
  // The limits count from here: the system's proxy lookup is part of the
  // request.
  const auto start = Clock::now();
  if (!configure(request, url, options, ca_bundle, t)) {
    return std::unexpected(http_error(HttpErrorKind::Builder, {.url = url}));
  }
  const CURLcode result = run_transfer(request, options, t, start);
  const std::string answered_url = effective_url(curl, request.easy.get(), url);
  curl.multi_remove_handle(request.multi.get(), request.easy.get());
  if (t.exception) std::rethrow_exception(t.exception);
  return outcome(result, t, answered_url);
}

}  // namespace vesprin::updater
