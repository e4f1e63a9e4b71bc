// The two readings of the release manifest latest.json: the launcher's own
// one-field record, and the full manifest of the self-update facility.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updater/release/rollout.hpp"

namespace vesprin::updater {

struct LatestManifest {
  std::string version;
};

// Strict reading of the quick check's text. Messages end with
// " at line {} column {}".
[[nodiscard]] Expected<LatestManifest> parse_latest_manifest(std::string_view text);

struct ReleasePlatform {
  std::string url;
  std::string signature;
  std::string format;  // lower case: "nsis", "wix", "app" or "appimage"
};

struct ReleaseManifest {
  std::string version;  // as written (key `version`, or `name`)
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // validated RFC 3339 date-time
  std::optional<std::map<std::string, ReleasePlatform>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  std::optional<std::string> format;  // lower case
  // A staged release (rollout.hpp); read from the object form only.
  std::optional<Rollout> rollout;
};

// Outcome of reading the facility's response body.
enum class ReleaseManifestErrorKind {
  NotJson,  // the body is not a JSON text: "error decoding response body"
  Invalid,  // JSON, but not a valid release manifest (message without position)
};
using ReleaseManifestError = KindError<ReleaseManifestErrorKind>;

// Reads the facility's response body. Without `platforms`, the top-level
// `url`, `signature` and `format` must all be there ("the `{}` field was not
// set on the updater response" names the first one missing). A top-level
// `rollout` must be one read_rollout accepts, and be there once ("duplicate
// field `rollout`"); the array form has no place for one.
[[nodiscard]] std::expected<ReleaseManifest, ReleaseManifestError> parse_release_manifest(std::string_view body);

// The installer of the release for `platform_key`: its entry in `platforms`
// when the manifest has them (nothing when the key is missing), else the
// top-level fields, which parse_release_manifest has made sure of.
[[nodiscard]] std::optional<ReleasePlatform> release_for_platform(const ReleaseManifest& manifest,
                                                                  std::string_view platform_key);

}  // namespace vesprin::updater
