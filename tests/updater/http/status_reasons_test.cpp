/*
 * Checks the choice between the phrase a server sent, the standard phrase for the status and a
 * fixed text for unknown codes, running both lookups on the same rows.
 */
#include "updater/http/status_reasons.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesprin::updater {
namespace {

TEST(HttpStatusReasons, ServerPhraseStandardPhraseOrUnknown) {
  struct Case {
    int status;
    std::string server_reason;
    std::string reason;    // reason_phrase
    std::string standard;  // standard_reason_or_unknown
  };
  // The server's phrase wins even where it differs from the standard one, as with "Gone Fishing"
  // for 404; only an empty phrase falls back.
  const Case cases[] = {
      {404, "Not Found", "Not Found", "Not Found"},
      {404, "", "Not Found", "Not Found"},
      {404, "Gone Fishing", "Gone Fishing", "Not Found"},
      {418, "", "I'm a teapot", "I'm a teapot"},
      {499, "", "<unknown status code>", "<unknown status code>"},
      {499, "Odd", "Odd", "<unknown status code>"},
      {0, "", "<unknown status code>", "<unknown status code>"},
      {511, "", "Network Authentication Required", "Network Authentication Required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason_phrase(c.status, c.server_reason), c.reason) << c.status << " " << c.server_reason;
    EXPECT_EQ(standard_reason_or_unknown(c.status), c.standard) << c.status;
  }
}

}  // namespace
}  // namespace vesprin::updater
