#include "updater/http/url.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "updater/http/curl_handles.hpp"

namespace vesprin::updater {
namespace {

// One part of a parsed URL; nothing when it has none.
std::optional<std::string> url_part(const UrlHandle& handle, CURLUPart which) {
  const CurlFunctions& curl = *handle.get_deleter().curl;
  char* text = nullptr;
  if (curl.url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl.free(text);
  return value;
}

// A new handle of libcurl's URL parser, empty when it can't be made; fails
// with the loader's message when libcurl cannot be loaded.
Expected<UrlHandle> new_url_handle() {
  auto curl = curl_functions();
  if (!curl) return std::unexpected(curl.error());
  return UrlHandle((*curl)->url(), UrlDeleter{*curl});
}

}  // namespace

Expected<std::string> parse_url(std::string_view text) {
  auto handle = new_url_handle();
  if (!handle) return std::unexpected(handle.error());
  const CurlFunctions& curl = *handle->get_deleter().curl;
  if (!*handle) return fail(curl.url_strerror(CURLUE_OUT_OF_MEMORY));
  if (text.find('\0') != std::string_view::npos) {
    return fail(curl.url_strerror(CURLUE_MALFORMED_INPUT));
  }
  const std::string input(text);
  if (CURLUcode rc = curl.url_set(handle->get(), CURLUPART_URL, input.c_str(), 0); rc != CURLUE_OK) {
    return fail(curl.url_strerror(rc));
  }
  char* out = nullptr;
  if (CURLUcode rc = curl.url_get(handle->get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) {
    return fail(curl.url_strerror(rc));
  }
  std::string url(out);
  curl.free(out);
  return url;
}

Expected<void> check_absolute_url(const std::string& url) {
  auto handle = new_url_handle();
  if (!handle) return std::unexpected(handle.error());
  if (!*handle) return fail("out of memory");
  const CurlFunctions& curl = *handle->get_deleter().curl;
  // libcurl reads a URL up to its first NUL, so one that holds a NUL (a
  // "\u0000" in a JSON string) would pass as its prefix and be fetched as
  // that prefix.
  if (url.find('\0') != std::string::npos) return fail(curl.url_strerror(CURLUE_MALFORMED_INPUT));
  const CURLUcode code = curl.url_set(handle->get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl.url_strerror(code));
  return {};
}

bool is_https_url(std::string_view url) {
  // Looks only at the text before the first colon; the rest is not parsed.
  const std::size_t colon = url.find(':');
  return colon != std::string_view::npos && ascii::iequals(url.substr(0, colon), "https");
}

std::optional<UrlSchemeAndHost> url_scheme_and_host(const std::string& url) {
  auto handle = new_url_handle();
  if (!handle || !*handle) return std::nullopt;
  if (handle->get_deleter().curl->url_set(handle->get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(*handle, CURLUPART_SCHEME);
  auto host = url_part(*handle, CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return UrlSchemeAndHost{ascii::to_lower(std::move(*scheme)), std::move(*host)};
}

}  // namespace vesprin::updater
