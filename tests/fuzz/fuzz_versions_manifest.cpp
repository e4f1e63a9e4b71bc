// The versions manifest as the launcher decodes it, against the record
// rules read independently from the same tree. Properties: accepted exactly
// when the rules allow (no listed key twice in the manifest or in any
// version, every required key there, `schema` an integer in the u32 range,
// five strings per version, arrays of exact length), the same values,
// deterministic, and an accepted manifest written back in either form reads
// back equal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "game/versions.hpp"
#include "json/json.hpp"
#include "record_model.hpp"

namespace {

std::optional<vesprin::game::GameVersion> model_version(const fuzz::Value& v) {
  const auto fields = fuzz::locate(v, {{"id"}, {"name"}, {"released"}, {"notes"}, {"launch"}});
  if (!fields) return std::nullopt;
  vesprin::game::GameVersion out;
  std::string* targets[] = {&out.id, &out.name, &out.released, &out.notes, &out.launch};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!fuzz::required_string((*fields)[i], *targets[i])) return std::nullopt;
  }
  return out;
}

std::optional<vesprin::game::VersionsManifest> model_manifest(std::string_view text) {
  const auto tree = vesprin::json::parse(text);
  if (!tree) return std::nullopt;
  const auto fields = fuzz::locate(*tree, {{"schema"}, {"versions"}});
  if (!fields) return std::nullopt;
  vesprin::game::VersionsManifest out;
  if (!fuzz::required_u32((*fields)[0], out.schema)) return std::nullopt;
  const fuzz::Value* versions = (*fields)[1];
  if (versions == nullptr || versions->kind != fuzz::Kind::Array) return std::nullopt;
  for (const auto& item : versions->items) {
    auto version = model_version(item);
    if (!version) return std::nullopt;
    out.versions.push_back(std::move(*version));
  }
  return out;
}

std::string write(const vesprin::game::VersionsManifest& m, bool as_arrays) {
  std::string out = as_arrays ? "[" + std::to_string(m.schema) + ",[" : "{\"versions\":[";
  for (std::size_t i = 0; i < m.versions.size(); ++i) {
    const auto& v = m.versions[i];
    if (i > 0) out += ',';
    if (as_arrays) {
      out += "[" + fuzz::json_string(v.id) + "," + fuzz::json_string(v.name) + "," + fuzz::json_string(v.released) +
             "," + fuzz::json_string(v.notes) + "," + fuzz::json_string(v.launch) + "]";
    } else {
      out += "{\"launch\":" + fuzz::json_string(v.launch) + ",\"notes\":" + fuzz::json_string(v.notes) +
             ",\"released\":" + fuzz::json_string(v.released) + ",\"name\":" + fuzz::json_string(v.name) +
             ",\"id\":" + fuzz::json_string(v.id) + "}";
    }
  }
  out += as_arrays ? "]]" : "],\"schema\":" + std::to_string(m.schema) + "}";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto manifest = vesprin::game::parse_versions_manifest(text);
  const auto again = vesprin::game::parse_versions_manifest(text);
  const auto expected = model_manifest(text);
  FUZZ_CHECK(manifest.has_value() == again.has_value());
  FUZZ_CHECK(manifest.has_value() == expected.has_value());
  if (!manifest) {
    FUZZ_CHECK(manifest.error() == again.error());
    FUZZ_CHECK(manifest.error().message.find(" at line ") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(manifest->schema == expected->schema && manifest->versions == expected->versions);
  FUZZ_CHECK(again->schema == manifest->schema && again->versions == manifest->versions);
  for (const bool as_arrays : {false, true}) {
    const auto reread = vesprin::game::parse_versions_manifest(write(*manifest, as_arrays));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->schema == manifest->schema && reread->versions == manifest->versions);
  }
  return 0;
}
