// What a self-update tells the launcher it starts (base/update_handover.hpp
// names the variables): read strictly, since anything in the environment may
// be set by anyone. A value that is not exactly what an update writes counts
// as absent.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesprin::updater {

// Why an installer did not install the new version.
enum class UpdateFailure {
  InUse,    // "in-use": the program file stayed in use
  Write,    // "write": the new program could not be written
  NoStart,  // "no-start": the new program did not start; the previous one is back
  Unknown,  // no reason given (the Windows Installer failed, or an installer
            // that gives none)
};

// What the launcher was started after.
struct UpdateHandover {
  std::string version;                  // the version the update was to install, normalised
  std::optional<UpdateFailure> reason;  // given by the installer, when known
};

// The longest version text read.
inline constexpr std::size_t MAX_HANDOVER_VERSION_BYTES = 64;

// The handover from the values of UPDATE_TO_VARIABLE and
// UPDATE_FAILED_VARIABLE: none unless `version` is a semantic version of at
// most 64 bytes; a reason other than the three codes is ignored, as if
// absent.
[[nodiscard]] std::optional<UpdateHandover> read_update_handover(const std::optional<std::string>& version,
                                                                 const std::optional<std::string>& reason);

// The code of a reason as the installer writes it, and back.
[[nodiscard]] std::optional<UpdateFailure> update_failure_from_code(std::string_view code);

// The name of the event to signal, from the value of
// UPDATE_STARTED_VARIABLE: only "Local\vesprin-update-started-" followed by
// 1 to 32 letters, digits or hyphens, so that no other object of the
// session is ever touched.
[[nodiscard]] std::optional<std::string> read_started_event_name(const std::optional<std::string>& value);

// What the update flow adds to the environment of the installer it starts:
// the version it installs, for the installer program also the folder of
// the running launcher; every other handover variable removed.
[[nodiscard]] std::vector<std::pair<std::string, std::optional<std::string>>> handover_environment(
    std::string_view version, const std::optional<std::string>& launcher_folder);

}  // namespace vesprin::updater
