// The strict JSON reader against an independent reading of the same rules.
// Properties: the reader accepts exactly the texts the model accepts (save
// numbers beyond a double's range, which it refuses by design) and builds
// the same tree with the same offsets; parsing is deterministic; error
// positions lie inside the text; a tree written back as JSON reads back to
// the same tree.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "json/json.hpp"
#include "json_model.hpp"

namespace {

void check_tree_shape(const vesprin::json::Value& v, std::string_view text, std::size_t depth) {
  using vesprin::json::Kind;
  FUZZ_CHECK(depth <= vesprin::json::MAX_DEPTH || (v.kind != Kind::Array && v.kind != Kind::Object));
  FUZZ_CHECK(v.begin < v.end && v.end <= text.size());
  if (v.kind == Kind::String) FUZZ_CHECK(fuzz::is_utf8(v.text));
  if (v.kind == Kind::Number) FUZZ_CHECK(text.substr(v.begin, v.end - v.begin) == v.text);
  for (const auto& item : v.items) check_tree_shape(item, text, depth + 1);
  for (const auto& member : v.members) {
    FUZZ_CHECK(fuzz::is_utf8(member.key));
    FUZZ_CHECK(member.key_end > v.begin && member.key_end < member.value.begin && text[member.key_end - 1] == '"');
    check_tree_shape(member.value, text, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto tree = vesprin::json::parse(text);
  const auto again = vesprin::json::parse(text);

  vesprin::json::Value expected;
  fuzz::JsonModel model(text);
  const bool valid = model.parse(expected);

  FUZZ_CHECK(tree.has_value() == again.has_value());
  if (!tree) {
    const auto& error = tree.error();
    FUZZ_CHECK(error.message == again.error().message && error.position == again.error().position);
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(error.position.has_value() && fuzz::position_in_text(text, *error.position));
    // Valid JSON is refused only for a number a double cannot hold.
    if (valid) FUZZ_CHECK(error.message == "number out of range" && model.saw_huge_number());
    return 0;
  }
  FUZZ_CHECK(valid);
  FUZZ_CHECK(fuzz::same_tree(*tree, expected, true));
  FUZZ_CHECK(fuzz::same_tree(*tree, *again, true));
  check_tree_shape(*tree, text,
                   tree->kind == vesprin::json::Kind::Array || tree->kind == vesprin::json::Kind::Object ? 1 : 0);

  std::string written;
  fuzz::write_json(*tree, written);
  const auto reread = vesprin::json::parse(written);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(fuzz::same_tree(*tree, *reread, false));
  return 0;
}
