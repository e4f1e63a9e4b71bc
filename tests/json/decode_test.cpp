// The record rules of the typed layer, on a record of its own that has every
// kind of field the launcher's records use.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "json/decode.hpp"

namespace vesprin {
namespace {

// The nested record: `label` is required and `note` may be left out. `{"label": "a"}` decodes,
// while `{"note": "b"}` fails with "missing field `label`".
struct Item {
  std::string label;
  std::optional<std::string> note;
};

// One member for each kind of field: a bounded integer, a string, a sequence of records and an
// optional. The decoder below lists them in this same order, which the array form depends on.
struct Sample {
  std::uint32_t count = 0;
  std::string name;
  std::vector<Item> items;
  std::optional<std::string> extra;
};

}  // namespace

// The unnamed namespace is closed around the two specializations because a template can only be
// specialized from a namespace that encloses it, and the unnamed one does not enclose `json`.
template <>
struct json::Decoder<Item> {
  static json::Result<Item> decode(const json::Value& value, const json::Context& context) {
    // The order here is the order of the elements in the array form: `["a", null]` puts "a" in
    // `label` and null in `note`. The table is static, so it is built once, at the first decode.
    static const json::Field<Item> fields[] = {json::field("label", &Item::label), json::field("note", &Item::note)};
    // The name given here ends up in messages, as in "invalid length 1, expected struct Item with
    // 2 elements", so the expected texts below change with it.
    return json::decode_record(value, context, "struct Item", fields);
  }
};

template <>
struct json::Decoder<Sample> {
  static json::Result<Sample> decode(const json::Value& value, const json::Context& context) {
    // Reordering these entries changes what `[1, "n", [], null]` means and also which absence is
    // reported first: `{"items": []}` lacks both `count` and `name`, and the error names `count`.
    // The second key of `name`, "title", follows a check that accepts everything. Both keys fill
    // one field, so giving both is a duplicate, reported as `name`.
    static const json::Field<Sample> fields[] = {
        json::field("count", &Sample::count),
        json::field(
            "name", &Sample::name, [](const std::string&) { return Expected<void>(); }, "title"),
        json::field("items", &Sample::items),
        json::field("extra", &Sample::extra,
                    [](const std::optional<std::string>& extra) -> Expected<void> {
                      // An empty optional never equals "bad", so an absent or null `extra` passes
                      // this check. The text given to `fail` reaches the caller unchanged as the
                      // error's message.
                      if (extra == "bad") return fail("invalid value for `extra`: bad");
                      return {};
                    }),
    };
    return json::decode_record(value, context, "struct Sample", fields);
  }
};

namespace {

// `label` becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct DecodeCase {
  const char* label;
  const char* text;
  const char* error;  // message without position; nullptr: valid
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `DecodeCase`. Without it a failure would print the struct's raw bytes instead of the label.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

// The plain tests further down share this name but not this class. They do not collide, because
// the parameterized ones are registered under the suite name "Records/DecodeTest".
class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AppliesRecordRules) {
  const DecodeCase& c = GetParam();
  const auto result = json::read<Sample>(c.text);
  if (c.error == nullptr) {
    // The streamed message is evaluated only when the expectation fails, so `error()` is not
    // called on a result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error().text();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_TRUE(result.error().position.has_value());
  }
}

// Some cases fix less obvious rules. A repeated key is an error only if the record lists it: "x"
// may appear twice, `extra` may not, even with null both times. The array form needs every
// element, so three of four fail although the fourth is optional. 4294967295 is the largest u32
// and one more is an invalid value, whereas `-0`, `1.0` and `1e3` count as floating point and are
// an invalid type. In the last case the trailing comma is reported although the wrong type of
// `count` stands earlier in the text.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeTest,
    testing::Values(
        DecodeCase{"object", R"({"count": 2, "name": "n", "items": [{"label": "a"}], "extra": "e"})", nullptr},
        DecodeCase{"any_key_order", R"({"items": [], "name": "n", "count": 2})", nullptr},
        DecodeCase{"unlisted_keys_any_value",
                   R"({"x": {"y": [1, {"z": null}]}, "count": 0, "x": 1, "name": "", "items": [], "w": "v"})", nullptr},
        DecodeCase{"alias", R"({"title": "t", "count": 1, "items": []})", nullptr},
        DecodeCase{"alias_and_key", R"({"title": "t", "count": 1, "items": [], "name": "n"})",
                   "duplicate field `name`"},
        DecodeCase{"duplicate_listed_key", R"({"count": 1, "name": "n", "count": 1, "items": []})",
                   "duplicate field `count`"},
        DecodeCase{"duplicate_optional_key", R"({"count": 1, "name": "n", "items": [], "extra": null, "extra": null})",
                   "duplicate field `extra`"},
        DecodeCase{"missing_required", R"({"count": 1, "name": "n"})", "missing field `items`"},
        DecodeCase{"missing_first_in_field_order", R"({"items": []})", "missing field `count`"},
        DecodeCase{"optional_null", R"({"count": 1, "name": "n", "items": [], "extra": null})", nullptr},
        DecodeCase{"optional_wrong_type", R"({"count": 1, "name": "n", "items": [], "extra": 5})",
                   "invalid type: integer `5`, expected a string"},
        DecodeCase{"check_rejects", R"({"count": 1, "name": "n", "items": [], "extra": "bad"})",
                   "invalid value for `extra`: bad"},
        DecodeCase{"required_null", R"({"count": 1, "name": null, "items": []})",
                   "invalid type: null, expected a string"},
        DecodeCase{"nested_error", R"({"count": 1, "name": "n", "items": [{"label": "a"}, {"note": "b"}]})",
                   "missing field `label`"},
        DecodeCase{"sequence_expected", R"({"count": 1, "name": "n", "items": {}})",
                   "invalid type: map, expected a sequence"},
        DecodeCase{"array_form", R"([1, "n", [["a", null], {"label": "b"}], null])", nullptr},
        DecodeCase{"array_too_few", R"([1, "n", []])", "invalid length 3, expected struct Sample with 4 elements"},
        DecodeCase{"array_too_few_nested", R"([1, "n", [["a"]], null])",
                   "invalid length 1, expected struct Item with 2 elements"},
        DecodeCase{"array_empty", "[]", "invalid length 0, expected struct Sample with 4 elements"},
        DecodeCase{"array_too_many", R"([1, "n", [], null, 5])", "trailing characters"},
        DecodeCase{"array_wrong_type_in_place", R"(["1", "n", [], null])", "invalid type: string \"1\", expected u32"},
        DecodeCase{"null_text", "null", "invalid type: null, expected struct Sample"},
        DecodeCase{"string_text", R"("x")", "invalid type: string \"x\", expected struct Sample"},
        DecodeCase{"number_text", "7", "invalid type: integer `7`, expected struct Sample"},
        DecodeCase{"u32_zero", R"({"count": 0, "name": "n", "items": []})", nullptr},
        DecodeCase{"u32_max", R"({"count": 4294967295, "name": "n", "items": []})", nullptr},
        DecodeCase{"u32_above_max", R"({"count": 4294967296, "name": "n", "items": []})",
                   "invalid value: integer `4294967296`, expected u32"},
        DecodeCase{"u32_far_above_max", R"({"count": 100000000000000000000000, "name": "n", "items": []})",
                   "invalid value: integer `100000000000000000000000`, expected u32"},
        DecodeCase{"u32_negative", R"({"count": -1, "name": "n", "items": []})",
                   "invalid value: integer `-1`, expected u32"},
        DecodeCase{"u32_negative_zero", R"({"count": -0, "name": "n", "items": []})",
                   "invalid type: floating point `-0`, expected u32"},
        DecodeCase{"u32_fraction", R"({"count": 1.0, "name": "n", "items": []})",
                   "invalid type: floating point `1.0`, expected u32"},
        DecodeCase{"u32_exponent", R"({"count": 1e3, "name": "n", "items": []})",
                   "invalid type: floating point `1e3`, expected u32"},
        DecodeCase{"u32_string", R"({"count": "1", "name": "n", "items": []})",
                   "invalid type: string \"1\", expected u32"},
        DecodeCase{"u32_null", R"({"count": null, "name": "n", "items": []})", "invalid type: null, expected u32"},
        DecodeCase{"u32_boolean", R"({"count": true, "name": "n", "items": []})",
                   "invalid type: boolean `true`, expected u32"},
        DecodeCase{"u32_sequence", R"({"count": [], "name": "n", "items": []})",
                   "invalid type: sequence, expected u32"},
        DecodeCase{"string_escaped_in_message", R"({"count": "a\"b\\\n\u0001", "name": "n", "items": []})",
                   "invalid type: string \"a\\\"b\\\\\\n\\u{1}\", expected u32"},
        DecodeCase{"syntax_error_first", R"({"count": "x", "name": "n", "items": [],})", "trailing comma"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.label); });

