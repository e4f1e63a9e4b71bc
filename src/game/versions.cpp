/*
 * Decodes the versions manifest and the local configuration from JSON, finds the game's folder and
 * lists its versions, newest first. The Decoder specialisations map JSON keys to struct members,
 * and the two parse functions reach them through json::read_as. The game root comes from the first
 * configuration file that parses, or else from a folder beside the executable. That root then
 * leads to the manifest on disk, with the copy embedded in the program standing in when the file
 * cannot be read or parsed.
 */
#include "game/versions.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "build_config.hpp"
#include "json/decode.hpp"
#include "platform/paths.hpp"
#include "vesprin/embedded_assets.hpp"

// The records' decoders: a specialisation of json::Decoder is declared in a
// namespace that encloses the template's, hence outside vesprin::game.
template <>
struct vesprin::json::Decoder<vesprin::game::GameVersion> {
  using GameVersion = game::GameVersion;
  static Result<GameVersion> decode(const Value& value, const Context& context) {
    // Built once, on the first call, and shared by later ones. Each entry ties a JSON key to the
    // member it fills, so a member added to the struct is not read until it has an entry here.
    static const Field<GameVersion> fields[] = {
        field("id", &GameVersion::id),
        field("name", &GameVersion::name),
        field("released", &GameVersion::released),
        field("notes", &GameVersion::notes),
        field("launch", &GameVersion::launch),
    };
    return decode_record(value, context, "struct GameVersion", fields);
  }
};

template <>
struct vesprin::json::Decoder<vesprin::game::VersionsManifest> {
  using VersionsManifest = game::VersionsManifest;
  static Result<VersionsManifest> decode(const Value& value, const Context& context) {
    static const Field<VersionsManifest> fields[] = {
        field("schema", &VersionsManifest::schema),
        field("versions", &VersionsManifest::versions),
    };
    return decode_record(value, context, "struct VersionsManifest", fields);
  }
};

template <>
struct vesprin::json::Decoder<vesprin::game::LocalConfig> {
  using LocalConfig = game::LocalConfig;
  static Result<LocalConfig> decode(const Value& value, const Context& context) {
    static const Field<LocalConfig> fields[] = {
        field("gameRoot", &LocalConfig::game_root),
    };
    return decode_record(value, context, "struct LocalConfig", fields);
  }
};

namespace vesprin::game {
namespace {

constexpr const char* CONFIG_FILE_NAME = "launcher.local.json";

// The whole file as UTF-8 text, or nothing on any failure: missing, a
// directory, no access, a read error, or bytes that are not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return std::move(*text);
}

std::string_view builtin_versions_text() {
  const auto bytes = assets::BUILTIN_VERSIONS_JSON;
  // A view straight onto the embedded bytes, without a copy; the length comes from the array, so
  // no terminator is needed.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// With the program at /opt/app/launcher this gives /opt/app/game. A missing path, or a bare file
// name without a folder, gives ./game, relative to the working directory.
std::filesystem::path default_game_root(const GameRootSearch& search) {
  if (search.executable_path && search.executable_path->has_parent_path()) {
    return search.executable_path->parent_path() / "game";
  }
  return std::filesystem::path(".") / "game";
}

}  // namespace

Expected<VersionsManifest> parse_versions_manifest(std::string_view json) {
  return json::read_as<VersionsManifest>(json);
}

Expected<LocalConfig> parse_local_config(std::string_view json) { return json::read_as<LocalConfig>(json); }

GameRootSearch default_game_root_search() {
  GameRootSearch search;
  // A lookup that fails leaves its member empty, and the search then goes on without that
  // candidate.
  if (auto exe = platform::executable_path()) search.executable_path = std::move(*exe);
  if (auto cwd = platform::current_directory()) search.current_directory = std::move(*cwd);
  // Empty in player builds: a fixed folder that any local user could create
  // must not decide where the launcher finds the scripts it runs.
  search.dev_fallback_dir = platform::path_from_utf8(DEV_FALLBACK_DIR);
  return search;
}

std::filesystem::path resolve_game_root() { return resolve_game_root(default_game_root_search()); }

// Candidates are tried in order: beside the executable, the current directory, the development
// folder. A file that is unreadable or does not parse is passed over for the next one.
std::filesystem::path resolve_game_root(const GameRootSearch& search) {
  std::vector<std::filesystem::path> candidates;
  if (search.executable_path && search.executable_path->has_parent_path()) {
    candidates.push_back(search.executable_path->parent_path() / CONFIG_FILE_NAME);
  }
  if (search.current_directory) candidates.push_back(*search.current_directory / CONFIG_FILE_NAME);
  if (!search.dev_fallback_dir.empty()) candidates.push_back(search.dev_fallback_dir / CONFIG_FILE_NAME);

  for (const auto& candidate : candidates) {
    const std::optional<std::string> text = read_utf8_file(candidate);
    if (!text) continue;
    auto config = parse_local_config(*text);
    if (!config) continue;
    // Returned as written: a relative path is not joined to the configuration file's folder.
    if (config->game_root) return platform::path_from_utf8(*config->game_root);
    // A valid file without "gameRoot" still ends the search, so later candidates cannot override
    // it and the default applies.
    break;
  }
  return default_game_root(search);
}

std::vector<GameVersion> load_versions_manifest(const std::filesystem::path& game_root) {
  const std::filesystem::path file = game_root / "tools" / "launcher" / "versions.json";
  std::optional<VersionsManifest> manifest;
  if (const std::optional<std::string> text = read_utf8_file(file)) {
    // A manifest that parses is kept even when its list is empty; only a failed read or parse
    // brings in the built-in one.
    if (auto parsed = parse_versions_manifest(*text)) manifest = std::move(*parsed);
  }
  if (!manifest) {
    auto builtin = parse_versions_manifest(builtin_versions_text());
    // The next line dereferences the result, so this call must not return.
    if (!builtin) fatal("versions.json integrado no es válido", builtin.error().message);
    manifest = std::move(*builtin);
  }
  std::vector<GameVersion> versions = std::move(manifest->versions);
  // Newest first; byte order is date order for zero-padded dates.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const GameVersion& a, const GameVersion& b) { return a.released > b.released; });
  return versions;
}

}  // namespace vesprin::game
