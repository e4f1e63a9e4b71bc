// Update events as one-line texts, for comparing the sequence a flow sent
// with the expected one:
//   Checking, Downloading 0.2.0, Progress 10/20 (Progress 10/- without a
//   known total), Installing, UpToDate, Failed {message}
#pragma once
#include <string>

#include "updater/release/update_event.hpp"

namespace vesprin::test {

[[nodiscard]] std::string describe(const updater::UpdateEvent& event);

}  // namespace vesprin::test
