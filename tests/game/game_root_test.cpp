// The search for launcher.local.json and the game root it gives, on real
// files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "build_config.hpp"
#include "game/versions.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// What to put where launcher.local.json is looked for.
struct ConfigFile {
  // Directory puts a folder under the file's name: something exists there, but it cannot be read
  // as a file.
  enum class Kind { None, Text, Directory } kind = Kind::None;
  std::string text;
};
// Short names for the table of cases: nothing there, a file with the given bytes, or a folder in
// its place.
const ConfigFile none{};
ConfigFile text(std::string t) { return {ConfigFile::Kind::Text, std::move(t)}; }
const ConfigFile directory{ConfigFile::Kind::Directory, {}};

// The first is "game" in the executable's folder, the second "./game" for a search that has no
// such folder, and the third the text in RootCase::given.
enum class Expect { DefaultBesideExe, DefaultRelative, Given };

// The cases fill this by position, so the order of the fields is part of the table. The flags come
// last with defaults for the usual search; a case that changes a later flag has to spell out those
// before it, as in "true, true, false" for dev_setting.
struct RootCase {
  const char* label;
  ConfigFile beside_exe;
  ConfigFile in_cwd;
  ConfigFile in_dev;
  Expect expect;
  std::string given;  // the expected path when `expect` is Given
  bool has_exe = true;
  bool has_cwd = true;
  bool dev_setting = true;  // false: the build-time fallback folder is empty
  bool exe_without_parent = false;
};

// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.label; }

class GameRootTest : public testing::TestWithParam<RootCase> {};

// Lays out three folders with the files the case asks for, fills a GameRootSearch from the flags
// and checks the root it gives.
TEST_P(GameRootTest, FindsTheGameRoot) {
  const RootCase& c = GetParam();
  TempDir temp;
  const fs::path exe_dir = temp.path() / "exe";
  const fs::path cwd = temp.path() / "cwd";
  const fs::path dev = temp.path() / "dev";
  // The three folders are made even when they get no file, so a case without one tests a missing
  // file and not a missing folder.
  for (const auto& [dir, file] :
       {std::pair{exe_dir, c.beside_exe}, std::pair{cwd, c.in_cwd}, std::pair{dev, c.in_dev}}) {
    fs::create_directories(dir);
    if (file.kind == ConfigFile::Kind::Text) write_file(dir / "launcher.local.json", file.text);
    if (file.kind == ConfigFile::Kind::Directory) fs::create_directories(dir / "launcher.local.json");
  }

  GameRootSearch search;
  // A bare "launcher.exe" has an empty parent path, so the executable is known but its folder is
  // not.
  if (c.has_exe) search.executable_path = c.exe_without_parent ? fs::path("launcher.exe") : exe_dir / "launcher.exe";
  // Without the flag the optional stays empty, as when the current directory cannot be told.
  if (c.has_cwd) search.current_directory = cwd;
  if (c.dev_setting) search.dev_fallback_dir = dev;

  const fs::path root = resolve_game_root(search);
  switch (c.expect) {
    case Expect::DefaultBesideExe: EXPECT_EQ(root, exe_dir / "game"); break;
    // Built with the same join as a path, so the separator is the platform's own.
    case Expect::DefaultRelative: EXPECT_EQ(root, fs::path(".") / "game"); break;
    // Compares the UTF-8 text and not the path, so a root that was normalised, expanded or made
    // absolute on the way would fail.
    case Expect::Given: EXPECT_EQ(platform::path_to_utf8(root), c.given); break;
  }
  // The search only reads.
  EXPECT_EQ(fs::exists(exe_dir / "launcher.local.json"), c.beside_exe.kind != ConfigFile::Kind::None);
  // exists() is true for a folder as well, so both checks hold for all three kinds.
  EXPECT_EQ(fs::exists(cwd / "launcher.local.json"), c.in_cwd.kind != ConfigFile::Kind::None);
}

// Marks how far the search went. In a case with a file beside the executable, a result of
// "/from/cwd" means that file was passed over, and the default means the search ended there
// without a root.
const std::string cwd_root = R"({"gameRoot": "/from/cwd"})";

