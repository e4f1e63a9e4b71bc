/*
 * Fixes which addresses the URL helpers accept and what they return for them. Parsing and the
 * absolute check refuse malformed text, the https check looks at the scheme alone, and the last
 * test covers the parts handed to the proxy lookup. Everything works on literal strings, without a
 * network.
 */
#include "updater/http/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesprin::updater {
namespace {

TEST(HttpUrl, ParsesUrls) {
  EXPECT_EQ(parse_url("https://127.0.0.1:8443/vesprin-test/launcher/latest.json"),
            "https://127.0.0.1:8443/vesprin-test/launcher/latest.json");
  // An address without a path comes back with the root path added.
  EXPECT_EQ(parse_url("https://example.invalid"), "https://example.invalid/");
  EXPECT_FALSE(parse_url("no scheme here"));
  EXPECT_FALSE(parse_url(""));
  EXPECT_FALSE(parse_url("https://exa mple.invalid/"));
  // The length is given because a plain literal would end at the NUL: 24 characters of address,
  // the NUL and "x" make 26.
  EXPECT_FALSE(parse_url(std::string("https://example.invalid/\0x", 26)));
}

// Refusals carry the URL parser's own message, whose wording is libcurl's.
TEST(HttpUrl, AbsoluteUrlsOfAnyScheme) {
  struct Case {
    std::string url;
    bool absolute;
  };
  const Case cases[] = {
      {"https://example.invalid/setup.exe", true},
      {"ftp://example.invalid/setup.exe", true},
      {"unknown-scheme://example.invalid/", true},
      {"no scheme here", false},
      {"", false},
      {"https://exa mple.invalid/", false},
      {std::string("https://example.invalid/a\0b", 27), false},
  };
  for (const Case& c : cases) {
    const auto checked = check_absolute_url(c.url);
    EXPECT_EQ(checked.has_value(), c.absolute) << c.url;
    if (!checked) {
      EXPECT_FALSE(checked.error().message.empty()) << c.url;
    }
  }
}

TEST(HttpUrl, HttpsOnlyByTheSchemeInAnyCase) {
  struct Case {
    std::string url;
    bool https;
  };
  const Case cases[] = {
      {"https://example.invalid/setup.exe", true},
      {"HTTPS://example.invalid/setup.exe", true},
      {"hTtPs://example.invalid/setup.exe", true},
      {"http://example.invalid/setup.exe", false},
      {"https", false},
      {"", false},
      {"ftp://example.invalid/https://", false},
      {"httpss://example.invalid/", false},
      {" https://example.invalid/", false},
      {"file:https://example.invalid/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_https_url(c.url), c.https) << "\"" << c.url << "\"";
}

TEST(HttpUrl, SchemeAndHostAsTheProxyLookupTakesThem) {
  struct Case {
    std::string url;
    std::optional<std::string> scheme;
    std::string host;
  };
  // The scheme comes back in lower case, the port is dropped and an IPv6 host loses its brackets.
  const Case cases[] = {
      {"HTTPS://example.invalid:8443/p", "https", "example.invalid"},
      {"http://127.0.0.1/", "http", "127.0.0.1"},
      {"https://[::1]:8443/p", "https", "::1"},
      {"no scheme here", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto parts = url_scheme_and_host(c.url);
    ASSERT_EQ(parts.has_value(), c.scheme.has_value()) << c.url;
    // The row without a scheme ends here; its empty host is never compared.
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, *c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
  }
}

}  // namespace
}  // namespace vesprin::updater
