#include "updater/release/handover.hpp"

#include "base/update_handover.hpp"
#include "updater/release/semver.hpp"

namespace vesprin::updater {

std::optional<UpdateFailure> update_failure_from_code(std::string_view code) {
  if (code == "in-use") return UpdateFailure::InUse;
  if (code == "write") return UpdateFailure::Write;
  if (code == "no-start") return UpdateFailure::NoStart;
  return std::nullopt;
}

std::optional<UpdateHandover> read_update_handover(const std::optional<std::string>& version,
                                                   const std::optional<std::string>& reason) {
  if (!version || version->empty() || version->size() > MAX_HANDOVER_VERSION_BYTES) return std::nullopt;
  // Exactly the normalised form the update writes: no "v", no spaces.
  const auto parsed = parse_semver(*version);
  if (!parsed || parsed->to_string() != *version) return std::nullopt;
  UpdateHandover handover{*version, std::nullopt};
  if (reason) handover.reason = update_failure_from_code(*reason);
  return handover;
}

std::optional<std::string> read_started_event_name(const std::optional<std::string>& value) {
  constexpr std::string_view PREFIX = "Local\\vesprin-update-started-";
  if (!value || !value->starts_with(PREFIX)) return std::nullopt;
  const std::string_view rest = std::string_view(*value).substr(PREFIX.size());
  if (rest.empty() || rest.size() > 32) return std::nullopt;
  for (const char c : rest) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return std::nullopt;
  }
  return *value;
}

std::vector<std::pair<std::string, std::optional<std::string>>> handover_environment(
    std::string_view version, const std::optional<std::string>& launcher_folder) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (const std::string_view name : UPDATE_HANDOVER_VARIABLES) changes.emplace_back(std::string(name), std::nullopt);
  changes[0].second = std::string(version);
  if (launcher_folder) changes[1].second = *launcher_folder;
  return changes;
}

}  // namespace vesprin::updater
