// The two readings of the release manifest: the launcher's own quick check
// of the published version, and the self-update facility's check that
// yields the pending update.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updater/http/client.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/release/semver.hpp"

namespace vesprin::updater {

// The time limit of the quick check: for the response head, and again for
// the body counted from its start.
inline constexpr std::chrono::seconds CHECK_TIMEOUT{8};
// The facility's limit for a whole manifest request.
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{30};

// The facility's fixed values on the target platform, Windows on x86-64 (the
// same in every build, so that other builds behave as the shipped one).
inline constexpr std::string_view UPDATE_OS_NAME = "windows";
inline constexpr std::string_view UPDATE_ARCH_NAME = "x86_64";
inline constexpr std::string_view UPDATE_PLATFORM_KEY = "windows-x86_64";

// Quick-check limits: CHECK_TIMEOUT for the head and for the body. The
// body's size limit and the trust are the build's, which the update flow's
// defaults add.
[[nodiscard]] HttpOptions latest_version_http_options();

// One GET of `url` with the client's default headers only (Accept */*).
// Status 400 to 599 fails with the client's status error; any other status
// goes on. The body is decoded as UTF-8 (invalid sequences become U+FFFD),
// read as LatestManifest, and its version parsed as it stands (a "v" prefix
// is an error). Errors: the client's, the JSON reader's (with position) or
// the version parser's message.
[[nodiscard]] Expected<SemVer> fetch_latest_version(const std::string& url, const HttpOptions& options);

struct UpdateCheckSettings {
  // Limits and trust of the manifest requests ("Accept: application/json"
  // is added by check_for_update).
  HttpOptions http = default_http();
  // The running executable's path; only its parent's existence is checked.
  std::function<Expected<std::filesystem::path>()> executable_path = default_executable_path();
  // A staged release's clock and the identifier the machine's place is
  // hashed from (rollout.hpp): the system's, unless a test sets its own.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<Expected<std::string>()> machine_id = default_machine_id();

  // UPDATE_CHECK_TIMEOUT in all (the update flow's defaults add the
  // build's size limit and trust).
  [[nodiscard]] static HttpOptions default_http();
  [[nodiscard]] static std::function<Expected<std::filesystem::path>()> default_executable_path();
  [[nodiscard]] static std::function<Expected<std::string>()> default_machine_id();
};

// The self-update facility's check against the addresses of `config`, tried
// in order. Nothing when the release is not newer than `current` (or an
// address answers 204), or when it is a staged release that is not offered
// to this machine yet (rollout_offers at settings.now() for the machine's
// place); otherwise the pending update for UPDATE_PLATFORM_KEY.
// Failure texts:
//   "Updater does not have any endpoints set."
//   the system's text, or "Failed to determine updater package extract path."
//   the URL parser's message for an address that doesn't parse
//   "error decoding response body" for a body that is not JSON
//   the client's message for a body that can't be read or is too large
//   the last sending error or manifest error when no address gave a manifest
//   "Could not fetch a valid release JSON from the remote"
//   "the platform `windows-x86_64` was not found on the response `platforms` object"
[[nodiscard]] Expected<std::optional<PendingUpdate>> check_for_update(
    const SemVer& current, const UpdateConfig& config, const UpdateCheckSettings& settings = UpdateCheckSettings{});

// The current version as an address template writes it: control
// characters, "+" and bytes above 127 percent-encoded.
[[nodiscard]] std::string encode_version_for_url(std::string_view version);

// `address` with "{{current_version}}", "{{target}}" and "{{arch}}" (also
// percent-encoded as "%7B%7B...%7D%7D") replaced.
[[nodiscard]] std::string expand_manifest_address(std::string_view address, std::string_view current_version);

}  // namespace vesprin::updater
