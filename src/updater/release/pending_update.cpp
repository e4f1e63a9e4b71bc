/*
 * Translates between installer kinds and their manifest names through one table, so both
 * directions agree.
 */
#include "updater/release/pending_update.hpp"

namespace vesprin::updater {

namespace {

struct KindName {
  InstallerKind kind;
  std::string_view name;
};

constexpr KindName KIND_NAMES[] = {
    {InstallerKind::Nsis, "nsis"},
    {InstallerKind::Wix, "wix"},
    {InstallerKind::App, "app"},
    {InstallerKind::AppImage, "appimage"},
};

}  // namespace

std::string_view installer_kind_name(InstallerKind kind) {
  for (const KindName& entry : KIND_NAMES) {
    if (entry.kind == kind) return entry.name;
  }
  // Reached only for a value that has no row in the table; a new kind needs one.
  return {};
}

std::optional<InstallerKind> parse_installer_kind(std::string_view format) {
  for (const KindName& entry : KIND_NAMES) {
    // Exact comparison, so the caller lowers the text first.
    if (entry.name == format) return entry.kind;
  }
  return std::nullopt;
}

}  // namespace vesprin::updater
