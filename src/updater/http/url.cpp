/*
 * Parses and checks addresses with libcurl's URL parser, so they are judged by the same rules as
 * the transfer that later fetches them. Each function that parses first runs the global set-up,
 * then works on a handle of its own that is freed on every return path. Failures come back as
 * libcurl's error text, or as nothing where only the parts are wanted.
 */
#include "updater/http/url.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "updater/http/curl_handles.hpp"

namespace vesprin::updater {
namespace {

// One part of a parsed URL; nothing when it has none.
std::optional<std::string> url_part(const UrlHandle& handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  // libcurl allocated the text, so it is copied first and then released with curl_free.
  curl_free(text);
  return value;
}

}  // namespace

Expected<std::string> parse_url(std::string_view text) {
  ensure_curl_initialised();
  UrlHandle handle(curl_url());
  if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  if (text.find('\0') != std::string_view::npos) {
    return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  const std::string input(text);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  // The result is the URL as libcurl writes it back from its parts, which can differ from the
  // input text.
  char* out = nullptr;
  if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  std::string url(out);
  curl_free(out);
  return url;
}

Expected<void> check_absolute_url(const std::string& url) {
  ensure_curl_initialised();
  UrlHandle handle(curl_url());
  if (!handle) return fail("out of memory");
  // libcurl reads a URL up to its first NUL, so one that holds a NUL (a
  // "\u0000" in a JSON string) would pass as its prefix and be fetched as
  // that prefix.
  if (url.find('\0') != std::string::npos) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  // The flag also admits schemes libcurl cannot fetch, so success means only that the address is
  // absolute and parses.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return {};
}

bool is_https_url(std::string_view url) {
  // Looks only at the text before the first colon; the rest is not parsed.
  const std::size_t colon = url.find(':');
  return colon != std::string_view::npos && ascii::iequals(url.substr(0, colon), "https");
}

std::optional<UrlSchemeAndHost> url_scheme_and_host(const std::string& url) {
  ensure_curl_initialised();
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(handle, CURLUPART_SCHEME);
  auto host = url_part(handle, CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  // An IPv6 host comes with brackets: "[::1]" becomes "::1".
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  // Lower case matters to the proxy choice, which compares the scheme with "https" and builds
  // variable names from it.
  return UrlSchemeAndHost{ascii::to_lower(std::move(*scheme)), std::move(*host)};
}

}  // namespace vesprin::updater
