// The versions manifest: its format, the fall-back to the built-in copy and
// the newest-first order.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "game/versions.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "vesprin/embedded_assets.hpp"

namespace vesprin::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Runs a test body in another current directory and goes back after it.
class ScopedCurrentDirectory {
 public:
  // previous_ is read before the body changes the directory, as member initialisers run first.
  explicit ScopedCurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  // Runs also when an ASSERT leaves the test early, so later tests start from the usual directory.
  ~ScopedCurrentDirectory() { fs::current_path(previous_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

// The place below a game root where the manifest is looked for.
fs::path versions_file(const fs::path& root) { return root / "tools" / "launcher" / "versions.json"; }

// Builds one version from its id and date: "a" gives the name "N a" and the launch text "a.cmd".
// Nothing is escaped, so quotes and backslashes must stay out of the arguments; raw bytes pass
// through, which the invalid UTF-8 case relies on.
std::string version_json(std::string_view id, std::string_view released) {
  return R"({"id": ")" + std::string(id) + R"(", "name": "N )" + std::string(id) + R"(", "released": ")" +
         std::string(released) + R"(", "notes": "", "launch": ")" + std::string(id) + R"(.cmd"})";
}

// Takes pairs of id and release text and writes them in the given order, which lets the cases tell
// file order from sorted order.
std::string manifest_json(const std::vector<std::pair<std::string_view, std::string_view>>& versions) {
  std::string text = R"({"schema": 1, "versions": [)";
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) text += ", ";
    text += version_json(versions[i].first, versions[i].second);
  }
  return text + "]}";
}

// Reduces a list to its ids, enough to check which versions came back and in what order.
std::vector<std::string> ids(const std::vector<GameVersion>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.id);
  return out;
}

// Newest first. The load cases below expect these two ids wherever the file cannot be used.
const std::vector<std::string> builtin_ids = {"alpha-0.01", "dev-test"};

// The built-in manifest, byte for byte: line feeds, two-space indent, final
// line feed.
constexpr std::string_view SHIPPED_VERSIONS_JSON = R"json({
  "schema": 1,
  "versions": [
    {
      "id": "alpha-0.01",
      "name": "Alpha 0.01",
      "released": "2026-08-04",
      "notes": "Carga con barra real, pantalla de inicio y selección de nación. Menú de partida con Escape. La bandera de la barra superior solo informa.",
      "launch": "INICIAR-ALPHA-0.01.cmd"
    },
    {
      "id": "dev-test",
      "name": "Desarrollo (test)",
      "released": "2026-08-03",
      "notes": "Entra directa al mapa con una nación ya puesta. La bandera de la barra superior abre el selector de país.",
      "launch": "INICIAR-NATIVO-FASE-0.cmd"
    }
  ]
}
)json";

TEST(VersionsTest, BuiltInManifestIsTheShippedText) {
  const auto bytes = assets::BUILTIN_VERSIONS_JSON;
  // Counts bytes, so the accented letters weigh two each and a change of line endings would show
  // here.
  EXPECT_EQ(bytes.size(), 611u);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(text, SHIPPED_VERSIONS_JSON);
  // The fall-back must itself pass the parser, since it is what players get when their own file
  // fails.
  const auto manifest = parse_versions_manifest(text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->schema, 1u);
  EXPECT_EQ(ids(manifest->versions), builtin_ids);
}

TEST(VersionsTest, NoVersionsFileGivesTheBuiltInList) {
  // The root folder does not exist at all, so the list can only come from the built-in copy.
  TempDir temp;
  const auto versions = load_versions_manifest(temp.path() / "missing");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].name, "Alpha 0.01");
  EXPECT_EQ(versions[0].released, "2026-08-04");
  EXPECT_EQ(versions[0].launch, "INICIAR-ALPHA-0.01.cmd");
  // The first 39 bytes end before the first accented letter, so the cut splits no character.
  EXPECT_EQ(versions[0].notes.substr(0, 39), "Carga con barra real, pantalla de inici");
  EXPECT_EQ(versions[1].name, "Desarrollo (test)");
  EXPECT_EQ(versions[1].released, "2026-08-03");
  EXPECT_EQ(versions[1].launch, "INICIAR-NATIVO-FASE-0.cmd");
}

// One manifest text and whether parse_versions_manifest accepts it; the resulting values are
// checked in other tests.
struct ManifestCase {
  const char* label;
  std::string text;
  bool valid;
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.label; }

class ManifestFormatTest : public testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestFormatTest, ParsesOrRejects) {
  const ManifestCase& c = GetParam();
  const auto manifest = parse_versions_manifest(c.text);
  // On a mismatch the output shows the parser's own message, or "parsed" when a bad text got
  // through.
  EXPECT_EQ(manifest.has_value(), c.valid) << (manifest ? std::string("parsed") : manifest.error().message);
}

