#include "app/update_notice.hpp"

#include <compare>
#include <variant>

#include "updater/release/semver.hpp"

namespace vesprin::app {
namespace {

constexpr std::string_view UPDATED_PREFIX = "Actualizado a la versión ";

}  // namespace

std::string_view failure_reason_text(updater::UpdateFailure reason) {
  switch (reason) {
    case updater::UpdateFailure::InUse: return "el programa seguía en uso";
    case updater::UpdateFailure::Write: return "no se pudo escribir el programa nuevo";
    case updater::UpdateFailure::NoStart: return "la nueva versión no arrancó";
    case updater::UpdateFailure::Unknown: break;
  }
  return "el instalador no pudo terminar";
}

std::optional<UpdateNotice> update_notice(const std::optional<updater::UpdateHandover>& handover,
                                          std::string_view current) {
  if (!handover) return std::nullopt;
  const auto installed = updater::parse_semver(handover->version);
  const auto running = updater::parse_semver(current);
  if (!installed || !running) return std::nullopt;
  const auto order = updater::compare_versions(*running, *installed);
  if (order == std::strong_ordering::equal) {
    return UpdateNotice{std::string(UPDATED_PREFIX) + handover->version + ".", true};
  }
  if (order == std::strong_ordering::less) {
    const auto reason = handover->reason.value_or(updater::UpdateFailure::Unknown);
    return UpdateNotice{"No se pudo instalar la versión " + handover->version + ": " +
                            std::string(failure_reason_text(reason)) + ". Sigues con la " + std::string(current) + ".",
                        false};
  }
  return std::nullopt;
}

bool keeps_update_notice(std::string_view status, const updater::UpdateEvent& event) {
  const bool quiet = std::holds_alternative<updater::update_event::Checking>(event) ||
                     std::holds_alternative<updater::update_event::UpToDate>(event);
  return quiet && status.starts_with(UPDATED_PREFIX);
}

}  // namespace vesprin::app
