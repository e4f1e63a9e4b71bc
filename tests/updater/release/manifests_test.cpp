// The two readings of latest.json: the quick check's one-field record and
// the self-update facility's full release manifest.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "updater/release/manifests.hpp"
#include "updater/release/pending_update.hpp"

namespace vesprin::updater {
namespace {

// One text for the quick check's parser and what should come of it. The test picks its branch by
// `version` alone, so `error` may be null only in rows that set `version`.
struct LatestCase {
  const char* label;
  std::string text;
  const char* version;  // nullptr: rejected with `error`
  const char* error;
};

// GoogleTest finds this overload by argument-dependent lookup, which is why it sits in the same
// namespace as LatestCase. Without it a failing case would be printed as a dump of the struct's
// bytes.
void PrintTo(const LatestCase& c, std::ostream* os) { *os << c.label; }

class LatestManifestTest : public testing::TestWithParam<LatestCase> {};

TEST_P(LatestManifestTest, ReadsTheVersion) {
  const LatestCase& c = GetParam();
  const auto manifest = parse_latest_manifest(c.text);
  if (c.version != nullptr) {
    // The streamed error() is evaluated only when the assertion fails, so it is not read from a
    // result that holds a value. ASSERT, not EXPECT, because the next line dereferences the
    // result.
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
    EXPECT_EQ(manifest->version, c.version);
  } else {
    ASSERT_FALSE(manifest.has_value());
    // Whole messages are compared, line and column included, so a change in where the parser stops
    // shows up even when the wording stays the same.
    EXPECT_EQ(manifest.error().message, c.error);
  }
}

// Columns count from 1. In the duplicate row `{` is column 1, the first key fills 2 to 10, the
// colon is 11, the value 12 to 18, the comma 19 and the second key 20 to 28, so the error is
// reported at 28, the closing quote of the repeated key. A newline raises the line number and
// starts the columns again, as in null_version. An empty text stops at column 0. Labels become
// part of the test names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, LatestManifestTest,
    testing::Values(
        LatestCase{"object", R"({"version":"0.2.0"})", "0.2.0", nullptr},
        LatestCase{"whitespace_and_other_keys",
                   " \r\n{\"channel\": {\"x\": [1]}, \"version\": \"0.1.3\", \"url\": 5}\n\t", "0.1.3", nullptr},
        LatestCase{"taken_as_written", R"({"version":"v1.0.0"})", "v1.0.0", nullptr},
        LatestCase{"array_form", R"(["0.2.0"])", "0.2.0", nullptr},
        LatestCase{"empty_array", "[]", nullptr,
                   "invalid length 0, expected struct LatestManifest with 1 element at line 1 column 2"},
        LatestCase{"longer_array", R"(["0.2.0", "x"])", nullptr, "trailing characters at line 1 column 11"},
        LatestCase{"missing", "{}", nullptr, "missing field `version` at line 1 column 2"},
        LatestCase{"name_is_not_version", R"({"name":"0.2.0"})", nullptr,
                   "missing field `version` at line 1 column 16"},
        LatestCase{"duplicate", R"({"version":"0.2.0","version":"0.2.0"})", nullptr,
                   "duplicate field `version` at line 1 column 28"},
        LatestCase{"number", R"({"version": 1})", nullptr,
                   "invalid type: integer `1`, expected a string at line 1 column 13"},
        LatestCase{"null_version", "{\n\"version\": null}", nullptr,
                   "invalid type: null, expected a string at line 2 column 15"},
        LatestCase{"string_text", R"("0.2.0")", nullptr,
                   "invalid type: string \"0.2.0\", expected struct LatestManifest at line 1 column 7"},
        LatestCase{"trailing_characters", R"({"version":"0.2.0"} x)", nullptr,
                   "trailing characters at line 1 column 21"},
        LatestCase{"empty_body", "", nullptr, "EOF while parsing a value at line 1 column 0"},
        LatestCase{"html", "<html></html>", nullptr, "expected value at line 1 column 1"},
        LatestCase{"replacement_characters", "{\"version\":\"0.2.0\xEF\xBF\xBD\"}", "0.2.0\xEF\xBF\xBD", nullptr}),
    [](const testing::TestParamInfo<LatestCase>& info) { return std::string(info.param.label); });

// A complete release manifest with one platform entry, to vary.
const char* const windows_entry =
    R"("windows-x86_64": {"url": "https://updates.example/a.exe", "signature": "c2ln", "format": "nsis"})";

// `entries` lands inside the braces of `platforms`, `rest` after them in the outer object, so a
// non-empty `rest` has to begin with its own comma. With "a": {} and , "b": 1 the result is
// {"version": "0.2.0", "platforms": {"a": {}}, "b": 1}.
std::string with_platforms(const std::string& entries, const std::string& rest = "") {
  return R"({"version": "0.2.0", "platforms": {)" + entries + "}" + rest + "}";
}

// A body for the full parser and the verdict expected of it. When `kind` is empty the body must be
// accepted and `error` is ignored, which is why accepted rows leave that text blank.
struct ReleaseCase {
  const char* label;
  std::string body;
  std::optional<ReleaseManifestErrorKind> kind;  // nullopt: accepted
  std::string error;                             // the whole message, or its start when it ends with "..."
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.label; }

class ReleaseManifestTest : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseManifestTest, AcceptsOrRejects) {
  const ReleaseCase& c = GetParam();
  const auto manifest = parse_release_manifest(c.body);
  // An accepted row ends here. Going on would read error() from a result that holds a manifest.
  if (!c.kind) {
    EXPECT_TRUE(manifest.has_value()) << manifest.error().message;
    return;
  }
  ASSERT_FALSE(manifest.has_value());
  // The kind is checked apart from the text: NotJson is for a body that cannot be read as JSON,
  // Invalid for readable JSON that does not make a manifest.
  EXPECT_EQ(manifest.error().kind, *c.kind);
  // Three dots at the end turn the expectation into a prefix. Cutting 3 characters off "invalid
  // URL `nowhere`: ..." leaves "invalid URL `nowhere`: " to match, and the rest of the message
  // stays open.
  if (c.error.ends_with("...")) {
    EXPECT_TRUE(manifest.error().message.starts_with(c.error.substr(0, c.error.size() - 3)))
        << manifest.error().message;
  } else {
    EXPECT_EQ(manifest.error().message, c.error);
  }
  // Applies to both branches above: this parser's messages carry no position, unlike those of the
  // quick check. The prefix rows depend on this line, since the tail of their message is not
  // compared.
  EXPECT_EQ(manifest.error().message.find(" at line "), std::string::npos);
}