// Two outcomes run through these cases. A config file that parses ends the search, even when
// gameRoot is null or absent, and then the default applies. A file that cannot be read, is not
// valid UTF-8 JSON or has the wrong shape is passed over for the next folder, in the order
// executable, current directory, developer fallback. The labels become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Candidates, GameRootTest,
    testing::Values(
        RootCase{"no_file_anywhere", none, none, none, Expect::DefaultBesideExe, ""},
        RootCase{"beside_exe", text(R"({"gameRoot": "/from/exe"})"), text(cwd_root), none, Expect::Given, "/from/exe"},
        RootCase{"null_beside_exe_stops_search", text(R"({"gameRoot": null})"), text(cwd_root), none,
                 Expect::DefaultBesideExe, ""},
        RootCase{"absent_beside_exe_stops_search", text(R"({"other": 1})"), text(cwd_root), none,
                 Expect::DefaultBesideExe, ""},
        RootCase{"invalid_beside_exe", text("{gameRoot: 1}"), text(cwd_root), none, Expect::Given, "/from/cwd"},
        RootCase{"directory_beside_exe", directory, text(cwd_root), none, Expect::Given, "/from/cwd"},
        RootCase{"non_utf8_beside_exe", text("{\"gameRoot\": \"/caf\xE9\"}"), text(cwd_root), none, Expect::Given,
                 "/from/cwd"},
        RootCase{"byte_order_mark_beside_exe", text("\xEF\xBB\xBF{\"gameRoot\": \"/bom\"}"), text(cwd_root), none,
                 Expect::Given, "/from/cwd"},
        RootCase{"number_game_root", text(R"({"gameRoot": 5})"), text(cwd_root), none, Expect::Given, "/from/cwd"},
        RootCase{"duplicate_game_root", text(R"({"gameRoot": "/a", "gameRoot": "/b"})"), text(cwd_root), none,
                 Expect::Given, "/from/cwd"},
        RootCase{"empty_array", text("[]"), text(cwd_root), none, Expect::Given, "/from/cwd"},
        RootCase{"array_form", text(R"(["/from/array"])"), none, none, Expect::Given, "/from/array"},
        RootCase{"array_form_null", text("[null]"), text(cwd_root), none, Expect::DefaultBesideExe, ""},
        RootCase{"relative_unchanged", text(R"({"gameRoot": "..\\juego"})"), none, none, Expect::Given, "..\\juego"},
        RootCase{"taken_as_written", text(R"({"gameRoot": " $HOME/%APPDATA%/./x/ "})"), none, none, Expect::Given,
                 " $HOME/%APPDATA%/./x/ "},
        RootCase{"non_ascii_kept_as_utf8", text(R"({"gameRoot": "/juegos/Campaña (1815) & más"})"), none, none,
                 Expect::Given, "/juegos/Campaña (1815) & más"},
        RootCase{"empty_string", text(R"({"gameRoot": ""})"), text(cwd_root), none, Expect::Given, ""},
        RootCase{"missing_directory_accepted", text(R"({"gameRoot": "/no/such/dir"})"), none, none, Expect::Given,
                 "/no/such/dir"},
        RootCase{"dev_fallback_last", text("broken"), directory, text(R"({"gameRoot": "/from/dev"})"), Expect::Given,
                 "/from/dev"},
        RootCase{"dev_fallback_left_out_when_empty", none, none, text(R"({"gameRoot": "/from/dev"})"),
                 Expect::DefaultBesideExe, "", true, true, false},
        RootCase{"no_exe_path", text(R"({"gameRoot": "/from/exe"})"), text(cwd_root), none, Expect::Given, "/from/cwd",
                 false},
        RootCase{"no_exe_path_default", none, none, none, Expect::DefaultRelative, "", false},
        RootCase{"exe_without_parent_default", none, none, none, Expect::DefaultRelative, "", true, true, true, true},
        RootCase{"no_cwd", none, text(cwd_root), text(R"({"gameRoot": "/from/dev"})"), Expect::Given, "/from/dev", true,
                 false}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.label); });

// Compares the search built from the real process with what Linux itself reports.
TEST(GameRootTest, DefaultSearchAsksThePlatform) {
  const GameRootSearch search = default_game_root_search();
  // Asserted, since the next line reads through the optional.
  ASSERT_TRUE(search.executable_path.has_value());
  // /proc/self/exe is a link; canonical() follows it to the program's real path.
  EXPECT_EQ(*search.executable_path, fs::canonical("/proc/self/exe"));
  ASSERT_TRUE(search.current_directory.has_value());
  EXPECT_EQ(*search.current_directory, fs::current_path());
  EXPECT_EQ(search.dev_fallback_dir, fs::path(std::string(DEV_FALLBACK_DIR)));
}

// Resolves with no arguments, so the result depends on where the test binary lies and where it is
// run.
TEST(GameRootTest, ResolvesBesideTheRunningProgramByDefault) {
  const fs::path exe_dir = fs::canonical("/proc/self/exe").parent_path();
  // A real config file in either folder could rightly give another root, so the test steps aside.
  if (fs::exists(exe_dir / "launcher.local.json") || fs::exists(fs::current_path() / "launcher.local.json")) {
    GTEST_SKIP() << "a launcher.local.json lies beside the test program or in the current directory";
  }
  // The fallback folder may hold a config file of its own, which would be used before the default.
  if (!DEV_FALLBACK_DIR.empty()) GTEST_SKIP() << "built with a developer fallback folder";
  EXPECT_EQ(resolve_game_root(), exe_dir / "game");
}

}  // namespace
}  // namespace vesprin::game