// A complete version, for the cases whose fault or form lies outside the version itself.
const std::string one_version = version_json("a", "2026-01-01");

// The schema may be any whole number up to 4294967295, written without sign or fraction: 2 passes,
// 1.0 does not. Unknown keys are skipped with whatever they hold, but a listed key may neither be
// missing, null nor repeated. Both the manifest and a version may also be arrays with exactly one
// value per field, in field order. A byte order mark, a trailing comma or a comment spoils the
// whole text.
INSTANTIATE_TEST_SUITE_P(
    Rules, ManifestFormatTest,
    testing::Values(
        ManifestCase{"plain", R"({"schema": 1, "versions": [)" + one_version + "]}", true},
        ManifestCase{"empty_list", R"({"versions": [], "schema": 1})", true},
        ManifestCase{"schema_2", R"({"schema": 2, "versions": []})", true},
        ManifestCase{"schema_max", R"({"schema": 4294967295, "versions": []})", true},
        ManifestCase{"schema_string", R"({"schema": "1", "versions": []})", false},
        ManifestCase{"schema_negative", R"({"schema": -1, "versions": []})", false},
        ManifestCase{"schema_fraction", R"({"schema": 1.0, "versions": []})", false},
        ManifestCase{"schema_null", R"({"schema": null, "versions": []})", false},
        ManifestCase{"schema_missing", R"({"versions": []})", false},
        ManifestCase{"extra_keys", R"({"schema": 1, "x": {"y": []}, "versions": [{"id": "a", "name": "b",
            "released": "c", "notes": "d", "launch": "e", "channel": [1, 2]}]})",
                     true},
        ManifestCase{"notes_missing", R"({"schema": 1, "versions": [{"id": "a", "name": "b", "released": "c",
            "launch": "e"}]})",
                     false},
        ManifestCase{"notes_null", R"({"schema": 1, "versions": [{"id": "a", "name": "b", "released": "c",
            "notes": null, "launch": "e"}]})",
                     false},
        ManifestCase{"duplicate_listed_key",
                     R"({"schema": 1, "versions": [{"id": "a", "id": "a", "name": "b", "released": "c",
            "notes": "d", "launch": "e"}]})",
                     false},
        ManifestCase{"version_as_array", R"({"schema": 1, "versions": [["a", "b", "c", "d", "e"]]})", true},
        ManifestCase{"version_array_too_short", R"({"schema": 1, "versions": [["a", "b", "c", "d"]]})", false},
        ManifestCase{"version_array_too_long", R"({"schema": 1, "versions": [["a", "b", "c", "d", "e", "f"]]})", false},
        ManifestCase{"manifest_as_array", "[1, [" + one_version + "]]", true},
        ManifestCase{"byte_order_mark", "\xEF\xBB\xBF{\"schema\": 1, \"versions\": []}", false},
        ManifestCase{"trailing_comma", R"({"schema": 1, "versions": [)" + one_version + ",]}", false},
        ManifestCase{"comment", "{\"schema\": 1, \"versions\": []} // fin", false},
        ManifestCase{"null_text", "null", false}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.label); });

