// The game's installed versions: the records of the versions manifest and of
// the optional local configuration, the game root search and the catalogue.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesprin::game {

struct GameVersion {
  std::string id;
  std::string name;
  std::string released;
  std::string notes;
  std::string launch;

  friend bool operator==(const GameVersion&, const GameVersion&) = default;
};

struct VersionsManifest {
  std::uint32_t schema = 0;
  std::vector<GameVersion> versions;
};

// The optional launcher.local.json; `game_root` is its key "gameRoot".
struct LocalConfig {
  std::optional<std::string> game_root;
};

[[nodiscard]] Expected<VersionsManifest> parse_versions_manifest(std::string_view json);
[[nodiscard]] Expected<LocalConfig> parse_local_config(std::string_view json);

// Where the launcher looks for its inputs. The defaults ask the platform;
// tests put their own directories in.
struct GameRootSearch {
  std::optional<std::filesystem::path> executable_path;  // full path of the running program
  std::optional<std::filesystem::path> current_directory;
  std::filesystem::path dev_fallback_dir;  // empty: no third candidate
};

[[nodiscard]] GameRootSearch default_game_root_search();

[[nodiscard]] std::filesystem::path resolve_game_root();
[[nodiscard]] std::filesystem::path resolve_game_root(const GameRootSearch& search);

// The sorted versions of the game root's manifest, or of the built-in one.
[[nodiscard]] std::vector<GameVersion> load_versions_manifest(const std::filesystem::path& game_root);

}  // namespace vesprin::game
