// The environment variables through which a self-update tells what happened.
// The launcher keeps no files, so the news travels with the processes the
// update starts: the launcher that starts an update adds the version being
// installed and its own folder to the environment of PowerShell, which the
// installer and the launcher it starts again inherit; the installer adds a
// reason code when it fails, and the name of the event that a new launcher
// signals once it has drawn its first frame. None of them may reach the
// game or any other program the launcher starts.
#pragma once
#include <array>
#include <string_view>

namespace vesprin {

// The version the update installs, e.g. "0.2.0".
inline constexpr std::string_view UPDATE_TO_VARIABLE = "VESPRIN_UPDATE_TO";
// The folder of the launcher that started the update: the installer
// program updates that installation, wherever its entry points.
inline constexpr std::string_view UPDATE_FOLDER_VARIABLE = "VESPRIN_UPDATE_FOLDER";
// Why the installer did not install it: "in-use", "write" or "no-start".
inline constexpr std::string_view UPDATE_FAILED_VARIABLE = "VESPRIN_UPDATE_FAILED";
// The name of the event a newly installed launcher signals after its first
// frame; until then the installer keeps the previous program.
inline constexpr std::string_view UPDATE_STARTED_VARIABLE = "VESPRIN_UPDATE_STARTED";

inline constexpr std::array<std::string_view, 4> UPDATE_HANDOVER_VARIABLES{
    UPDATE_TO_VARIABLE, UPDATE_FOLDER_VARIABLE, UPDATE_FAILED_VARIABLE, UPDATE_STARTED_VARIABLE};

}  // namespace vesprin
