/*
 * Reads the identifier file, passing read errors up, and leaves trimming and refusals to
 * machine_id_from_text.
 */
#include "platform/machine_id.hpp"
#include "base/file.hpp"

namespace vesprin::platform {

Expected<std::string> machine_id() {
  auto text = read_file("/etc/machine-id");
  if (!text) return pass_up(text);
  return machine_id_from_text(*text);
}

}  // namespace vesprin::platform