constexpr auto NotJson = ReleaseManifestErrorKind::NotJson;
constexpr auto Invalid = ReleaseManifestErrorKind::Invalid;
// One text for every NotJson row: the reason is not passed on, so an empty body, a stray comma and
// a byte order mark all look the same to the caller.
const std::string decoding = "error decoding response body";
const std::string unknown_format = "Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'";
// Lacks its closing brace, which each use adds. The byte_order_mark row puts three bytes before
// this same text, so the mark is the sole difference between it and the accepted top_level row.
const std::string top_level =
    R"({"version": "0.2.0", "url": "https://u.example/i.msi", "signature": "c2ln", "format": "wix")";

// Without `platforms`, or with it null, the top level must name an installer; `url` is looked for
// first, so version_only, which lacks all three fields, reports that one. With `platforms`
// present, even empty, those fields may be absent, but values given there are still checked, and
// so are entries for other platforms. `name` stands in for `version`, hence both together count as
// a duplicate. The array form has seven places: version, notes, pub_date, platforms, url,
// signature, format. Six are too few, an eighth is trailing.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReleaseManifestTest,
    testing::Values(
        ReleaseCase{"empty_body", "", NotJson, decoding}, ReleaseCase{"html", "<html></html>", NotJson, decoding},
        ReleaseCase{"trailing_comma", R"({"version": "0.2.0",})", NotJson, decoding},
        ReleaseCase{"byte_order_mark", "\xEF\xBB\xBF" + top_level + "}", NotJson, decoding},
        ReleaseCase{"invalid_utf8", "{\"version\": \"0.2.0\xFF\"}", NotJson, decoding},
        ReleaseCase{"too_deep", std::string(200, '[') + std::string(200, ']'), NotJson, decoding},
        ReleaseCase{"null", "null", Invalid, "invalid type: null, expected struct ReleaseManifest"},
        ReleaseCase{"version_only", R"({"version": "0.2.0"})", Invalid,
                    "the `url` field was not set on the updater response"},
        ReleaseCase{"platforms_null", R"({"version": "0.2.0", "platforms": null, "signature": "s", "format": "nsis"})",
                    Invalid, "the `url` field was not set on the updater response"},
        ReleaseCase{"signature_missing", R"({"version": "0.2.0", "url": "https://u.example/i.exe", "format": "nsis"})",
                    Invalid, "the `signature` field was not set on the updater response"},
        ReleaseCase{"format_missing", R"({"version": "0.2.0", "url": "https://u.example/i.exe", "signature": "s"})",
                    Invalid, "the `format` field was not set on the updater response"},
        ReleaseCase{"top_level", top_level + "}", std::nullopt, ""},
        ReleaseCase{"version_missing", R"({"url": "https://u.example/i.exe", "signature": "s", "format": "wix"})",
                    Invalid, "missing field `version`"},
        ReleaseCase{"name_for_version", R"({"name": "0.2.0", "platforms": {}})", std::nullopt, ""},
        ReleaseCase{"name_and_version", R"({"name": "0.2.0", "version": "0.2.0", "platforms": {}})", Invalid,
                    "duplicate field `version`"},
        ReleaseCase{"duplicate_notes", R"({"version": "0.2.0", "notes": "a", "notes": "b", "platforms": {}})", Invalid,
                    "duplicate field `notes`"},
        ReleaseCase{"version_not_string", R"({"version": 2, "platforms": {}})", Invalid,
                    "invalid type: integer `2`, expected a string"},
        ReleaseCase{"notes_and_date_null", R"({"version": "0.2.0", "notes": null, "pub_date": null, "platforms": {}})",
                    std::nullopt, ""},
        ReleaseCase{"notes_number", R"({"version": "0.2.0", "notes": 1, "platforms": {}})", Invalid,
                    "invalid type: integer `1`, expected a string"},
        ReleaseCase{"pub_date", R"({"version": "0.2.0", "pub_date": "2025-01-31T18:00:00Z", "platforms": {}})",
                    std::nullopt, ""},
        ReleaseCase{"pub_date_without_time", R"({"version": "0.2.0", "pub_date": "2025-01-31", "platforms": {}})",
                    Invalid, "invalid value for `pub_date`: ..."},
        ReleaseCase{"platform_entry", with_platforms(windows_entry), std::nullopt, ""},
        ReleaseCase{
            "other_platform_only",
            with_platforms(R"("windows-aarch64": {"url": "https://u.example/a", "signature": "s", "format": "nsis"})"),
            std::nullopt, ""},
        ReleaseCase{
            "broken_other_platform",
            with_platforms(std::string(windows_entry) +
                           R"(, "linux-x86_64": {"url": "https://u.example/a", "signature": "s", "format": "zip"})"),
            Invalid, unknown_format},
        ReleaseCase{"entry_missing_signature",
                    with_platforms(R"("windows-x86_64": {"url": "https://u.example/a", "format": "nsis"})"), Invalid,
                    "missing field `signature`"},
        ReleaseCase{"entry_relative_url",
                    with_platforms(R"("windows-x86_64": {"url": "a.exe", "signature": "s", "format": "nsis"})"),
                    Invalid, "invalid URL `a.exe`: ..."},
        ReleaseCase{
            "entry_url_with_space",
            with_platforms(
                R"("windows-x86_64": {"url": "https://u.example/a b.exe", "signature": "s", "format": "nsis"})"),
            Invalid, "invalid URL `https://u.example/a b.exe`: ..."},
        ReleaseCase{"entry_url_with_nul",
                    with_platforms(R"("windows-x86_64": {"url": "https://u.example/a.exe\u0000.txt", "signature": "s",
                                      "format": "nsis"})"),
                    Invalid, "invalid URL `https://u.example/a.exe..."},
        ReleaseCase{
            "top_level_url_with_nul",
            R"({"version": "0.2.0", "url": "https://u.example/a.exe\u0000", "signature": "s", "format": "nsis"})",
            Invalid, "invalid URL `https://u.example/a.exe..."},
        ReleaseCase{
            "entry_extra_keys",
            with_platforms(R"("windows-x86_64": {"url": "https://u.example/a", "signature": "s", "format": "app",
                                      "size": 12, "url2": null})"),
            std::nullopt, ""},
        ReleaseCase{"entry_not_object", with_platforms(R"("windows-x86_64": "https://u.example/a")"), Invalid,
                    "invalid type: string \"https://u.example/a\", expected struct ReleasePlatform"},
        ReleaseCase{"platforms_array", R"({"version": "0.2.0", "platforms": []})", Invalid,
                    "invalid type: sequence, expected a map"},
        ReleaseCase{"platforms_with_bad_top_level_url", with_platforms(windows_entry, R"(, "url": "nowhere")"), Invalid,
                    "invalid URL `nowhere`: ..."},
        ReleaseCase{"platforms_with_bad_top_level_format", with_platforms(windows_entry, R"(, "format": "zip")"),
                    Invalid, unknown_format},
        ReleaseCase{"platforms_with_bad_top_level_signature", with_platforms(windows_entry, R"(, "signature": 5)"),
                    Invalid, "invalid type: integer `5`, expected a string"},
        ReleaseCase{"extra_keys_everywhere",
                    with_platforms(std::string(windows_entry), R"(, "channel": "beta", "x": {"y": [null]})"),
                    std::nullopt, ""},
        ReleaseCase{"array_form", R"(["0.2.0", null, "2025-01-31T18:00:00+01:00", null, "https://u.example/i.exe",
                                      "s", "NSIS"])",
                    std::nullopt, ""},
        ReleaseCase{"array_form_too_short", R"(["0.2.0", null, null, {}, "https://u.example/i.exe", "s"])", Invalid,
                    "invalid length 6, expected struct ReleaseManifest with 7 elements"},
        ReleaseCase{"array_form_too_long", R"(["0.2.0", null, null, {}, null, null, null, 1])", Invalid,
                    "trailing characters"}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.label); });

