// The signal a newly installed launcher gives the installer that started it:
// it has drawn its first frame, so the installer may let go of the previous
// program. A named event of the user's session, made by the installer.
#pragma once
#include <string_view>

#include "base/error.hpp"

namespace vesprin::platform {

// Sets the event `name` that another process made. Fails with the system's
// text when there is none of that name (POSIX: always, it has no such
// events).
[[nodiscard]] Expected<void> signal_started(std::string_view name);

}  // namespace vesprin::platform
