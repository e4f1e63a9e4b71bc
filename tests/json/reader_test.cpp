// The syntax rules of the strict reader and the shape of its tree.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "json/json.hpp"

namespace vesprin::json {
namespace {

using namespace std::string_literals;

// Runs the strict parser over three kinds of input: a table of short texts, texts that exceed its
// depth or memory limits, and texts whose returned tree is inspected. Each table row becomes one
// parameterized test that calls parse and compares the outcome with the row. An expected error is
// compared as full text, position included, so a change in wording or in column counting fails a
// row. The remaining tests call parse or position_after directly and check kinds, decoded text and
// byte offsets.
struct SyntaxCase {
  // Becomes part of the gtest name through the lambda at the end of the table, so it must be
  // unique and use only ASCII letters, digits and underscores.
  const char* label;
  // A std::string, because some rows contain NUL bytes. Those rows need the s suffix: without it
  // the text would end at the first NUL.
  std::string text;
  const char* error;  // nullptr: the text is valid
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of SyntaxCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.label; }

// The result has depth copies of open, then inner, then depth copies of close: nested(2, "[", "",
// "]") gives "[[]]". An opener that ends in a colon needs a non-empty inner to form valid JSON.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

class SyntaxTest : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxTest, AcceptsOrRejectsWithMessage) {
  const SyntaxCase& c = GetParam();
  const auto result = parse(c.text);
  if (c.error == nullptr) {
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error().text();
  } else {
    // Must be an ASSERT: it leaves the test before error() is read from a successful result.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SyntaxTest,
    testing::Values(
        SyntaxCase{"whitespace_around", " \t\r\n{\"a\": [1, 2.5, -3e2, true, false, null, \"x\"]}\r\n ", nullptr},
        SyntaxCase{"scalar_root", "\"text\"", nullptr},
        SyntaxCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"only_spaces", "  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        SyntaxCase{"line_comment_after", "{} // note", "trailing characters at line 1 column 4"},
        SyntaxCase{"block_comment_before", "/* note */ {}", "expected value at line 1 column 1"},
        SyntaxCase{"comment_inside", "{\"a\": 1 /* x */}", "expected `,` or `}` at line 1 column 9"},
        SyntaxCase{"trailing_comma_array", "[1, 2,]", "trailing comma at line 1 column 7"},
        SyntaxCase{"trailing_comma_object", "{\"a\": 1,\n}", "trailing comma at line 2 column 1"},
        SyntaxCase{"trailing_characters", "{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"second_value", "{}{}", "trailing characters at line 1 column 3"},
        SyntaxCase{"nul_after_value", "{}\0"s, "trailing characters at line 1 column 3"},
        SyntaxCase{"nul_before_value", "\0{}"s, "expected value at line 1 column 1"},
        SyntaxCase{"nul_in_string", "\"a\0b\""s,
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"escaped_nul_in_string", "\"a\\u0000b\"", nullptr},
        SyntaxCase{"form_feed_is_not_whitespace", "{}\f", "trailing characters at line 1 column 3"},
        SyntaxCase{"missing_colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"unquoted_key", "{a: 1}", "key must be a string at line 1 column 2"},
        SyntaxCase{"single_quotes", "['a']", "expected value at line 1 column 2"},
        SyntaxCase{"unclosed_object", "{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        SyntaxCase{"unclosed_array", "[1,\n2", "EOF while parsing a list at line 2 column 1"},
        SyntaxCase{"unclosed_string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"bad_escape", "\"\\x\"", "invalid escape at line 1 column 2"},
        SyntaxCase{"leading_zero", "01", "trailing characters at line 1 column 2"},
        SyntaxCase{"bare_minus", "-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"fraction_without_digits", "1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"huge_number", "1e999", "number out of range at line 1 column 1"},
        SyntaxCase{"invalid_utf8_in_string", "\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"overlong_utf8_in_string", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"encoded_surrogate_in_string", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"invalid_utf8_outside_string", "\xFF", "expected value at line 1 column 1"},
        SyntaxCase{"valid_utf8", "\"selecci\xC3\xB3n \xE2\x80\xA6 \xF0\x9F\x98\x80\"", nullptr},
        SyntaxCase{"surrogate_pair_escape", "\"\\ud83d\\ude00\"", nullptr},
        SyntaxCase{"lone_leading_surrogate", "\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 2"},
        SyntaxCase{"lone_trailing_surrogate", "\"\\udc00\"", "lone surrogate found in hex escape at line 1 column 8"},
        SyntaxCase{"depth_128_arrays", nested(128, "[", "", "]"), nullptr},
        SyntaxCase{"depth_129_arrays", nested(129, "[", "", "]"), "recursion limit exceeded at line 1 column 129"},
        SyntaxCase{"depth_128_objects", nested(128, "{\"a\":", "1", "}"), nullptr},
        SyntaxCase{"depth_129_objects", nested(129, "{\"a\":", "1", "}"),
                   "recursion limit exceeded at line 1 column 641"},
        SyntaxCase{"depth_129_mixed", nested(64, "[{\"a\":", "[]", "}]"),
                   "recursion limit exceeded at line 1 column 385"}),
    [](const testing::TestParamInfo<SyntaxCase>& info) { return std::string(info.param.label); });

// A text far deeper than the limit is refused at the limit, without deep
// recursion and without reading the rest.
TEST(ReaderTest, VeryDeepTextsFailFast) {
  for (const std::size_t depth : {10'000UL, 1'000'000UL}) {
    // Both pairs deduce to the same type, two const char pointers, which the braced list needs in
    // order to be iterated.
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
      const std::string text = nested(depth, open, "0", close);
      // Started after the text is built, so only parse is timed. The longest text, a million
      // objects, is 6,000,001 bytes.
      const auto start = std::chrono::steady_clock::now();
      const auto result = parse(text);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(result.has_value());
      // Compares the bare message, since the position depends on the length of the opener.
      EXPECT_EQ(result.error().message, "recursion limit exceeded");
      EXPECT_LT(elapsed, std::chrono::seconds(5));
    }
  }
  // Unclosed: the limit is hit before the missing end is noticed.
  const auto result = parse(std::string(1'000'000, '['));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "recursion limit exceeded");
}

// Parses `text` with the address space capped a little above what the
// process already uses, so that allocations fail for real; exits with 0 when
// the reader reports running out of memory as an error. Sanitizer builds,
// which skip the test below, leave it unused.
[[noreturn, maybe_unused]] void parse_with_capped_memory(const std::string& text) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  // The first field of statm is the total size of the address space in pages, the same quantity
  // that RLIMIT_AS restricts. The text argument already exists and is therefore counted.
  statm >> pages;
  // The limit is in bytes: the pages in use times the page size, plus 32 MiB of headroom. With
  // 2,000 pages of 4,096 bytes that is 8,192,000 + 33,554,432 = 41,746,432.
  const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (32u << 20);
  const rlimit limit{cap, cap};
  // Exit code 2 tells a failed setup from a wrong parse result, which gives 1. _Exit skips
  // destructors and atexit handlers, which would otherwise run under the cap.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const auto result = parse(text);
  std::_Exit(!result.has_value() && result.error().message == OUT_OF_MEMORY ? 0 : 1);
}

// A text too large for the memory left is refused like any bad text: the
// tree of a long list, and the reader's own buffer for one huge string.
TEST(ReaderDeathTest, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
  std::string list = "[";
  // Together with the last zero this makes 8,000,001 elements. The headroom leaves about 4 bytes
  // for each, far less than one Value takes.
  for (std::size_t i = 0; i < 8'000'000; ++i) list += "0,";
  list += "0]";
  // The string body is 64 MiB, twice the headroom, so a second buffer of that size cannot be
  // allocated.
  const std::string huge_string = "\"" + std::string(64u << 20, 'a') + "\"";
  // EXPECT_EXIT runs the call in a child process, so neither the lowered limit nor the exit
  // touches the test runner.
  EXPECT_EXIT(parse_with_capped_memory(list), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parse_with_capped_memory(huge_string), testing::ExitedWithCode(0), "");
#endif
}

TEST(ReaderTest, KeepsMembersInOrderWithDuplicatesAndOffsets) {
  const std::string text = "{\"b\": 1, \"a\": \"x\",\n \"b\": [true, null]}";
  const auto result = parse(text);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const Value& root = *result;
  ASSERT_EQ(root.kind, Kind::Object);
  EXPECT_EQ(root.begin, 0u);
  // End offsets are exclusive, so the root of a text without surrounding whitespace ends at its
  // size.
  EXPECT_EQ(root.end, text.size());
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "b");
  EXPECT_EQ(root.members[1].key, "a");
  // Both "b" members stay in the tree; neither replaces the other.
  EXPECT_EQ(root.members[2].key, "b");
  // One past the key's closing quote: the brace is byte 0 and the quoted key takes bytes 1 to 3.
  EXPECT_EQ(root.members[0].key_end, 4u);
  const Value& x = root.members[1].value;
  EXPECT_EQ(x.kind, Kind::String);
  // The offsets span the source form, quotes included, unlike the decoded text field.
  EXPECT_EQ(text.substr(x.begin, x.end - x.begin), "\"x\"");
  const Value& list = root.members[2].value;
  ASSERT_EQ(list.kind, Kind::Array);
  EXPECT_EQ(text.substr(list.begin, list.end - list.begin), "[true, null]");
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].kind, Kind::Boolean);
  EXPECT_TRUE(list.items[0].boolean);
  EXPECT_EQ(text.substr(list.items[1].begin, list.items[1].end - list.items[1].begin), "null");
}

TEST(ReaderTest, KeepsNumbersAndStringsExactly) {
  // The numbers are ones a conversion could alter: -0 could lose its sign, 1.0 its fraction, and
  // the long one exceeds 64 bits. They must come back as spelled, while string escapes are
  // decoded.
  const auto result = parse("[0, -0, 1.0, 1e3, 18446744073709551616123, \"a\\\"b\\u00e9\\n\", \"\\u0000\"]");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const auto& items = result->items;
  ASSERT_EQ(items.size(), 7u);
  const char* literals[] = {"0", "-0", "1.0", "1e3", "18446744073709551616123"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].kind, Kind::Number);
    EXPECT_EQ(items[i].text, literals[i]);
  }
  EXPECT_EQ(items[5].text, "a\"b\xC3\xA9\n");
  // Built with an explicit length, because a plain literal would compare as an empty string.
  EXPECT_EQ(items[6].text, std::string(1, '\0'));
}

TEST(ReaderTest, PositionCountsLinesAndByteColumns) {
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(position_after("", 0), (Position{1, 0}));
  EXPECT_EQ(position_after("ab\ncd", 2), (Position{1, 2}));
  EXPECT_EQ(position_after("ab\ncd", 3), (Position{2, 0}));
  // Two characters of two bytes each give column 4, not 2.
  EXPECT_EQ(position_after("\xC3\xA9\xC3\xA9", 4), (Position{1, 4}));
  // Without a position the text is the message alone, with no " at line" suffix.
  EXPECT_EQ((ParseError{"m", std::nullopt}).text(), "m");
  EXPECT_EQ((ParseError{"m", Position{3, 7}}).text(), "m at line 3 column 7");
}

}  // namespace
}  // namespace vesprin::json