// Each format a manifest may name is one installer kind, read back under
// the same name (the trusted comment names it so); any other text, also in
// another letter case, is none (the manifest's reading lower-cases first).
TEST(InstallerKindTest, EachFormatNamesOneKind) {
  for (const auto kind : {InstallerKind::Nsis, InstallerKind::Wix, InstallerKind::App, InstallerKind::AppImage}) {
    // The parser returns an optional, and an empty one equals no kind, so a name it does not know
    // fails here too.
    EXPECT_EQ(parse_installer_kind(installer_kind_name(kind)), kind) << installer_kind_name(kind);
  }
  // The round trip would also pass with an altered spelling on both sides; this line pins the
  // actual text of one.
  EXPECT_EQ(installer_kind_name(InstallerKind::AppImage), "appimage");
  // `msi` and `exe` are file endings, not formats: the table above pairs an i.msi address with the
  // format `wix`.
  for (const char* other : {"NSIS", "", "zip", "msi", "exe"}) EXPECT_EQ(parse_installer_kind(other), std::nullopt);
}

// Shares its suite name with the parameterised tests without a clash, because those run under the
// instantiation's prefix, as Bodies/ReleaseManifestTest. The table shows which bodies pass; this
// test shows what the parsed manifest holds.
TEST(ReleaseManifestTest, KeepsTheValuesAndLowerCasesFormats) {
  // The top level and the two platform entries carry different values, so a field filled from the
  // wrong place would be noticed.
  const auto manifest = parse_release_manifest(
      R"({"name": "v0.2.0", "notes": "n", "pub_date": "2025-01-31T18:00:00Z", "url": "https://u.example/t.exe",
          "signature": "top", "format": "AppImage", "platforms": {
            "windows-x86_64": {"url": "https://u.example/w.msi", "signature": "c2ln", "format": "WiX"},
            "darwin-aarch64": {"url": "https://u.example/m.app", "signature": "m", "format": "APP"}}})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  // The value arrives under `name`, and its leading v is kept; removing it is left to the check
  // that uses the manifest.
  EXPECT_EQ(manifest->version, "v0.2.0");
  EXPECT_EQ(manifest->notes, "n");
  EXPECT_EQ(manifest->pub_date, "2025-01-31T18:00:00Z");
  EXPECT_EQ(manifest->url, "https://u.example/t.exe");
  EXPECT_EQ(manifest->signature, "top");
  // Formats are the exception to keeping values as written: "AppImage" becomes "appimage", the
  // spelling parse_installer_kind accepts.
  EXPECT_EQ(manifest->format, "appimage");
  ASSERT_TRUE(manifest->platforms.has_value());
  ASSERT_EQ(manifest->platforms->size(), 2u);
  const ReleasePlatform& windows = manifest->platforms->at("windows-x86_64");
  EXPECT_EQ(windows.url, "https://u.example/w.msi");
  EXPECT_EQ(windows.signature, "c2ln");
  EXPECT_EQ(windows.format, "wix");
  EXPECT_EQ(manifest->platforms->at("darwin-aarch64").format, "app");

  // Without `platforms` the field stays an empty optional, not a map with no entries; absent notes
  // are treated the same way.
  const auto top = parse_release_manifest(top_level + "}");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->platforms, std::nullopt);
  EXPECT_EQ(top->format, "wix");
  EXPECT_EQ(top->notes, std::nullopt);
}

}  // namespace
}  // namespace vesprin::updater
