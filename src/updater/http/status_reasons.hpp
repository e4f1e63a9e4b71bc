// The reason phrases of HTTP status codes: the standard phrase of each code
// the client knows, and the one text for a code without one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vesprin::updater {

// The standard reason phrase of a status code, e.g. "Not Found" for 404.
[[nodiscard]] std::optional<std::string_view> standard_reason_phrase(int status);

// The standard reason phrase of `status`, or "<unknown status code>" for a
// code without one.
[[nodiscard]] std::string standard_reason_or_unknown(int status);

// The phrase HttpResponseHead::reason holds for a server's status line:
// the server's phrase when it differs from the standard one for the status,
// else the standard one, else "<unknown status code>".
[[nodiscard]] std::string reason_phrase(int status, std::string_view server_reason);

}  // namespace vesprin::updater
