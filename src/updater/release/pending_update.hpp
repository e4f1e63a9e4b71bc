// The self-update facility's configuration and the newer release it reports.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesprin::updater {

// How the installer shows itself. The update flow asks for Passive; the
// other styles stay because the release format defines them (tests set
// them).
enum class InstallStyle { BasicUi, Quiet, Passive };

struct UpdateConfig {
  std::vector<std::string> manifest_urls;
  std::string public_key;  // the update keys: Base64 of minisign public-key files, comma-separated
  InstallStyle install_style = InstallStyle::Passive;
  // Defined by the release format; only tests set it.
  std::vector<std::string> extra_installer_arguments;
};

struct PendingUpdate {
  std::string version;          // normalised, without leading "v"
  std::string running_version;  // normalised
  std::string installer_url;
  std::string signature;       // Base64 of a minisign signature file, unchanged
  std::string installer_kind;  // "nsis", "wix", "app" or "appimage" (lower case)
  std::optional<std::string> release_notes;
  std::optional<std::string> publication_date;  // RFC 3339 text, already validated
  // The download's request settings the release format defines; the
  // update flow leaves them unset and only tests set them.
  std::optional<std::chrono::seconds> request_time_limit;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  UpdateConfig config;
};

}  // namespace vesprin::updater
