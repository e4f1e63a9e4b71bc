// The text of an operating-system error, as every platform service reports
// one.
#pragma once
#include <string>

namespace vesprin::platform {

// "{system message} (os error {code})": the system's own wording for an
// errno value (POSIX) or a GetLastError code (Windows), followed by the
// numeric code.
[[nodiscard]] std::string os_error_text(int code);

}  // namespace vesprin::platform