TEST(DecodeTest, StoresValues) {
  // Both forms may be mixed at any depth: the outer record and the first item are arrays, the
  // second item is an object with its keys in reverse order.
  const auto result = json::read<Sample>(R"([7, "n", [["a", null], {"note": "x", "label": "b"}], "e"])");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->count, 7u);
  EXPECT_EQ(result->name, "n");
  // Fatal on a mismatch, since the lines below index both items.
  ASSERT_EQ(result->items.size(), 2u);
  EXPECT_EQ(result->items[0].label, "a");
  EXPECT_EQ(result->items[0].note, std::nullopt);
  EXPECT_EQ(result->items[1].label, "b");
  EXPECT_EQ(result->items[1].note, "x");
  EXPECT_EQ(result->extra, "e");

  // The unlisted key "other" is ignored, and the absent `extra` stays empty.
  const auto aliased = json::read<Sample>(R"({"title": "t", "count": 1, "items": [], "other": 2})");
  ASSERT_TRUE(aliased.has_value());
  EXPECT_EQ(aliased->name, "t");
  EXPECT_EQ(aliased->extra, std::nullopt);
}

// Errors point at the last byte read: the value, the repeated key, or the
// end of the object or array that lacks something.
TEST(DecodeTest, PositionsPointAtTheCause) {
  // Unlike in `DecodeCase`, `error` here includes the position.
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{\"count\": \"1\"}", "invalid type: string \"1\", expected u32 at line 1 column 13"},
      {"{\n  \"count\": 1,\n  \"count\": 2\n}", "duplicate field `count` at line 3 column 9"},
      {"{\"count\": 1,\n \"name\": \"n\"\n}", "missing field `items` at line 3 column 1"},
      {"[1, \"n\"]", "invalid length 2, expected struct Sample with 4 elements at line 1 column 8"},
      {"[1, \"n\", [], null,\n  9]", "trailing characters at line 2 column 3"},
      {"\n\nnull", "invalid type: null, expected struct Sample at line 3 column 4"},
  };
  for (const Case& c : cases) {
    const auto result = json::read<Sample>(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().text(), c.error);
    // Converting the error keeps the position inside the message, and `read_as` must give the same
    // text in a single call.
    EXPECT_EQ(json::to_error(result.error()).message, c.error);
    const auto as_error = json::read_as<Sample>(c.text);
    ASSERT_FALSE(as_error.has_value()) << c.text;
    EXPECT_EQ(as_error.error().message, c.error);
  }
}

TEST(DecodeTest, DecodingAParsedValueCarriesNoPosition) {
  // Parsing accepts -1, as the u32 range is applied only on decoding. `name` and `items` are
  // missing too, but the bad value is reported ahead of them.
  const auto tree = json::parse(R"({"count": -1})");
  ASSERT_TRUE(tree.has_value());
  const auto result = json::from_value<Sample>(*tree);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().position, std::nullopt);
  // With no position, `text()` is the bare message without an "at line" ending.
  EXPECT_EQ(result.error().text(), "invalid value: integer `-1`, expected u32");
}

}  // namespace
}  // namespace vesprin
