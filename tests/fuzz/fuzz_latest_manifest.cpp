// The quick check's reading of latest.json (`LatestManifest`), against the
// record rules read independently from the same tree. Properties: accepted
// exactly when the rules allow (one `version` string, never two), the same
// version text, deterministic; every error message ends with
// " at line {} column {}" naming a place inside the text; an accepted record
// written back in either form reads back equal.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "json/json.hpp"
#include "json_model.hpp"
#include "record_model.hpp"
#include "updater/release/manifests.hpp"

namespace {

// The position at the end of a message, when it has one.
std::optional<vesprin::json::Position> trailing_position(const std::string& message) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos) return std::nullopt;
  const char* p = message.data() + at + 9;
  const char* end = message.data() + message.size();
  vesprin::json::Position position;
  auto [after_line, e1] = std::from_chars(p, end, position.line);
  if (e1 != std::errc() ||
      std::string_view(after_line, static_cast<std::size_t>(end - after_line)).substr(0, 8) != " column ") {
    return std::nullopt;
  }
  auto [after_column, e2] = std::from_chars(after_line + 8, end, position.column);
  if (e2 != std::errc() || after_column != end) return std::nullopt;
  return position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto manifest = vesprin::updater::parse_latest_manifest(text);
  const auto again = vesprin::updater::parse_latest_manifest(text);

  std::optional<std::string> expected;
  if (const auto tree = vesprin::json::parse(text)) {
    if (const auto fields = fuzz::locate(*tree, {{"version"}})) {
      std::string version;
      if (fuzz::required_string((*fields)[0], version)) expected = version;
    }
  }
  FUZZ_CHECK(manifest.has_value() == again.has_value());
  FUZZ_CHECK(manifest.has_value() == expected.has_value());
  if (!manifest) {
    FUZZ_CHECK(manifest.error() == again.error());
    const auto position = trailing_position(manifest.error().message);
    FUZZ_CHECK(position.has_value() && position->line >= 1 && fuzz::position_in_text(text, *position));
    return 0;
  }
  FUZZ_CHECK(manifest->version == *expected && again->version == *expected);
  for (const std::string& written : {"{\"version\":" + fuzz::json_string(manifest->version) + "}",
                                     "[" + fuzz::json_string(manifest->version) + "]"}) {
    const auto reread = vesprin::updater::parse_latest_manifest(written);
    FUZZ_CHECK(reread.has_value() && reread->version == manifest->version);
  }
  return 0;
}
