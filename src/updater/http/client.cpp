#include "updater/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "base/ascii.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "build_config.hpp"
#include "platform/paths.hpp"

namespace vesprin {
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void global_init() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
  const HttpHeadHandler* on_head = nullptr;
  const HttpBodyHandler* on_body = nullptr;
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
  Slist headers;
  curl_blob ca_bundle{};
};

bool has_location(const HttpHeaders& headers) {
  const auto location = find_header(headers, "Location");
  return location && !trim(*location).empty();
}

std::string effective_url(CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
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
  t.head.url = effective_url(t.easy, {});
  if (*t.on_head) {
    t.stopped = (*t.on_head)(t.head);
    if (t.stopped) return false;
  }
  return !declared_too_large(t);
}

// The status line "HTTP/1.1 404 Not Found" of a new header block.
void start_block(Transfer& t, std::string_view content) {
  t.block_headers.clear();
  t.block_reason.clear();
  t.block_status = 0;
  const auto space = content.find(' ');
  if (space != std::string_view::npos) {
    std::string_view rest = content.substr(space + 1);
    int status = 0;
    size_t i = 0;
    for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      status = status * 10 + (rest[i] - '0');
    }
    t.block_status = status;
    t.block_reason = utf8::decode_lossy(trim(rest.substr(i)));
  }
  if (t.block_status == 0) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.block_status = static_cast<int>(code);
  }
}

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    const std::string_view line(data, length);
    const std::string_view content = trim(line);
    if (line.starts_with("HTTP/")) {
      start_block(t, content);
    } else if (content.empty()) {
      if (!t.head_received && !finish_block(t)) return 0;
    } else if (const auto colon = content.find(':'); colon != std::string_view::npos) {
      t.block_headers.emplace_back(std::string(content.substr(0, colon)), std::string(trim(content.substr(colon + 1))));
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

// Whether one of the environment's proxy variables names a proxy for
// `scheme` ("http" or "https"): those libcurl reads, "{scheme}_proxy" (and
// HTTPS_PROXY; libcurl ignores HTTP_PROXY, which a web server's CGI
// environment may set from a request header), then all_proxy and ALL_PROXY.
bool environment_names_proxy(const std::string& scheme) {
  std::vector<std::string> names{scheme + "_proxy"};
  if (scheme == "https") names.push_back("HTTPS_PROXY");
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  return std::ranges::any_of(names, [](const std::string& name) {
    const auto value = platform::environment_variable(name);
    return value && !value->empty();
  });
}

// The request's address as the proxy lookup takes it; nothing for an
// address libcurl cannot parse (the request then fails on its own).
std::optional<platform::ProxyTarget> proxy_target(const std::string& url) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return platform::ProxyTarget{url, ascii::to_lower(std::move(*scheme)), std::move(*host)};
}

// The longest the system's proxy lookup may take: the shortest of the
// request's limits that apply before the connection stands.
std::chrono::milliseconds proxy_lookup_limit(const HttpOptions& options) {
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  for (const auto& set : {options.total_timeout, options.head_timeout, options.connect_timeout}) {
    if (set) limit = std::min(limit, *set);
  }
  return limit;
}

// The proxy libcurl is told to use for `url`: nothing when the environment
// names one (libcurl applies it, with no_proxy) or the system's settings
// say to connect directly.
std::optional<std::string> chosen_proxy(const std::string& url, const HttpOptions& options) {
  if (!options.system_proxy) return std::nullopt;
  const auto target = proxy_target(url);
  if (!target || environment_names_proxy(target->scheme)) return std::nullopt;
  return options.system_proxy(*target, proxy_lookup_limit(options));
}

// Sets up the handles of a GET of `url` whose callbacks report to `t`.
// False when libcurl refuses any part of it.
bool configure(Request& request, const std::string& url, const HttpOptions& options, const std::string& ca_bundle,
               Transfer& t) {
  request.easy.reset(curl_easy_init());
  request.multi.reset(curl_multi_init());
  if (!request.easy || !request.multi) return false;
  CURL* e = request.easy.get();
  t.easy = e;

  for (const auto& [name, value] : options.headers) {
    const std::string line = name + ": " + value;
    curl_slist* appended = curl_slist_append(request.headers.get(), line.c_str());
    if (!appended) return false;
    (void)request.headers.release();
    request.headers.reset(appended);
  }

  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // A name lookup still running when a time limit ends is left to finish on
  // its own thread; without this the cleanup below would wait for it and a
  // slow resolver could stretch the request far past its limit.
  set(curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects));
  // A redirect never leaves TLS.
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  // TLS 1.2 or newer, whatever the TLS library would still allow (OpenSSL
  // and Schannel alike).
  set(curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  // Schannel fails closed when a revocation server cannot be reached, which
  // on captive and filtered networks would fail every check; a certificate
  // reported revoked is still refused.
  set(curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)));
  if (const auto proxy = chosen_proxy(url, options)) set(curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str()));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  if (request.headers) set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, request.headers.get()));
  if (options.connect_timeout) {
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<std::int64_t>(1, options.connect_timeout->count()))));
  }
  if (!ca_bundle.empty()) {
    request.ca_bundle.data = const_cast<char*>(ca_bundle.data());
    request.ca_bundle.len = ca_bundle.size();
    request.ca_bundle.flags = CURL_BLOB_NOCOPY;
    set(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &request.ca_bundle));
  }
  return ok && curl_multi_add_handle(request.multi.get(), e) == CURLM_OK;
}

