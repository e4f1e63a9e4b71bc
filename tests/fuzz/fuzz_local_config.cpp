// The local configuration (launcher.local.json) as the launcher decodes it,
// against the record rules read independently from the same tree.
// Properties: accepted exactly when the rules allow (so never with
// `gameRoot` given twice), the same `gameRoot`, deterministic, and an
// accepted record written back in either form reads back equal.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "game/versions.hpp"
#include "json/json.hpp"
#include "record_model.hpp"

namespace {

std::string value_text(const std::optional<std::string>& root) { return root ? fuzz::json_string(*root) : "null"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto config = vesprin::game::parse_local_config(text);
  const auto again = vesprin::game::parse_local_config(text);
  FUZZ_CHECK(config.has_value() == again.has_value());

  std::optional<std::optional<std::string>> expected;
  if (const auto tree = vesprin::json::parse(text)) {
    if (const auto fields = fuzz::locate(*tree, {{"gameRoot"}})) {
      std::optional<std::string> root;
      if (fuzz::optional_string((*fields)[0], root)) expected = root;
    }
  }
  FUZZ_CHECK(config.has_value() == expected.has_value());
  if (!config) {
    FUZZ_CHECK(config.error() == again.error());
    FUZZ_CHECK(config.error().message.find(" at line ") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(config->game_root == *expected);
  FUZZ_CHECK(again->game_root == config->game_root);

  for (const std::string& written :
       {"{\"gameRoot\":" + value_text(config->game_root) + "}", "[" + value_text(config->game_root) + "]"}) {
    const auto reread = vesprin::game::parse_local_config(written);
    FUZZ_CHECK(reread.has_value() && reread->game_root == config->game_root);
  }
  if (!config->game_root) {
    const auto empty = vesprin::game::parse_local_config("{}");
    FUZZ_CHECK(empty.has_value() && !empty->game_root);
  }
  return 0;
}
