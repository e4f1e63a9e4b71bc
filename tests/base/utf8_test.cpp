// The UTF-8 check that guards every file and text read from outside, and
// the lossy decoding of process output and HTTP bodies.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/utf8.hpp"

namespace vesprin {
namespace {

using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
  // Also the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores.
  const char* label;
  std::string bytes;
  std::string lossy;  // what decode_lossy gives; equal to `bytes` when valid
};

// GoogleTest finds this by argument-dependent lookup and shows the label where it would otherwise
// dump the struct's raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ChecksAndReplacesMaximalInvalidSequences) {
  const Utf8Case& c = GetParam();
  // Validity has no column of its own: a row counts as valid exactly when decoding leaves its
  // bytes unchanged.
  EXPECT_EQ(utf8::is_valid(c.bytes), c.lossy == c.bytes);
  EXPECT_EQ(utf8::decode_lossy(c.bytes), c.lossy);
}

// Each R stands for one maximal invalid sequence. E2 82 at the end is a good start cut short, so
// it gives one R; after F4 the next byte may be at most 8F, so F4 90 80 80 breaks at once and
// gives four. The `s` suffix keeps the NUL inside the string, and the split literals stop a
// following hex digit such as "a" from joining the escape before it.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Test,
                         testing::Values(Utf8Case{"empty", "", ""}, Utf8Case{"ascii_and_nul", "a\0b"s, "a\0b"s},
                                         Utf8Case{"two_bytes", "selecci\xC3\xB3n", "selecci\xC3\xB3n"},
                                         Utf8Case{"three_bytes_ellipsis", "\xE2\x80\xA6", "\xE2\x80\xA6"},
                                         Utf8Case{"four_bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                         Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                                         Utf8Case{"above_highest_code_point", "\xF4\x90\x80\x80", R + R + R + R},
                                         Utf8Case{"latin1_byte", "caf\xE9", "caf" + R},
                                         Utf8Case{"lone_continuation",
                                                  "\x80"
                                                  "a",
                                                  R + "a"},
                                         Utf8Case{"overlong_two_bytes", "\xC0\xAF", R + R},
                                         Utf8Case{"overlong_three_bytes", "\xE0\x80\xAF", R + R + R},
                                         Utf8Case{"encoded_surrogate", "\xED\xA0\x80", R + R + R},
                                         Utf8Case{"never_valid_bytes", "\xF5\xFF", R + R},
                                         Utf8Case{"truncated_at_end", "a\xE2\x82", "a" + R},
                                         Utf8Case{"truncated_before_ascii",
                                                  "\xF0\x9F\x98"
                                                  "b",
                                                  R + "b"},
                                         Utf8Case{"valid_after_invalid", "\xC3\xC3\xA9", R + "\xC3\xA9"}),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.label); });

TEST(Utf8, FirstCharacterIsItsWholeSequenceOrTheReplacement) {
  struct Case {
    std::string bytes;
    std::string first;
  };
  // Empty input gives an empty result, not the replacement, while a leading NUL counts as a
  // character. In E9 "t" E9 the first byte announces three bytes but "t" cannot continue it, so
  // the answer is R; whatever follows the first character does not matter.
  for (const Case& c : {Case{"", ""}, Case{"ab", "a"}, Case{"\0b"s, "\0"s}, Case{"\xC3\xA9t\xC3\xA9", "\xC3\xA9"},
                        Case{"\xE2\x80\xA6.", "\xE2\x80\xA6"}, Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                        Case{"\xE9t\xE9", R}, Case{"\x80", R}, Case{"\xC0\xAF", R}, Case{"\xED\xA0\x80", R},
                        Case{"\xF4\x90\x80\x80", R}, Case{"\xF5\x80\x80", R}, Case{"\xE2\x82", R}}) {
    // Printed through GoogleTest so that NUL and invalid bytes show up escaped in a failure
    // message.
    EXPECT_EQ(utf8::first_character(c.bytes), c.first) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace vesprin
