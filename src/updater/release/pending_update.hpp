// The self-update facility's configuration and the newer release it reports.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesprin::updater {

// How the installer shows itself. The update flow asks for Passive; the
// other styles stay because the release format defines them (tests set
// them).
enum class InstallStyle { BasicUi, Quiet, Passive };

// The kinds of installer a release manifest may offer (its "format").
enum class InstallerKind { Nsis, Wix, App, AppImage };

// A kind's name in the manifest and in the signature's trusted comment:
// "nsis", "wix", "app" or "appimage".
[[nodiscard]] std::string_view installer_kind_name(InstallerKind kind);

// The kind that `format`, in lower case, names; nothing for any other text.
[[nodiscard]] std::optional<InstallerKind> parse_installer_kind(std::string_view format);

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
  std::string signature;  // Base64 of a minisign signature file, unchanged
  InstallerKind installer_kind = InstallerKind::Nsis;
  std::optional<std::string> release_notes;
  std::optional<std::string> publication_date;  // RFC 3339 text, already validated
  // The download's request settings the release format defines; the
  // update flow leaves them unset and only tests set them.
  std::optional<std::chrono::seconds> request_time_limit;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  UpdateConfig config;
};

}  // namespace vesprin::updater