// Drives the transfer until it ends or one of the limits runs out; libcurl's
// result for it.
CURLcode run_transfer(Request& request, const HttpOptions& options, Transfer& t, Clock::time_point start) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(request.multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (out_of_time(options, t, start)) return CURLE_OPERATION_TIMEDOUT;
    if (too_slow(options, t)) {
      t.stopped = HttpErrorKind::TooSlow;
      return CURLE_OPERATION_TIMEDOUT;
    }
    curl_multi_poll(request.multi.get(), nullptr, 0, POLL_INTERVAL_MS, nullptr);
  }
  CURLcode result = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(request.multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == request.easy.get()) result = msg->data.result;
  }
  return result;
}

// The request's outcome: its head, or the kind of failure it met.
HttpResult<HttpResponseHead> outcome(CURLcode result, Transfer& t, const std::string& answered_url) {
  if (t.stopped) {
    HttpError error{*t.stopped, t.head.url};
    if (error.kind == HttpErrorKind::Status) error = http_status_error(t.head);
    if (error.kind == HttpErrorKind::TooLarge) error.limit = t.max_body_bytes.value_or(0);
    if (error.kind == HttpErrorKind::TooSlow && t.min_body_rate) {
      error.limit = t.min_body_rate->bytes;
      error.window = t.min_body_rate->window;
    }
    return std::unexpected(std::move(error));
  }
  if (result != CURLE_OK) {
    return std::unexpected(HttpError{classify(result, t.head_received, t.redirected), answered_url});
  }
  // A transfer that ends without a final head is a broken response.
  if (!t.head_received) return std::unexpected(HttpError{HttpErrorKind::Request, answered_url});
  return std::move(t.head);
}

}  // namespace

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii::iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

std::string HttpError::text() const {
  std::string text;
  switch (kind) {
    case HttpErrorKind::Builder: text = "builder error"; break;
    case HttpErrorKind::Request: text = "error sending request"; break;
    case HttpErrorKind::Redirect: text = "error following redirect"; break;
    case HttpErrorKind::Status:
      text = std::string(status >= 500 ? "HTTP status server error" : "HTTP status client error") + " (" +
             std::to_string(status) + " " + reason + ")";
      break;
    case HttpErrorKind::Body: text = "request or response body error"; break;
    case HttpErrorKind::Decode: text = "error decoding response body"; break;
    case HttpErrorKind::TooLarge: text = "response body larger than " + std::to_string(limit) + " bytes"; break;
    case HttpErrorKind::TooSlow:
      text = "download too slow: fewer than " + std::to_string(limit) + " bytes in " + std::to_string(window.count()) +
             " seconds";
      break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

HttpError http_status_error(const HttpResponseHead& head) {
  return HttpError{HttpErrorKind::Status, head.url, head.status, head.reason};
}

std::string HttpOptions::default_extra_ca_file() { return std::string(EXTRA_CA_FILE); }

HttpResult<HttpClient> HttpClient::make(HttpOptions options) {
  const HttpError builder_error{HttpErrorKind::Builder};
  global_init();
  EasyHandle probe(curl_easy_init());
  if (!probe) return std::unexpected(builder_error);
  std::string bundle;
  if (!options.extra_ca_file.empty()) {
    // libcurl takes one CA source: give it the system's bundle and the extra
    // certificate together, in memory.
    auto extra = read_file(platform::path_from_utf8(options.extra_ca_file));
    if (!extra) return std::unexpected(builder_error);
    char* system_bundle = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
      if (auto system = read_file(platform::path_from_utf8(system_bundle))) bundle = std::move(*system);
    }
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += *extra;
  }
  return HttpClient(std::move(options), std::move(bundle));
}

HttpResult<HttpResponseHead> HttpClient::get(const std::string& url, const HttpHeadHandler& on_head,
                                             const HttpBodyHandler& on_body) const {
  global_init();
  Transfer t;
  t.on_head = &on_head;
  t.on_body = &on_body;
  t.max_body_bytes = options_.max_body_bytes;
  t.min_body_rate = options_.min_body_rate;
  Request request;
  // The limits count from here: the system's proxy lookup is part of the
  // request.
  const auto start = Clock::now();
  if (!configure(request, url, options_, ca_bundle_, t)) {
    return std::unexpected(HttpError{HttpErrorKind::Builder, url});
  }
  const CURLcode result = run_transfer(request, options_, t, start);
  const std::string answered_url = effective_url(request.easy.get(), url);
  curl_multi_remove_handle(request.multi.get(), request.easy.get());
  if (t.exception) std::rethrow_exception(t.exception);
  return outcome(result, t, answered_url);
}

std::optional<std::string_view> standard_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string reason_phrase(int status, std::string_view server_reason) {
  const auto standard = standard_reason_phrase(status);
  if (!server_reason.empty() && (!standard || server_reason != *standard)) {
    return std::string(server_reason);
  }
  if (standard) return std::string(*standard);
  return "<unknown status code>";
}

Expected<std::string> parse_url(std::string_view text) {
  global_init();
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  if (text.find('\0') != std::string_view::npos) {
    return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  const std::string input(text);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  char* out = nullptr;
  if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  std::string url(out);
  curl_free(out);
  return url;
}

}  // namespace vesprin
