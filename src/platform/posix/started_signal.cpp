/*
 * Answers each call with the text of ENOENT, whatever the name.
 */
#include "platform/started_signal.hpp"

#include <cerrno>

#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<void> signal_started(std::string_view) { return fail(os_error_text(ENOENT)); }

}  // namespace vesprin::platform
