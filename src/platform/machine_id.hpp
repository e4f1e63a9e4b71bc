// The machine's own identifier, as the system keeps it: on Windows the
// MachineGuid value under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography
// (read from the 64-bit view of the registry), on Linux /etc/machine-id.
// It is read, never written, and the launcher keeps it on the machine: a
// staged release hashes it into the machine's place (updater/release).
#pragma once
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::platform {

// The identifier's text; fails when the system has none that can be read.
[[nodiscard]] Expected<std::string> machine_id();

// The identifier in the text the system stores it in: the text without the
// spaces, tabs and line ends around it. Fails ("the machine's identifier is
// empty", "the machine's identifier is not set yet") for an empty text and
// for "uninitialized", which Linux writes there until the first boot is
// complete: neither names this machine.
[[nodiscard]] Expected<std::string> machine_id_from_text(std::string_view text);

}  // namespace vesprin::platform
