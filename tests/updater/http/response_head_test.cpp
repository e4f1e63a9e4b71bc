/*
 * Pins down how the lines of an HTTP response head are trimmed, split and read, and how headers
 * are then looked up by name. Three tests run tables whose failing row prints its input; the
 * others call the functions directly. No server or shared state is involved, so the tests can run
 * in any order.
 */
#include "updater/http/response_head.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vesprin::updater {
namespace {

TEST(HttpResponseHead, ContentLengthRules) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> expected;
  };
  // One leading plus and leading zeros are accepted, but a blank on either side refuses the value.
  // 18446744073709551615 is the largest 64-bit value; one more gives nullopt instead of wrapping
  // round to 0.
  const Case cases[] = {
      {"1000", 1000},
      {"+1000", 1000},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"1e3", std::nullopt},
      {"-1", std::nullopt},
      {" 1000", std::nullopt},
      {"1000 ", std::nullopt},
      {"\t1000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {"10\xc2\xa0", std::nullopt},
      {"1,000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_content_length(c.value), c.expected) << "\"" << c.value << "\"";
  }
}

TEST(HttpResponseHead, StatusLines) {
  struct Case {
    std::string line;
    int status;
    std::string reason;
  };
  // The status takes three digits and no more, so "2000 Four digits" gives 200 and leaves "0 Four
  // digits" as the reason. Without a number the status is 0. Blanks before the reason are dropped,
  // those inside it stay, and the stray byte e9, which is not valid UTF-8, becomes U+FFFD.
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found", 404, "Not Found"},
      {"HTTP/1.1 200 OK", 200, "OK"},
      {"HTTP/2 204", 204, ""},
      {"HTTP/1.1 200   Spaced  Out", 200, "Spaced  Out"},
      {"HTTP/1.1 2000 Four digits", 200, "0 Four digits"},
      {"HTTP/1.1 abc Not a status", 0, "abc Not a status"},
      {"HTTP/1.1", 0, ""},
      {"HTTP/1.1 599 Caf\xe9", 599, "Caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    const StatusLine parsed = parse_status_line(c.line);
    EXPECT_EQ(parsed.status, c.status) << c.line;
    EXPECT_EQ(parsed.reason, c.reason) << c.line;
  }
}

TEST(HttpResponseHead, HeaderLines) {
  using Header = std::pair<std::string, std::string>;
  struct Case {
    std::string line;
    std::optional<Header> header;
  };
  // Only the first colon splits the line. An empty value is still a header, unlike a line with no
  // colon.
  const Case cases[] = {
      {"Content-Length: 10", Header{"Content-Length", "10"}},
      {"X-Empty:", Header{"X-Empty", ""}},
      {"Location: \t https://h/p \t", Header{"Location", "https://h/p"}},
      {"Odd:Value:With:Colons", Header{"Odd", "Value:With:Colons"}},
      {"no colon here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_header_line(c.line), c.header) << c.line;
}

TEST(HttpResponseHead, LinesTrimmedOfBlanksAndTheLineBreak) {
  EXPECT_EQ(trim_head_line(" \tContent-Length: 10 \r\n"), "Content-Length: 10");
  EXPECT_EQ(trim_head_line("\r\n"), "");
  EXPECT_EQ(trim_head_line(""), "");
}

TEST(HttpResponseHead, LocationThatIsNotBlank) {
  EXPECT_TRUE(has_location({{"location", "https://h/p"}}));
  EXPECT_FALSE(has_location({{"Location", " \t"}}));
  EXPECT_FALSE(has_location({{"Content-Location", "https://h/p"}}));
  EXPECT_FALSE(has_location({}));
}

TEST(HttpResponseHead, HeadersFoundWithoutRegardToCase) {
  HttpResponseHead head;
  // Both names match the lookup, so this also fixes that the first one wins.
  head.headers = {{"Content-Type", "text/plain"}, {"content-type", "second"}};
  EXPECT_EQ(head.header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(head.header("Content-Length"), std::nullopt);
}

}  // namespace
}  // namespace vesprin::updater
