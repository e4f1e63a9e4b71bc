// What the launcher says at start-up after a self-update started it: the
// update worked, or it did not and this launcher is the one that was there
// before. The notice is the first status text; the update check's own
// Checking and UpToDate texts do not cover it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "updater/release/handover.hpp"
#include "updater/release/update_event.hpp"

namespace vesprin::app {

struct UpdateNotice {
  std::string text;
  // False after a failed update: this run makes no update attempt, so that
  // the player can play and the failure costs one download per start.
  bool check_for_updates = true;
};

// The notice for `handover` in a launcher of version `current`:
//  - the running version is the one installed: "Actualizado a la versión
//    {v}.", and the update check runs;
//  - it is older: "No se pudo instalar la versión {v}: {reason}. Sigues con
//    la {current}.", and no update check;
//  - no handover, or a newer running version: none.
[[nodiscard]] std::optional<UpdateNotice> update_notice(const std::optional<updater::UpdateHandover>& handover,
                                                        std::string_view current);

// The reason's text inside the failure notice.
[[nodiscard]] std::string_view failure_reason_text(updater::UpdateFailure reason);

// Whether the status `status` stays when `event` arrives: an update notice
// outlives the check's Checking and UpToDate; every other event replaces it.
[[nodiscard]] bool keeps_update_notice(std::string_view status, const updater::UpdateEvent& event);

}  // namespace vesprin::app
