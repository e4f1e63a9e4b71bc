/*
 * Turns stored identifier text into a bare identifier, judging it only after the blanks around it
 * are gone.
 */
#include "platform/machine_id.hpp"

namespace vesprin::platform {

Expected<std::string> machine_id_from_text(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return fail("the machine's identifier is empty");
  // A non-blank character exists here, so the last search succeeds: "\tab\n" gives first 1, last
  // 2, length 2.
  const std::string_view id = text.substr(first, text.find_last_not_of(blank) - first + 1);
  if (id == "uninitialized") return fail("the machine's identifier is not set yet");
  return std::string(id);
}

}  // namespace vesprin::platform
