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
  const auto config = vesprin::parse_local_config(text);
  const auto again = vesprin::parse_local_config(text);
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
  FUZZ_CHECK(config->gameRoot == *expected);
  FUZZ_CHECK(again->gameRoot == config->gameRoot);

  for (const std::string& written :
       {"{\"gameRoot\":" + value_text(config->gameRoot) + "}", "[" + value_text(config->gameRoot) + "]"}) {
    const auto reread = vesprin::parse_local_config(written);
    FUZZ_CHECK(reread.has_value() && reread->gameRoot == config->gameRoot);
  }
  if (!config->gameRoot) {
    const auto empty = vesprin::parse_local_config("{}");
    FUZZ_CHECK(empty.has_value() && !empty->gameRoot);
  }
  return 0;
}