// What the versions file holds, and which list results.
struct LoadCase {
  const char* label;
  // Missing creates nothing, not even the root folder; Directory puts a folder where the file
  // belongs.
  enum class File { Missing, Directory, Bytes } file;
  // Read only when `file` is Bytes.
  std::string bytes;
  std::vector<std::string> expected_ids;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class LoadTest : public testing::TestWithParam<LoadCase> {};

// Loading reports no error: either the file's versions come back, or the complete built-in list.
// One bad version is enough to drop the whole file.
TEST_P(LoadTest, LoadsOrFallsBack) {
  const LoadCase& c = GetParam();
  TempDir temp;
  const fs::path root = temp.path() / "game";
  if (c.file == LoadCase::File::Directory) fs::create_directories(versions_file(root));
  if (c.file == LoadCase::File::Bytes) write_file(versions_file(root), c.bytes);
  EXPECT_EQ(ids(load_versions_manifest(root)), c.expected_ids);
  if (c.file == LoadCase::File::Bytes) {
    // Neither sorting nor falling back may write to the player's file.
    EXPECT_EQ(test::read_file(versions_file(root)), c.bytes) << "the file must not change";
  }
}

// Versions are sorted by the bytes of their release text, largest first, and nothing is read as a
// date. "2026-8-4" precedes "2026-10-01" because '8' is above '1', and a longer text precedes its
// own prefix. Bytes compare unsigned: C3 is 195 and beats 'z' at 122, where a signed char would
// put it last. Equal texts keep their file order, so the sort has to be stable. A valid file with
// no versions gives an empty list and not the built-in one.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    testing::Values(
        LoadCase{"missing", LoadCase::File::Missing, "", builtin_ids},
        LoadCase{"directory_in_place", LoadCase::File::Directory, "", builtin_ids},
        LoadCase{"not_utf8", LoadCase::File::Bytes, manifest_json({{"caf\xE9", "2026-01-01"}}), builtin_ids},
        LoadCase{"not_json", LoadCase::File::Bytes, "versions: none", builtin_ids},
        LoadCase{"empty_file", LoadCase::File::Bytes, "", builtin_ids},
        LoadCase{"byte_order_mark", LoadCase::File::Bytes, "\xEF\xBB\xBF" + manifest_json({{"a", "1"}}), builtin_ids},
        LoadCase{
            "notes_null", LoadCase::File::Bytes,
            R"({"schema": 1, "versions": [{"id": "a", "name": "b", "released": "c", "notes": null, "launch": "e"}]})",
            builtin_ids},
        LoadCase{"empty_list_kept", LoadCase::File::Bytes, R"({"schema": 1, "versions": []})", {}},
        LoadCase{"oldest_first_shown_newest_first",
                 LoadCase::File::Bytes,
                 manifest_json({{"old", "2025-01-01"}, {"mid", "2025-06-01"}, {"new", "2026-01-01"}}),
                 {"new", "mid", "old"}},
        LoadCase{"months_compare_by_bytes",
                 LoadCase::File::Bytes,
                 manifest_json({{"sep", "2026-09-30"}, {"oct", "2026-10-01"}}),
                 {"oct", "sep"}},
        LoadCase{"unpadded_date_sorts_by_bytes",
                 LoadCase::File::Bytes,
                 manifest_json({{"oct", "2026-10-01"}, {"aug", "2026-8-4"}}),
                 {"aug", "oct"}},
        LoadCase{"ties_keep_file_order",
                 LoadCase::File::Bytes,
                 manifest_json({{"t1", "2026-05-05"},
                                {"old", "2020-01-01"},
                                {"t2", "2026-05-05"},
                                {"new", "2027-01-01"},
                                {"t3", "2026-05-05"}}),
                 {"new", "t1", "t2", "t3", "old"}},
        LoadCase{"longer_text_with_same_prefix_first",
                 LoadCase::File::Bytes,
                 manifest_json({{"short", "2026-08"}, {"long", "2026-08-01"}}),
                 {"long", "short"}},
        LoadCase{"bytes_compare_unsigned",
                 LoadCase::File::Bytes,
                 manifest_json({{"z", "z"}, {"accent", "\xC3\xA9"}}),
                 {"accent", "z"}},
        LoadCase{"duplicate_ids_kept",
                 LoadCase::File::Bytes,
                 manifest_json({{"same", "2026-01-01"}, {"same", "2026-02-01"}}),
                 {"same", "same"}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

// Fields come through as decoded, without trimming: the spaces in the id and the empty name stay.
TEST(VersionsTest, KeepsEveryFieldOfTheFile) {
  TempDir temp;
  write_file(versions_file(temp.path()),
             R"({"schema": 7, "versions": [{"id": " x ", "name": "", "released": "r", "notes": "l\u00ednea\n2",
                 "launch": "sub\\run.bat"}]})");
  const auto versions = load_versions_manifest(temp.path());
  ASSERT_EQ(versions.size(), 1u);
  // Filled by position: id, name, released, notes, launch.
  EXPECT_EQ(versions[0], (GameVersion{" x ", "", "r", "l\xC3\xADnea\n2", "sub\\run.bat"}));
}

TEST(VersionsTest, RelativeAndEmptyRootsAreTakenFromTheCurrentDirectory) {
  TempDir temp;
  // Two manifests with different ids, so each result tells which root was read.
  write_file(versions_file(temp.path() / "juego"), manifest_json({{"relative", "2026-01-01"}}));
  write_file(versions_file(temp.path()), manifest_json({{"here", "2026-01-01"}}));
  // Declared after temp, so the test leaves the folder before it is deleted.
  ScopedCurrentDirectory cwd(temp.path());
  EXPECT_EQ(ids(load_versions_manifest("juego")), std::vector<std::string>{"relative"});
  // An empty root joined with the manifest's path stays relative, which makes the current
  // directory the root.
  EXPECT_EQ(ids(load_versions_manifest(fs::path())), std::vector<std::string>{"here"});
  // A root that does not exist gives the built-in list, although the current directory has a
  // manifest of its own.
  EXPECT_EQ(ids(load_versions_manifest("otro")), builtin_ids);
}

}  // namespace
}  // namespace vesprin::game
